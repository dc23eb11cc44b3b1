#pragma once
// The operating-system-backed file system of the host interface ("OsFs"): every operation is
// the POSIX call's, with its usual errors returned as Go-like texts ("open /x: no such file or
// directory") carrying the errno, so Error::IsNotExist and Error::IsExist work.

#include <sys/stat.h>

#include <string>

#include "world/file_system.h"
#include "world/host_reader.h"

namespace gvx::world {

// Stateless; every operation may be called from any thread at the same time.
class OsFs : public FileSystem, public Lstater, public HostReader {
public:
    Status Chmod(const std::string& path, uint32_t mode) override;
    // A uid or gid of -1 leaves that id unchanged (chown(2)).
    Status Chown(const std::string& path, int uid, int gid) override;
    Status Chtimes(const std::string& path, TimePoint atime, TimePoint mtime) override;
    // open(path, O_RDWR|O_CREAT|O_TRUNC, 0666).
    Result<FilePtr> Create(const std::string& path) override;
    Status Mkdir(const std::string& path, uint32_t perm) override;
    // Creates the folder and every missing parent; an existing folder (or a link to one) is no
    // error, an existing non-folder is ENOTDIR.
    Status MkdirAll(const std::string& path, uint32_t perm) override;
    std::string Name() const override { return "OsFs"; }
    Result<FilePtr> Open(const std::string& path) override;
    // open(2) with `flags` and `perm` unchanged (O_CLOEXEC is always added).
    Result<FilePtr> OpenFile(const std::string& path, int flags, uint32_t perm) override;
    // unlink, or rmdir for a folder.
    Status Remove(const std::string& path) override;
    // Removes the path and everything below it without following symbolic links (a link is
    // removed itself); a missing path is no error.
    Status RemoveAll(const std::string& path) override;
    Status Rename(const std::string& oldPath, const std::string& newPath) override;
    // renameat2 with RENAME_NOREPLACE: the check and the rename are one step.
    Status RenameNoReplace(const std::string& oldPath, const std::string& newPath) override;
    Result<FileInfo> Stat(const std::string& path) override;
    // lstat(2): the entry itself, symbolic links not followed.
    Result<FileInfo> LstatIfPossible(const std::string& path) override;

    Result<FileInfo> Lstat(const std::string& path) override { return LstatIfPossible(path); }
    Result<std::string> Readlink(const std::string& path) override;
    Result<std::string> RealPath(const std::string& path) override;
    // openat2 with RESOLVE_BENEATH in the entry's folder (openat where the kernel lacks it),
    // O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, then fstat; O_NONBLOCK is cleared once the file is
    // known to be regular.
    Result<FilePtr> OpenRegular(const std::string& path, const FileInfo& seen) override;
};

// The FileInfo of a stat(2) record; `name` becomes its `name`.
FileInfo FileInfoFromStat(const std::string& name, const struct stat& st);

}  // namespace gvx::world
