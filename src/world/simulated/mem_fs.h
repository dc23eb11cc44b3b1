#pragma once
// The in-memory file system of the host interface ("MemMapFS"): a tree of folders and regular
// files with permission bits, owner ids, times and a unique device and inode number per entry.
// It backs the simulated host and the unit tests.
//
// Paths are cleaned lexically ("." and ".." resolved, repeated and trailing separators
// dropped); a relative path is taken from the root, "" names nothing. Errors carry the errno
// and the texts of the real host ("open /x: no such file or directory"), so Error::IsNotExist
// and Error::IsExist work as on OsFs. There are no symbolic links: LstatIfPossible is Stat.
//
// Like the operating system, and unlike a plain map of paths, a parent folder must exist
// before an entry can be made in it (use MkdirAll); no umask is applied.
//
// Thread-safe: one lock guards the tree and every open handle. A handle keeps its entry (and
// the tree) alive, so it stays usable after the entry was removed or renamed and after the
// MemMapFs itself is gone, as an open descriptor does.

#include <memory>
#include <string>

#include "world/file_system.h"
#include "world/host_reader.h"

namespace gvx::world {

class MemMapFs : public FileSystem, public Lstater, public HostReader {
public:
    MemMapFs();
    ~MemMapFs() override;
    MemMapFs(const MemMapFs&) = delete;
    MemMapFs& operator=(const MemMapFs&) = delete;

    Status Chmod(const std::string& path, uint32_t mode) override;
    // A uid or gid of -1 leaves that id unchanged.
    Status Chown(const std::string& path, int uid, int gid) override;
    Status Chtimes(const std::string& path, TimePoint atime, TimePoint mtime) override;
    // OpenFile(path, O_RDWR|O_CREAT|O_TRUNC, 0666).
    Result<FilePtr> Create(const std::string& path) override;
    Status Mkdir(const std::string& path, uint32_t perm) override;
    Status MkdirAll(const std::string& path, uint32_t perm) override;
    std::string Name() const override { return "MemMapFS"; }
    Result<FilePtr> Open(const std::string& path) override;
    // Honours the access mode (O_RDONLY, O_WRONLY, O_RDWR) and O_CREAT, O_EXCL, O_TRUNC,
    // O_APPEND and O_DIRECTORY; other flags (O_NOFOLLOW, O_CLOEXEC, ...) have no effect here.
    Result<FilePtr> OpenFile(const std::string& path, int flags, uint32_t perm) override;
    Status Remove(const std::string& path) override;
    Status RemoveAll(const std::string& path) override;
    Status Rename(const std::string& oldPath, const std::string& newPath) override;
    Result<FileInfo> Stat(const std::string& path) override;
    Result<FileInfo> LstatIfPossible(const std::string& path) override;

    // The reading rules of the real host (see host_reader.h). Without links, Lstat is Stat,
    // Readlink fails with EINVAL and RealPath is the clean absolute path of an existing entry.
    Result<FileInfo> Lstat(const std::string& path) override { return LstatIfPossible(path); }
    Result<std::string> Readlink(const std::string& path) override;
    Result<std::string> RealPath(const std::string& path) override;
    Result<FilePtr> OpenRegular(const std::string& path, const FileInfo& seen) override;

    // Makes an entry of a kind that has no content here (a FIFO, socket or device), so that the
    // in-memory host can hold what a real host's folders may hold. Its folder must exist.
    Status Mknod(const std::string& path, FileType type, uint32_t perm);

    // Permission checks as the operating system makes them for an unprivileged user who owns
    // every entry (owner bits only): searching a folder needs x, listing it or reading a file
    // r, writing a file w, making, removing or renaming an entry w and x on its folder. Off by
    // default, which behaves like root. Lets tests produce "permission denied" in memory.
    void SetPermissionChecks(bool on);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace gvx::world
