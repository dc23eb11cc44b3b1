/*
 * Read moves a cursor through ReadAt, which uses pread at an explicit offset, so the part readers
 * on other threads never share a file position. A FileSection caps each read at the bytes it has
 * left; for example, with length 10, done 6 and a 64-byte buffer, it asks for 4.
 */
#include "uploader/upload_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gvx::uploader {

Result<std::shared_ptr<UploadFile>> UploadFile::Open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemError("open", path, errno);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::shared_ptr<UploadFile>(new UploadFile(path, fd));
}

UploadFile::~UploadFile() { ::close(fd_); }

Result<int64_t> UploadFile::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return SystemError("stat", path_, errno);
    return static_cast<int64_t>(st.st_size);
}

Result<size_t> UploadFile::Read(std::span<char> buffer) {
    auto n = ReadAt(buffer, position_);
    if (n) position_ += static_cast<int64_t>(*n);
    return n;
}

Result<size_t> UploadFile::ReadAt(std::span<char> buffer, int64_t offset) const {
    for (;;) {
        ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), offset);
        if (n >= 0) return static_cast<size_t>(n);
        // A read cut short by a signal is retried at the same offset.
        if (errno != EINTR) return SystemError("read", path_, errno);
    }
}

Result<size_t> FileSection::Read(std::span<char> buffer) {
    const int64_t left = length_ - done_;
    if (left <= 0) return size_t{0};
    auto want = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
    auto n = file_->ReadAt(buffer.first(static_cast<size_t>(want)), offset_ + done_);
    if (!n) return n.error();
    // Zero bytes before the section is done means the file is shorter than expected.
    if (*n == 0) return Error("unexpected EOF");
    done_ += static_cast<int64_t>(*n);
    return n;
}

}  // namespace gvx::uploader
