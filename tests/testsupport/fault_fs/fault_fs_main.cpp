// gvx-fault-fs: a folder shown through FUSE as itself, with one fault a disk or a stuck device
// can show, for tests that run the whole program against it:
//
//   gvx-fault-fs FOLDER FAULT -- PROGRAM [ARGS...]
//
// It mounts over FOLDER in a private mount namespace (so the mount goes with this process),
// runs PROGRAM in that namespace and exits with PROGRAM's status (128 + signal when killed).
// Everything PROGRAM leaves is in FOLDER afterwards. FAULT is one of
//   write:N    from the Nth write on, writes to a file whose name holds ".partial-" fail (EIO)
//   close:     closing such a file fails (EIO) after its data was kept, as on network disks
//   hang:NAME  reading a file named NAME does not return while PROGRAM runs, as a read stuck
//              in the kernel (it fails once PROGRAM's main thread has ended, so that the
//              process can be reaped)
//   none:      no fault
// It exits with 97 when it cannot mount.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

int rootFd = -1;  // the folder itself, opened before the mount hides it
std::string faultKind;
long long writeFailsFrom = 0;
std::string hangName;
std::atomic<long long> faultyWrites{0};

// A hanging read is answered (with EIO) only once the program's main thread has ended: a read
// stuck in the kernel keeps its thread, and so the process, from ending, as on a real host.
std::mutex hangMu;
std::condition_variable hangCv;
bool hangsReleased = false;

constexpr int kCannotMount = 97;

// Paths arrive as "/a/b"; below the folder they are "a/b", the folder itself is ".".
const char* rel(const char* path) { return path[1] == '\0' ? "." : path + 1; }

std::string baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// What an open file carries: its descriptor and the faults that apply to it.
struct Open {
    int fd;
    bool faulty;  // the bundle under its temporary name
    bool hangs;
};

Open* opened(fuse_file_info* fi) { return reinterpret_cast<Open*>(fi->fh); }

int keep(const char* path, int fd, fuse_file_info* fi) {
    if (fd < 0) return -errno;
    auto* o = new Open{fd, std::strstr(baseName(path).c_str(), ".partial-") != nullptr,
                       faultKind == "hang" && baseName(path) == hangName};
    fi->fh = reinterpret_cast<uint64_t>(o);
    // Reads of a hanging file reach this process each time, never the page cache.
    if (o->hangs) fi->direct_io = 1;
    return 0;
}

int result(int rc) { return rc < 0 ? -errno : 0; }

void* onInit(fuse_conn_info*, fuse_config* cfg) {
    cfg->use_ino = 1;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    return nullptr;
}

int onGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi != nullptr) return result(::fstat(opened(fi)->fd, st));
    return result(::fstatat(rootFd, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

int onReadlink(const char* path, char* buf, size_t size) {
    ssize_t n = ::readlinkat(rootFd, rel(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

int onReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    int fd = ::openat(rootFd, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        int err = errno;
        ::close(fd);
        return -err;
    }
    while (dirent* e = ::readdir(dir)) fill(buf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(dir);
    return 0;
}

int onMknod(const char* path, mode_t mode, dev_t dev) { return result(::mknodat(rootFd, rel(path), mode, dev)); }
int onMkdir(const char* path, mode_t mode) { return result(::mkdirat(rootFd, rel(path), mode)); }
int onUnlink(const char* path) { return result(::unlinkat(rootFd, rel(path), 0)); }
int onRmdir(const char* path) { return result(::unlinkat(rootFd, rel(path), AT_REMOVEDIR)); }
int onSymlink(const char* target, const char* path) { return result(::symlinkat(target, rootFd, rel(path))); }
int onLink(const char* from, const char* to) { return result(::linkat(rootFd, rel(from), rootFd, rel(to), 0)); }

int onRename(const char* from, const char* to, unsigned int flags) {
    return result(::renameat2(rootFd, rel(from), rootFd, rel(to), flags));
}

int onChmod(const char* path, mode_t mode, fuse_file_info* fi) {
    if (fi != nullptr) return result(::fchmod(opened(fi)->fd, mode));
    return result(::fchmodat(rootFd, rel(path), mode, 0));
}

int onChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    if (fi != nullptr) return result(::fchown(opened(fi)->fd, uid, gid));
    return result(::fchownat(rootFd, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int onTruncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) return result(::ftruncate(opened(fi)->fd, size));
    int fd = ::openat(rootFd, rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    int rc = result(::ftruncate(fd, size));
    ::close(fd);
    return rc;
}

int onUtimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
    if (fi != nullptr) return result(::futimens(opened(fi)->fd, tv));
    return result(::utimensat(rootFd, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

int onOpen(const char* path, fuse_file_info* fi) {
    return keep(path, ::openat(rootFd, rel(path), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC), fi);
}

int onCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    return keep(path, ::openat(rootFd, rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode), fi);
}

int onRead(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    if (opened(fi)->hangs) {
        std::unique_lock lock(hangMu);
        hangCv.wait(lock, [] { return hangsReleased; });
        return -EIO;
    }
    ssize_t n = ::pread(opened(fi)->fd, buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int onWrite(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    if (faultKind == "write" && opened(fi)->faulty && ++faultyWrites >= writeFailsFrom) return -EIO;
    ssize_t n = ::pwrite(opened(fi)->fd, buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int onStatfs(const char*, struct statvfs* st) { return result(::fstatvfs(rootFd, st)); }

// Called on every close(2) of the file; its answer is what close returns.
int onFlush(const char*, fuse_file_info* fi) {
    if (faultKind == "close" && opened(fi)->faulty) return -EIO;
    return 0;
}

int onRelease(const char*, fuse_file_info* fi) {
    ::close(opened(fi)->fd);
    delete opened(fi);
    return 0;
}

int onFsync(const char*, int dataOnly, fuse_file_info* fi) {
    return result(dataOnly != 0 ? ::fdatasync(opened(fi)->fd) : ::fsync(opened(fi)->fd));
}

int onOpendir(const char*, fuse_file_info*) { return 0; }

bool parseFault(const std::string& fault) {
    const auto colon = fault.find(':');
    if (colon == std::string::npos) return false;
    faultKind = fault.substr(0, colon);
    const std::string arg = fault.substr(colon + 1);
    if (faultKind == "write") {
        writeFailsFrom = std::atoll(arg.c_str());
        return writeFailsFrom > 0;
    }
    if (faultKind == "hang") {
        hangName = arg;
        return !arg.empty();
    }
    return faultKind == "close" || faultKind == "none";
}

// The main thread of `pid` has ended (the process shows as a zombie) while another thread may
// still be held in the kernel.
bool mainThreadEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[3], "--") != 0 || !parseFault(argv[2])) {
        std::fprintf(stderr, "usage: %s FOLDER write:N|close:|hang:NAME|none: -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const char* folder = argv[1];
    rootFd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        std::perror(folder);
        return kCannotMount;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::perror("private mount namespace");
        return kCannotMount;
    }

    fuse_operations ops{};
    ops.init = onInit;
    ops.getattr = onGetattr;
    ops.readlink = onReadlink;
    ops.readdir = onReaddir;
    ops.opendir = onOpendir;
    ops.mknod = onMknod;
    ops.mkdir = onMkdir;
    ops.unlink = onUnlink;
    ops.rmdir = onRmdir;
    ops.symlink = onSymlink;
    ops.link = onLink;
    ops.rename = onRename;
    ops.chmod = onChmod;
    ops.chown = onChown;
    ops.truncate = onTruncate;
    ops.utimens = onUtimens;
    ops.open = onOpen;
    ops.create = onCreate;
    ops.read = onRead;
    ops.write = onWrite;
    ops.statfs = onStatfs;
    ops.flush = onFlush;
    ops.release = onRelease;
    ops.fsync = onFsync;

    char name[] = "gvx-fault-fs";
    char* fuseArgv[] = {name, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, fuseArgv);
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (fs == nullptr || fuse_mount(fs, folder) != 0) {
        std::fprintf(stderr, "gvx-fault-fs: cannot mount %s\n", folder);
        return kCannotMount;
    }
    // Served until the program ended.
    std::thread([fs] { fuse_loop_mt(fs, 0); }).detach();

    pid_t child = ::fork();
    if (child < 0) return kCannotMount;
    if (child == 0) {
        ::execvp(argv[4], argv + 4);
        std::perror(argv[4]);
        ::_exit(127);
    }
    int wstatus = 0;
    for (;;) {
        pid_t done = ::waitpid(child, &wstatus, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) break;
        if (mainThreadEnded(child)) {
            std::lock_guard lock(hangMu);
            hangsReleased = true;
            hangCv.notify_all();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The namespace, and the mount with it, goes when this process ends.
    ::umount2(folder, MNT_DETACH);
    ::_exit(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus));
}
