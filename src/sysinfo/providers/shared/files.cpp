/*
 * Thin POSIX wrappers that read a whole file, read a link's target, list a folder, or test whether
 * a path exists. Failures become SystemError results carrying the call name, the path and errno.
 * ReadFile and ListDir close what they opened on every return.
 */
#include "sysinfo/providers/shared/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace gvx::sysinfo::providers::shared {

Result<std::string> ReadFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemError("open", path, errno);
    std::string content;
    char buf[16384];
    for (;;) {
        // Reads until read returns 0 instead of trusting the file size; EINTR retries the read.
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first, because close may overwrite it.
            int err = errno;
            ::close(fd);
            return SystemError("read", path, err);
        }
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

Result<std::string> ReadLink(const std::string& path) {
    std::vector<char> buf(4096);
    for (;;) {
        // readlink neither NUL-terminates nor reports truncation. A result that fills the buffer
        // may be cut short, so the buffer doubles (4096, 8192, ...) and the call repeats.
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return SystemError("readlink", path, errno);
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return SystemError("open", path, errno);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on error. Clearing errno first tells the two
        // apart.
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            int err = errno;
            ::closedir(dir);
            if (err != 0) return SystemError("readdirent", path, err);
            return names;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
}

bool Exists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
    // Only ENOENT and ENOTDIR count as absent; EACCES, for example, returns true.
    return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace gvx::sysinfo::providers::shared
