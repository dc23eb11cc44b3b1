#pragma once
// What a collector test needs around the collector: a run configuration whose bundle and
// diagnostic log live in memory, a host of the test's choosing, and ways to read back the
// bundle's entries and the log's records. Header-only; used by the host-facts collector tests.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "logging/logging.h"
#include "store/tar/sugared_tarwriter.h"
#include "store/tar/tarball.h"
#include "testsupport/bundle_contents.h"
#include "testsupport/fake_host.h"
#include "world/fs_util.h"
#include "world/simulated/mem_fs.h"
#include "world/world.h"

namespace gvx::collectors::testing {

// One bundle entry as read back.
struct BundleEntry {
    int64_t size = 0;
    int64_t mtime = 0;
    std::string data;
    std::string linkTarget;  // a symbolic link entry's target text; empty for other entries
};

using testsupport::FakeHost;

// A host answering files from an in-memory file system (`fs`) and commands from `script`;
// walks follow links, as through a Config.
inline std::shared_ptr<FakeHost> ScriptedHost(FakeHost::Script script = {}) {
    auto host = std::make_shared<FakeHost>(FakeHost::Links::Followed);
    host->script = std::move(script);
    return host;
}

// A run configuration on `host`, whose bundle (base folder "diag") and diagnostic log are kept
// in memory apart from the host.
class CollectorRun {
public:
    explicit CollectorRun(world::WorldPtr host) {
        cfg = config::Config::New();
        cfg.World = std::move(host);
        EXPECT_TRUE(out_.MkdirAll("/out", 0755));
        ::testing::internal::CaptureStdout();  // the bundle's "Created" line
        auto tarball = store::tar::createNewTar(out_, "/out/bundle.tar.gz");
        ::testing::internal::GetCapturedStdout();
        if (!tarball) throw std::runtime_error(tarball.error().message());
        tarball_ = *tarball;
        cfg.Store = store::tar::SugaredTarwriter(tarball_, "diag");
        auto log = logging::Logging::New(out_, "/out/diag.log");
        if (!log) throw std::runtime_error(log.error().message());
        cfg.Logging = *log;
    }

    // Closes the bundle and reads every entry back, by name below the base folder.
    std::map<std::string, BundleEntry> Entries() {
        tarball_->Close();
        auto bytes = world::ReadFile(out_, "/out/bundle.tar.gz");
        if (!bytes) throw std::runtime_error(bytes.error().message());
        std::map<std::string, BundleEntry> entries;
        for (auto& read : testsupport::ReadBundleFromBytes(*bytes)) {
            EXPECT_EQ(read.name.rfind("diag/", 0), 0u) << read.name;
            BundleEntry entry;
            entry.size = read.size;
            entry.mtime = read.mtime;
            entry.data = std::move(read.data);
            entry.linkTarget = std::move(read.linkTarget);
            EXPECT_EQ(entries.count(read.name.substr(5)), 0u) << "entry added twice: " << read.name;
            entries[read.name.substr(5)] = std::move(entry);
        }
        return entries;
    }

    // The finished bundle's bytes (closes it).
    std::string BundleBytes() {
        tarball_->Close();
        auto bytes = world::ReadFile(out_, "/out/bundle.tar.gz");
        if (!bytes) throw std::runtime_error(bytes.error().message());
        return *bytes;
    }

    // The log's records as "LEVEL\tlogger\tmessage" (the time left out).
    std::vector<std::string> LogRecords() const {
        cfg.Sync();
        auto text = world::ReadFile(const_cast<world::MemMapFs&>(out_), "/out/diag.log");
        if (!text) throw std::runtime_error(text.error().message());
        std::vector<std::string> records;
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            auto tab = line.find('\t');
            records.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
        }
        return records;
    }

    config::Config cfg;

private:
    world::MemMapFs out_;
    store::tar::TarballPtr tarball_;
};

}  // namespace gvx::collectors::testing
