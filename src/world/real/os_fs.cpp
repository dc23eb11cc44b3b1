#include "world/real/os_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "world/internal/fs_path.h"
#include "world/internal/host_checks.h"

namespace gvx::world {

namespace {

FileType TypeOfMode(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return FileType::Regular;
        case S_IFDIR: return FileType::Directory;
        case S_IFLNK: return FileType::Symlink;
        case S_IFBLK: return FileType::BlockDevice;
        case S_IFCHR: return FileType::CharDevice;
        case S_IFIFO: return FileType::NamedPipe;
        case S_IFSOCK: return FileType::Socket;
        default: return FileType::Unknown;
    }
}

FileType TypeOfDirent(unsigned char t) {
    switch (t) {
        case DT_REG: return FileType::Regular;
        case DT_DIR: return FileType::Directory;
        case DT_LNK: return FileType::Symlink;
        case DT_BLK: return FileType::BlockDevice;
        case DT_CHR: return FileType::CharDevice;
        case DT_FIFO: return FileType::NamedPipe;
        case DT_SOCK: return FileType::Socket;
        default: return FileType::Unknown;
    }
}

timespec ToTimespec(TimePoint t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        ts.tv_sec -= 1;
    }
    return ts;
}

Error ClosedError(const char* op, const std::string& name) {
    return Error(fmt::format("{} {}: file already closed", op, name), EBADF);
}

// The names in an open folder, without "." and "..". Reads through a duplicate of `fd` so the
// caller's descriptor stays open and its offset is reset for the next listing.
Result<std::vector<std::pair<std::string, unsigned char>>> ListFd(int fd, const std::string& name) {
    int dupFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0) return SystemError("readdirent", name, errno);
    DIR* dir = fdopendir(dupFd);
    if (dir == nullptr) {
        int e = errno;
        close(dupFd);
        return SystemError("readdirent", name, e);
    }
    rewinddir(dir);  // the duplicate shares the offset with `fd`
    std::vector<std::pair<std::string, unsigned char>> out;
    for (;;) {
        errno = 0;
        dirent* ent = readdir(dir);
        if (ent == nullptr) {
            int e = errno;
            if (e != 0) {
                closedir(dir);
                return SystemError("readdirent", name, e);
            }
            break;
        }
        std::string_view n(ent->d_name);
        if (n == "." || n == "..") continue;
        out.emplace_back(std::string(n), ent->d_type);
    }
    rewinddir(dir);
    closedir(dir);
    return out;
}

// A file opened with open(2). Safe for concurrent use: operations share a lock that Close
// takes exclusively, so a descriptor is never used after it was closed (and maybe reused).
class OsFile : public File {
public:
    OsFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~OsFile() override {
        if (fd_ >= 0) close(fd_);
    }
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    using File::Write;

    std::string Name() const override { return name_; }

    Result<size_t> Read(char* buf, size_t n) override {
        std::shared_lock lock(mu_);
        if (fd_ < 0) return ClosedError("read", name_);
        for (;;) {
            ssize_t r = ::read(fd_, buf, n);
            if (r >= 0) return static_cast<size_t>(r);
            if (errno == EINTR) continue;
            return SystemError("read", name_, errno);
        }
    }

    Result<size_t> Write(const char* buf, size_t n) override {
        std::shared_lock lock(mu_);
        if (fd_ < 0) return ClosedError("write", name_);
        size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(fd_, buf + done, n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return SystemError("write", name_, errno);
            }
            done += static_cast<size_t>(w);
        }
        return done;
    }

    Result<int64_t> Seek(int64_t offset, int whence) override {
        std::shared_lock lock(mu_);
        if (fd_ < 0) return ClosedError("seek", name_);
        off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
        if (r < 0) return SystemError("seek", name_, errno);
        return static_cast<int64_t>(r);
    }

    Result<FileInfo> Stat() override {
        std::shared_lock lock(mu_);
        if (fd_ < 0) return ClosedError("stat", name_);
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return SystemError("stat", name_, errno);
        return FileInfoFromStat(internal::OsBase(name_), st);
    }

    Result<std::vector<FileInfo>> Readdir() override {
        // Exclusive: listing moves the descriptor's shared offset.
        std::unique_lock lock(mu_);
        if (fd_ < 0) return ClosedError("readdirent", name_);
        auto names = ListFd(fd_, name_);
        if (!names) return names.error();
        std::vector<FileInfo> out;
        out.reserve(names->size());
        for (const auto& [n, dtype] : *names) {
            struct stat st {};
            if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                out.push_back(FileInfoFromStat(n, st));
                continue;
            }
            // Gone since the listing: left out. Not examinable (a folder without search
            // permission): listed by name and type only, so that the caller's own status
            // query reports the error for that entry.
            if (errno == ENOENT) continue;
            FileInfo info;
            info.name = n;
            info.type = TypeOfDirent(dtype);
            out.push_back(std::move(info));
        }
        return out;
    }

    Status Sync() override {
        std::shared_lock lock(mu_);
        if (fd_ < 0) return ClosedError("sync", name_);
        if (::fsync(fd_) != 0) return SystemError("sync", name_, errno);
        return Ok();
    }

    Status Close() override {
        std::unique_lock lock(mu_);
        if (fd_ < 0) return ClosedError("close", name_);
        int fd = std::exchange(fd_, -1);
        // Linux releases the descriptor even when close reports an error: never retry.
        if (::close(fd) != 0 && errno != EINTR) return SystemError("close", name_, errno);
        return Ok();
    }

