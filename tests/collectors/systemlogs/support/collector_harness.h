#pragma once
// What a collector test needs around the collector: a run configuration whose bundle and
// diagnostic log live in memory, a host of the test's choosing, and ways to read back the
// bundle's entries and the log's records. Also a host made of an in-memory file system and
// scripted commands. Header-only; used by the host-facts collector tests.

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
#include "world/fs_util.h"
#include "world/mem_fs.h"
#include "world/world.h"

namespace gvx::collectors::testing {

// One bundle entry as read back.
struct BundleEntry {
    int64_t size = 0;
    int64_t mtime = 0;
    std::string data;
    std::string linkTarget;  // a symbolic link entry's target text; empty for other entries
};

// A host answering files from an in-memory file system and commands from a script.
class ScriptedHost : public world::World {
public:
    using Script = std::function<world::CommandOutput(const std::string& name, const std::vector<std::string>& args)>;

    explicit ScriptedHost(Script script = {}) : script_(std::move(script)) {}

    world::MemMapFs& fs() { return fs_; }

    // Every program started, name first, then its arguments, in the order started.
    std::vector<std::vector<std::string>> Started() const {
        std::lock_guard lock(mu_);
        return started_;
    }

    Status Chmod(const std::string& path, uint32_t mode) override { return fs_.Chmod(path, mode); }
    Status Chown(const std::string& path, int uid, int gid) override { return fs_.Chown(path, uid, gid); }
    Status Chtimes(const std::string& path, world::TimePoint atime, world::TimePoint mtime) override {
        return fs_.Chtimes(path, atime, mtime);
    }
    Result<world::FilePtr> Create(const std::string& path) override { return fs_.Create(path); }
    Status Mkdir(const std::string& path, uint32_t perm) override { return fs_.Mkdir(path, perm); }
    Status MkdirAll(const std::string& path, uint32_t perm) override { return fs_.MkdirAll(path, perm); }
    std::string Name() const override { return fs_.Name(); }
    Result<world::FilePtr> Open(const std::string& path) override { return fs_.Open(path); }
    Result<world::FilePtr> OpenFile(const std::string& path, int flags, uint32_t perm) override {
        return fs_.OpenFile(path, flags, perm);
    }
    Status Remove(const std::string& path) override { return fs_.Remove(path); }
    Status RemoveAll(const std::string& path) override { return fs_.RemoveAll(path); }
    Status Rename(const std::string& oldPath, const std::string& newPath) override {
        return fs_.Rename(oldPath, newPath);
    }
    Result<world::FileInfo> Stat(const std::string& path) override { return fs_.Stat(path); }

    world::CommandOutput ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) override {
        {
            std::lock_guard lock(mu_);
            started_.push_back({name});
            started_.back().insert(started_.back().end(), args.begin(), args.end());
        }
        if (!script_) return {"", Error("exec: \"" + name + "\": executable file not found in $PATH", ENOENT)};
        return script_(name, args);
    }
    world::HttpClientPtr HTTPClient() override { return nullptr; }
    Result<world::DockerClientPtr> NewClientWithOpts(const world::DockerClientOptions&) override {
        return Error("no Docker on a scripted host");
    }

    // Writes a file below the in-memory root, making its folders, with the given modification time.
    void WriteFile(const std::string& path, const std::string& content,
                   world::TimePoint mtime = std::chrono::system_clock::now()) {
        auto slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            ASSERT_TRUE(fs_.MkdirAll(path.substr(0, slash), 0755));
        }
        ASSERT_TRUE(world::WriteFile(fs_, path, content, 0644));
        ASSERT_TRUE(fs_.Chtimes(path, mtime, mtime));
    }

private:
    Script script_;
    world::MemMapFs fs_;
    mutable std::mutex mu_;
    std::vector<std::vector<std::string>> started_;
};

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
