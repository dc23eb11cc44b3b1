/*
 * MemoryFiles answers Open by looking a path up in `files` and handing out a MemoryFile that holds
 * its own copy of the content and reads it front to back, at most `readChunk` bytes per call.
 * OpenFile with O_CREAT instead makes a WrittenFile, kept in `written` under its path, that
 * collects what is written; without O_CREAT it behaves as Open. `lastOpened` keeps the most recent
 * reader so a test can check afterwards that the code closed it. Every other file system call
 * fails with one shared error.
 */
#pragma once
// A read-only file system over a map of path to content, enough for code that opens and reads
// files through the host interface.

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "world/file_system.h"

namespace gvx::testsupport {

class MemoryFile : public world::File {
public:
    MemoryFile(std::string name, std::string content, size_t chunk)
        : name_(std::move(name)), content_(std::move(content)), chunk_(chunk) {}

    // Set only by Close; tests look at it through MemoryFiles::lastOpened.
    bool closed = false;

    std::string Name() const override { return name_; }
    Result<size_t> Read(char* buf, size_t n) override {
        // Never more than what is left, so offset_ stays within the content; with 10 bytes, a
        // chunk of 4 and n of 100, calls return 4, 4, 2 and then 0 on every later call.
        const size_t take = std::min({n, chunk_, content_.size() - offset_});
        std::memcpy(buf, content_.data() + offset_, take);
        offset_ += take;
        return take;
    }
    Result<size_t> Write(const char*, size_t) override { return Error("write " + name_ + ": read-only"); }
    // Seeking always fails, so readers must take the content in order.
    Result<int64_t> Seek(int64_t, int) override { return Error("seek not supported"); }
    // Only name and size are filled; every other field keeps its default.
    Result<world::FileInfo> Stat() override {
        world::FileInfo info;
        info.name = name_;
        info.size = static_cast<int64_t>(content_.size());
        return info;
    }
    Result<std::vector<world::FileInfo>> Readdir() override { return Error("not a folder"); }
    Status Sync() override { return Ok(); }
    Status Close() override {
        closed = true;
        return Ok();
    }

private:
    std::string name_;
    std::string content_;
    size_t chunk_;
    size_t offset_ = 0;
};

// A file opened for writing: every Write appends to `content`.
class WrittenFile : public world::File {
public:
    explicit WrittenFile(std::string name) : name_(std::move(name)) {}

    // Returns a copy taken under the lock, so a test may look while another thread still writes.
    std::string Content() const {
        std::lock_guard lock(mutex_);
        return content_;
    }

    std::string Name() const override { return name_; }
    // Reads give 0 bytes at once, as at the end of a file.
    Result<size_t> Read(char*, size_t) override { return size_t{0}; }
    Result<size_t> Write(const char* buf, size_t n) override {
        std::lock_guard lock(mutex_);
        content_.append(buf, n);
        return n;
    }
    Result<int64_t> Seek(int64_t, int) override { return Error("seek not supported"); }
    Result<world::FileInfo> Stat() override { return world::FileInfo{}; }
    Result<std::vector<world::FileInfo>> Readdir() override { return Error("not a folder"); }
    Status Sync() override { return Ok(); }
    Status Close() override { return Ok(); }

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::string content_;
};

class MemoryFiles : public world::FileSystem {
public:
    std::map<std::string, std::string> files;
    // Largest piece a single Read hands out, to exercise readers across read boundaries.
    size_t readChunk = 4096;
    // Replaced by each successful Open; it shares the file with the returned FilePtr, so it stays
    // readable after the caller lets go.
    std::shared_ptr<MemoryFile> lastOpened;

    Result<world::FilePtr> Open(const std::string& path) override {
        auto it = files.find(path);
        if (it == files.end()) return Error("open " + path + ": no such file or directory", ENOENT);
        lastOpened = std::make_shared<MemoryFile>(path, it->second, readChunk);
        return world::FilePtr(lastOpened);
    }
    // Opening with O_CREAT gives a fresh file for writing, kept in `written`.
    std::map<std::string, std::shared_ptr<WrittenFile>> written;
    Result<world::FilePtr> OpenFile(const std::string& path, int flags, uint32_t) override {
        if (!(flags & O_CREAT)) return Open(path);
        auto file = std::make_shared<WrittenFile>(path);
        // Creating the same path again replaces the entry; a holder of the earlier WrittenFile
        // keeps writing to that one.
        written[path] = file;
        return world::FilePtr(file);
    }

    Status Chmod(const std::string&, uint32_t) override { return unsupported(); }
    Status Chown(const std::string&, int, int) override { return unsupported(); }
    Status Chtimes(const std::string&, world::TimePoint, world::TimePoint) override { return unsupported(); }
    Result<world::FilePtr> Create(const std::string&) override { return unsupported(); }
    Status Mkdir(const std::string&, uint32_t) override { return unsupported(); }
    Status MkdirAll(const std::string&, uint32_t) override { return unsupported(); }
    std::string Name() const override { return "MemoryFiles"; }
    Status Remove(const std::string&) override { return unsupported(); }
    Status RemoveAll(const std::string&) override { return unsupported(); }
    Status Rename(const std::string&, const std::string&) override { return unsupported(); }
    Result<world::FileInfo> Stat(const std::string&) override { return unsupported(); }

private:
    // Carries no error number, unlike the ENOENT that Open gives for a missing file.
    static Error unsupported() { return Error("not supported by the memory file system"); }
};

}  // namespace gvx::testsupport
