/*
 * RecordingFileSystem notes the path, flags and mode of each OpenFile call and then returns
 * openError if one is set, otherwise one shared RecordingFile; every other file-system call fails.
 * RecordingFile keeps the bytes of each Write as a separate entry, counts Close and Sync calls,
 * and can be switched to fail writes. All of its state sits behind one mutex, so writes from
 * several threads and reads by the test can interleave.
 */
#pragma once
// A file system that hands out one in-memory file which remembers every single Write call, so
// tests can see how records reach the file.

#include <fcntl.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "world/file_system.h"

namespace gvx::logging::testing {

class RecordingFile : public world::File {
public:
    // Each getter returns a copy taken under the lock, so the test never reads a vector another
    // thread is changing.
    std::vector<std::string> Writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    int Closes() const {
        std::lock_guard lock(mutex_);
        return closes_;
    }
    int Syncs() const {
        std::lock_guard lock(mutex_);
        return syncs_;
    }
    void FailWrites(bool fail) {
        std::lock_guard lock(mutex_);
        failWrites_ = fail;
    }

    std::string Name() const override { return "log"; }
    Result<size_t> Read(char*, size_t) override { return size_t{0}; }
    Result<size_t> Write(const char* buf, size_t n) override {
        std::lock_guard lock(mutex_);
        // Checked before the closed state, so when both hold the error is ENOSPC; either way
        // nothing is stored.
        if (failWrites_) return Error("write log: no space left on device", ENOSPC);
        // After the first Close, writes are refused with EBADF instead of being recorded.
        if (closes_ > 0) return Error("write log: file already closed", EBADF);
        // One entry per call, so a record sent in two writes would show up as two entries.
        writes_.emplace_back(buf, n);
        return n;
    }
    Result<int64_t> Seek(int64_t, int) override { return int64_t{0}; }
    Result<world::FileInfo> Stat() override { return world::FileInfo{}; }
    Result<std::vector<world::FileInfo>> Readdir() override { return Error("not a folder"); }
    Status Sync() override {
        std::lock_guard lock(mutex_);
        ++syncs_;
        return Ok();
    }
    // Counts every call without refusing repeats, so tests can see how often the file was closed.
    Status Close() override {
        std::lock_guard lock(mutex_);
        ++closes_;
        return Ok();
    }

private:
    // Mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> writes_;
    int closes_ = 0;
    int syncs_ = 0;
    bool failWrites_ = false;
};

class RecordingFileSystem : public world::FileSystem {
public:
    // Shared, so the test keeps its handle while the Logging also holds the file.
    std::shared_ptr<RecordingFile> file = std::make_shared<RecordingFile>();
    std::string openedPath;
    int openedFlags = 0;
    uint32_t openedPerm = 0;
    std::optional<Error> openError;

    Result<world::FilePtr> OpenFile(const std::string& path, int flags, uint32_t perm) override {
        openedPath = path;
        openedFlags = flags;
        openedPerm = perm;
        // The open parameters are recorded even when the open fails.
        if (openError) return *openError;
        return world::FilePtr(file);
    }

    // Every call other than OpenFile and Name fails with the same error.
    Status Chmod(const std::string&, uint32_t) override { return unsupported(); }
    Status Chown(const std::string&, int, int) override { return unsupported(); }
    Status Chtimes(const std::string&, world::TimePoint, world::TimePoint) override { return unsupported(); }
    Result<world::FilePtr> Create(const std::string&) override { return unsupported(); }
    Status Mkdir(const std::string&, uint32_t) override { return unsupported(); }
    Status MkdirAll(const std::string&, uint32_t) override { return unsupported(); }
    std::string Name() const override { return "RecordingFileSystem"; }
    Result<world::FilePtr> Open(const std::string&) override { return unsupported(); }
    Status Remove(const std::string&) override { return unsupported(); }
    Status RemoveAll(const std::string&) override { return unsupported(); }
    Status Rename(const std::string&, const std::string&) override { return unsupported(); }
    Result<world::FileInfo> Stat(const std::string&) override { return unsupported(); }

private:
    static Error unsupported() { return Error("not supported by the recording file system"); }
};

}  // namespace gvx::logging::testing
