#pragma once
// The file-system group of the host interface: the operations every file access of the program
// goes through, so that the real host and the in-memory host are interchangeable.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace gvx::world {

using TimePoint = std::chrono::system_clock::time_point;

enum class FileType { Regular, Directory, Symlink, BlockDevice, CharDevice, NamedPipe, Socket, Unknown };

// Status of one file system entry.
struct FileInfo {
    std::string name;  // base name
    int64_t size = 0;  // bytes, for regular files
    FileType type = FileType::Regular;
    uint32_t perm = 0;  // permission bits plus set-user-id (04000), set-group-id (02000), sticky (01000)
    TimePoint modTime{};
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint64_t dev = 0;  // device and inode identify an entry (0 where the host has none)
    uint64_t ino = 0;
    // The target text of a symbolic link whose status this is, when the one who examined it
    // read it (a walk keeping a link as a link does); empty otherwise.
    std::string linkTarget;

    bool IsDir() const { return type == FileType::Directory; }
    bool IsRegular() const { return type == FileType::Regular; }
    bool IsSymlink() const { return type == FileType::Symlink; }
};

// An open file or folder.
class File {
public:
    virtual ~File() = default;
    virtual std::string Name() const = 0;
    // Reads up to n bytes; 0 at the end of the file.
    virtual Result<size_t> Read(char* buf, size_t n) = 0;
    virtual Result<size_t> Write(const char* buf, size_t n) = 0;
    // whence is SEEK_SET, SEEK_CUR or SEEK_END; returns the new offset.
    virtual Result<int64_t> Seek(int64_t offset, int whence) = 0;
    virtual Result<FileInfo> Stat() = 0;
    // The entries of a folder, in no particular order.
    virtual Result<std::vector<FileInfo>> Readdir() = 0;
    virtual Status Sync() = 0;
    virtual Status Close() = 0;

    Result<size_t> Write(std::string_view data) { return Write(data.data(), data.size()); }
};

using FilePtr = std::shared_ptr<File>;

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual Status Chmod(const std::string& path, uint32_t mode) = 0;
    virtual Status Chown(const std::string& path, int uid, int gid) = 0;
    virtual Status Chtimes(const std::string& path, TimePoint atime, TimePoint mtime) = 0;
    // Creates or truncates, permission 0666 before the umask, open for reading and writing.
    virtual Result<FilePtr> Create(const std::string& path) = 0;
    virtual Status Mkdir(const std::string& path, uint32_t perm) = 0;
    virtual Status MkdirAll(const std::string& path, uint32_t perm) = 0;
    virtual std::string Name() const = 0;
    // Opens for reading (files and folders).
    virtual Result<FilePtr> Open(const std::string& path) = 0;
    // Opens with exactly the given open(2) flags (O_RDONLY, O_CREAT, O_NOFOLLOW, ...) and permission.
    virtual Result<FilePtr> OpenFile(const std::string& path, int flags, uint32_t perm) = 0;
    virtual Status Remove(const std::string& path) = 0;
    // Removes the path and everything below it; a missing path is no error.
    virtual Status RemoveAll(const std::string& path) = 0;
    virtual Status Rename(const std::string& oldPath, const std::string& newPath) = 0;
    // Renames only when nothing (not even a dangling link) is at `newPath`, else fails with
    // EEXIST. The fallback looks first and then renames; file systems that can do both in one
    // step override it.
    virtual Status RenameNoReplace(const std::string& oldPath, const std::string& newPath);
    // Status with symbolic links followed.
    virtual Result<FileInfo> Stat(const std::string& path) = 0;
};

// Offered by file systems that can examine an entry without following a symbolic link. Glob
// and walk use it when the file system they are given offers it; a Config passes the question
// on to its host through HostReader, so walks through a Config see links as links too.
class Lstater {
public:
    virtual ~Lstater() = default;
    virtual Result<FileInfo> LstatIfPossible(const std::string& path) = 0;
};

}  // namespace gvx::world
