#pragma once
// The real file system with faults a disk can show: files created through it fail their writes
// after a number of bytes, or fail on flush or close, with a chosen errno. Sources opened for
// reading can be made to hang in Read until released, as a read stuck in the kernel does.

#include <fcntl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "base/result.h"
#include "world/real/os_fs.h"

namespace gvx::store::tar::testing {

struct Faults {
    // Writes fail once this many bytes were written (-1: never).
    long long writeLimit = -1;
    int writeErrno = ENOSPC;
    int syncErrno = 0;   // 0: Sync works
    int closeErrno = 0;  // 0: Close works (the file is closed either way)
};

// A gate a stuck Read waits at: Entered() once a reader waits, Release() lets it go on.
class Gate {
public:
    void Wait() {
        std::unique_lock lock(mu_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
    }
    // Generous bound: a test waits here only for a reader it has started.
    bool Entered() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return entered_; });
    }
    void Release() {
        std::lock_guard lock(mu_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool released_ = false;
};

class FaultyFile final : public world::File {
public:
    FaultyFile(world::FilePtr inner, Faults faults, Gate* readGate)
        : inner_(std::move(inner)), faults_(faults), readGate_(readGate) {}
    std::string Name() const override { return inner_->Name(); }
    Result<size_t> Read(char* buf, size_t n) override {
        if (readGate_ != nullptr) readGate_->Wait();
        return inner_->Read(buf, n);
    }
    Result<size_t> Write(const char* buf, size_t n) override {
        if (faults_.writeLimit >= 0) {
            long long room = faults_.writeLimit - written_;
            if (room <= 0) return SystemError("write", Name(), faults_.writeErrno);
            n = std::min(n, static_cast<size_t>(room));
        }
        auto done = inner_->Write(buf, n);
        if (done) written_ += static_cast<long long>(*done);
        return done;
    }
    Result<int64_t> Seek(int64_t offset, int whence) override { return inner_->Seek(offset, whence); }
    Result<world::FileInfo> Stat() override { return inner_->Stat(); }
    Result<std::vector<world::FileInfo>> Readdir() override { return inner_->Readdir(); }
    Status Sync() override {
        if (faults_.syncErrno != 0) return SystemError("sync", Name(), faults_.syncErrno);
        return inner_->Sync();
    }
    Status Close() override {
        Status closed = inner_->Close();
        if (faults_.closeErrno != 0) return SystemError("close", Name(), faults_.closeErrno);
        return closed;
    }

private:
    world::FilePtr inner_;
    Faults faults_;
    Gate* readGate_;
    long long written_ = 0;
};

class FaultyFs final : public world::OsFs {
public:
    Faults faults;               // for files created through this file system
    Gate* stuckReads = nullptr;  // when set, every source opened for reading hangs in Read

    Result<world::FilePtr> OpenFile(const std::string& path, int flags, uint32_t perm) override {
        auto opened = OsFs::OpenFile(path, flags, perm);
        if (!opened || (flags & O_CREAT) == 0) return opened;
        return world::FilePtr(std::make_shared<FaultyFile>(*opened, faults, nullptr));
    }
    Result<world::FilePtr> Open(const std::string& path) override { return stuck(OsFs::Open(path)); }
    // The way the bundle opens host content.
    Result<world::FilePtr> OpenRegular(const std::string& path, const world::FileInfo& seen) override {
        return stuck(OsFs::OpenRegular(path, seen));
    }

private:
    Result<world::FilePtr> stuck(Result<world::FilePtr> opened) {
        if (!opened || stuckReads == nullptr) return opened;
        return world::FilePtr(std::make_shared<FaultyFile>(*opened, Faults{}, stuckReads));
    }
};

}  // namespace gvx::store::tar::testing
