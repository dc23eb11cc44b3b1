#pragma once
// A bundle and diagnostic log in a temporary folder, wired into a Config the way a run wires
// them, and read back after the collector ran: entries by name, and the log's text.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "config/config.h"
#include "store/tar/tarball.h"
#include "testsupport/temp_dir.h"
#include "world/os_fs.h"

namespace gvx::collectors::dockertest {

inline constexpr const char* kBase = "diag";

class BundleUnderTest {
public:
    explicit BundleUnderTest(config::Config& cfg) {
        ::testing::internal::CaptureStdout();
        auto tarball = store::tar::createNewTar(fs_, dir_.Path("b.tar.gz"));
        ::testing::internal::GetCapturedStdout();
        if (!tarball) throw std::runtime_error(tarball.error().message());
        tar_ = *tarball;
        cfg.Store = store::tar::SugaredTarwriter(tar_, kBase);
        auto logging = logging::Logging::New(fs_, dir_.Path("diag.log"));
        if (!logging) throw std::runtime_error(logging.error().message());
        cfg.Logging = *logging;
        logging_ = *logging;
    }

    // Entry name below the base folder -> content. Closes the bundle (once).
    const std::map<std::string, std::string>& Entries() {
        if (read_) return entries_;
        read_ = true;
        tar_->Close();
        archive* a = archive_read_new();
        archive_read_support_filter_all(a);
        archive_read_support_format_all(a);
        EXPECT_EQ(archive_read_open_filename(a, dir_.Path("b.tar.gz").c_str(), 10240), ARCHIVE_OK);
        archive_entry* e = nullptr;
        const std::string prefix = std::string(kBase) + "/";
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            std::string data(static_cast<size_t>(archive_entry_size(e)), '\0');
            if (!data.empty()) archive_read_data(a, data.data(), data.size());
            std::string name = archive_entry_pathname(e);
            EXPECT_EQ(name.rfind(prefix, 0), 0u) << name << " lies outside the base folder";
            if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
            EXPECT_EQ(entries_.count(name), 0u) << "entry written twice: " << name;
            entries_[name] = data;
        }
        archive_read_free(a);
        return entries_;
    }

    std::string Entry(const std::string& name) {
        const auto& all = Entries();
        auto it = all.find(name);
        if (it == all.end()) {
            ADD_FAILURE() << "no entry " << name;
            return {};
        }
        return it->second;
    }

    std::string Log() {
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