private:
    std::shared_mutex mu_;
    int fd_;
    const std::string name_;
};

Status RemoveOne(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return Ok();
    int e = errno;
    if (::rmdir(path.c_str()) == 0) return Ok();
    int e1 = errno;
    // rmdir of a non-folder says ENOTDIR, so the unlink error is the real one then.
    if (e1 != ENOTDIR) e = e1;
    return SystemError("remove", path, e);
}

// Removes `name` in the folder `parentFd` and everything below it, never following a
// symbolic link. `full` is the path for error texts. Goes on past failures and returns the
// first.
Status RemoveAllAt(int parentFd, const std::string& name, const std::string& full) {
    if (::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT) return Ok();
    const int unlinkErr = errno;
    if (unlinkErr != EISDIR && unlinkErr != EPERM && unlinkErr != EACCES) {
        return SystemError("unlinkat", full, unlinkErr);
    }
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == ENOENT) return Ok();
        // Not a folder after all (or a link): the unlink error is the real one.
        if (e == ENOTDIR || e == ELOOP) return SystemError("unlinkat", full, unlinkErr);
        // A folder that cannot be opened may still be empty.
        if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return Ok();
        return SystemError("openfdat", full, e);
    }
    Status first;
    // Entries may appear while we remove; a few passes settle it, the final rmdir reports
    // anything left.
    for (int pass = 0; pass < 3; ++pass) {
        auto names = ListFd(fd, full);
        if (!names) {
            if (first) first = names.error();
            break;
        }
        if (names->empty()) break;
        bool failed = false;
        for (const auto& entry : *names) {
            Status s = RemoveAllAt(fd, entry.first, full + "/" + entry.first);
            if (!s) {
                failed = true;
                if (first) first = s;
            }
        }
        if (failed) break;
    }
    ::close(fd);
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return Ok();
    int e = errno;
    if (!first) return first;
    return SystemError("unlinkat", full, e);
}

bool EndsWithDot(const std::string& path) {
    if (path == ".") return true;
    return path.size() >= 2 && path.back() == '.' && path[path.size() - 2] == '/';
}

}  // namespace

FileInfo FileInfoFromStat(const std::string& name, const struct stat& st) {
    FileInfo info;
    info.name = name;
    info.size = static_cast<int64_t>(st.st_size);
    info.type = TypeOfMode(st.st_mode);
    info.perm = static_cast<uint32_t>(st.st_mode & 07777);
    info.modTime = TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    info.uid = st.st_uid;
    info.gid = st.st_gid;
    info.dev = static_cast<uint64_t>(st.st_dev);
    info.ino = static_cast<uint64_t>(st.st_ino);
    return info;
}

Status OsFs::Chmod(const std::string& path, uint32_t mode) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return SystemError("chmod", path, errno);
    return Ok();
}

Status OsFs::Chown(const std::string& path, int uid, int gid) {
    if (::chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) {
        return SystemError("chown", path, errno);
    }
    return Ok();
}

Status OsFs::Chtimes(const std::string& path, TimePoint atime, TimePoint mtime) {
    timespec times[2] = {ToTimespec(atime), ToTimespec(mtime)};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return SystemError("chtimes", path, errno);
    return Ok();
}

Result<FilePtr> OsFs::Create(const std::string& path) { return OpenFile(path, O_RDWR | O_CREAT | O_TRUNC, 0666); }

Status OsFs::Mkdir(const std::string& path, uint32_t perm) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(perm & 07777)) != 0) return SystemError("mkdir", path, errno);
    return Ok();
}

