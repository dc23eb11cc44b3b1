/*
 * Builds a tar bundle and a diagnostic log in a temporary folder, wires them into a Config, and
 * reads them back after the collector ran. The constructor must run before the collector, because
 * it sets cfg.Store and cfg.Logging. Entries closes the bundle on first use and caches the result,
 * so nothing written after that call is read back.
 */
#pragma once
// A bundle and diagnostic log in a temporary folder, wired into a Config the way a run wires
// them, and read back after the collector ran: entries by name, and the log's text.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "config/config.h"
#include "store/tar/tarball.h"
#include "testsupport/bundle_contents.h"
#include "testsupport/temp_dir.h"
#include "world/real/os_fs.h"

namespace gvx::collectors::dockertest {

inline constexpr const char* kBase = "diag";

class BundleUnderTest {
public:
    // createNewTar's standard output is captured and dropped to keep it out of the test output. A
    // failure to create either file throws, which fails the test at setup.
    explicit BundleUnderTest(config::Config& cfg) {
        ::testing::internal::CaptureStdout();
        auto tarball = store::tar::createNewTar(fs_, dir_.Path("b.tar.gz"));
        ::testing::internal::GetCapturedStdout();
        if (!tarball) throw std::runtime_error(tarball.error().message());
        tar_ = *tarball;
        // Entries go under the diag base folder, which Entries strips off again.
        cfg.Store = store::tar::SugaredTarwriter(tar_, kBase);
        auto logging = logging::Logging::New(fs_, dir_.Path("diag.log"));
        if (!logging) throw std::runtime_error(logging.error().message());
        cfg.Logging = *logging;
        logging_ = *logging;
    }

    // Entry name below the base folder -> content. Closes the bundle (once).
    const std::map<std::string, std::string>& Entries() {
        // Later calls return the cached map without touching the closed bundle.
        if (read_) return entries_;
        read_ = true;
        tar_->Close();
        const std::string prefix = std::string(kBase) + "/";
        for (auto& [entryName, data] : testsupport::ReadBundleEntries(dir_.Path("b.tar.gz"))) {
            std::string name = entryName;
            // Every name must start with diag/ and appear only once. A name outside the base is
            // still recorded unchanged, so the failure shows what got out.
            EXPECT_EQ(name.rfind(prefix, 0), 0u) << name << " lies outside the base folder";
            if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
            EXPECT_EQ(entries_.count(name), 0u) << "entry written twice: " << name;
            entries_[name] = data;
        }
        return entries_;
    }

    std::string Entry(const std::string& name) {
        const auto& all = Entries();
        auto it = all.find(name);
        if (it == all.end()) {
            // A missing entry fails the test, but the test carries on with empty content.
            ADD_FAILURE() << "no entry " << name;
            return {};
        }
        return it->second;
    }

    std::string Log() {
        // Flushes the logger first, so every line written during the run is in the file.
        logging_->Sync();
        std::ifstream in(dir_.Path("diag.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    const store::tar::TarballPtr& Tarball() const { return tar_; }

private:
    testsupport::TempDir dir_{"gvx-docker-collector"};
    world::OsFs fs_;
    store::tar::TarballPtr tar_;
    logging::LoggingPtr logging_;
    std::map<std::string, std::string> entries_;
    bool read_ = false;
};

}  // namespace gvx::collectors::dockertest