Status OsFs::MkdirAll(const std::string& path, uint32_t perm) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Ok();
        return SystemError("mkdir", path, ENOTDIR);
    }
    // Make sure the parent exists, then make the folder itself.
    size_t i = path.size();
    while (i > 0 && path[i - 1] == '/') --i;
    size_t j = i;
    while (j > 0 && path[j - 1] != '/') --j;
    if (j > 1) {
        Status parent = MkdirAll(path.substr(0, j - 1), perm);
        if (!parent) return parent;
    }
    Status made = Mkdir(path, perm);
    if (!made) {
        // Made by someone else in the meantime, or a path ending in "." or "..".
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
        return made;
    }
    return Ok();
}

Result<FilePtr> OsFs::Open(const std::string& path) { return OpenFile(path, O_RDONLY, 0); }

Result<FilePtr> OsFs::OpenFile(const std::string& path, int flags, uint32_t perm) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(perm & 07777));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return SystemError("open", path, errno);
    return FilePtr(std::make_shared<OsFile>(fd, path));
}

Status OsFs::Remove(const std::string& path) { return RemoveOne(path); }

Status OsFs::RemoveAll(const std::string& path) {
    if (path.empty()) return Ok();
    if (EndsWithDot(path)) return SystemError("RemoveAll", path, EINVAL);
    // The last element, without trailing separators, is removed in its parent folder.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed == "/") return SystemError("unlinkat", path, EBUSY);
    auto slash = trimmed.rfind('/');
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
    std::string base = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        int e = errno;
        if (e == ENOENT) return Ok();  // nothing there to remove
        // Parent not listable/searchable: fall back to plain path calls.
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Ok();
        return SystemError("open", parent, e);
    }
    Status s = RemoveAllAt(parentFd, base, path);
    ::close(parentFd);
    return s;
}

Status OsFs::Rename(const std::string& oldPath, const std::string& newPath) {
    if (::rename(oldPath.c_str(), newPath.c_str()) != 0) return SystemError("rename", oldPath + " " + newPath, errno);
    return Ok();
}

Status OsFs::RenameNoReplace(const std::string& oldPath, const std::string& newPath) {
    if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) != 0) {
        return SystemError("rename", oldPath + " " + newPath, errno);
    }
    return Ok();
}

Result<FileInfo> OsFs::Stat(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return SystemError("stat", path, errno);
    return FileInfoFromStat(internal::OsBase(path), st);
}

Result<FileInfo> OsFs::LstatIfPossible(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return SystemError("lstat", path, errno);
    return FileInfoFromStat(internal::OsBase(path), st);
}

namespace {

// openat2 with RESOLVE_BENEATH where the kernel has it (5.6 and later), else openat: the name is
// one element either way, so the walk's folder is where it is looked up.
int openInFolder(int dirFd, const std::string& name, int flags) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = ::syscall(SYS_openat2, dirFd, name.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == EINTR) continue;
        if (errno != ENOSYS) return -1;
        break;
    }
    int fd;
    do {
        fd = ::openat(dirFd, name.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

Result<std::string> OsFs::Readlink(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return SystemError("readlink", path, errno);
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        if (target.size() >= (1u << 20)) return SystemError("readlink", path, ENAMETOOLONG);
        target.resize(target.size() * 2);
    }
}

Result<std::string> OsFs::RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return SystemError("realpath", path, errno);
    std::string out(resolved);
    std::free(resolved);
    return out;
}

Result<FilePtr> OsFs::OpenRegular(const std::string& path, const FileInfo& seen) {
    if (!seen.IsRegular()) return internal::NotRegularError(path, "not a regular file");
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return internal::NotRegularError(path, "not a regular file");

    int dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return SystemError("open", path, errno);
    // O_NONBLOCK: should the entry have become a FIFO or a device since it was examined, the
    // open itself must not wait for a peer.
    int fd = openInFolder(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    int openErr = errno;
    ::close(dirFd);
    if (fd < 0) {
        if (openErr == ELOOP) return internal::NotRegularError(path, "a symbolic link");
        if (openErr == EXDEV) return internal::NotRegularError(path, "outside its folder");
        return SystemError("open", path, openErr);
    }
    auto file = std::make_shared<OsFile>(fd, path);
    if (Status checked = internal::CheckOpened(*file, path, seen); !checked) return checked.error();
    // A regular file: reads should wait for the disk as usual.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return FilePtr(file);
}

}  // namespace gvx::world
