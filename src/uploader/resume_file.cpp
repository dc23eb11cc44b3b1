// The resume file: the parts the service has accepted, kept in the working directory for the
// next run of the same upload.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "uploader/upload_cmd.h"

namespace gvx::uploader {

namespace {

Result<std::string> readWhole(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemError("open", name, errno);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return SystemError("read", name, err);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

Status writeWhole(const std::string& name, std::string_view content) {
    // A symbolic link planted under the name is refused rather than written through. The file
    // names the upload and its parts, so only its owner may read it, also when an earlier
    // version left it readable to others.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return SystemError("open", name, errno);
    if (::fchmod(fd, 0600) != 0) {
        int err = errno;
        ::close(fd);
        return SystemError("chmod", name, err);
    }
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return SystemError("write", name, err);
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0) return SystemError("close", name, errno);
    return Ok();
}

}  // namespace

std::string UploadCmd::resumeFileName() const { return fmt::format("{}.json", UploadID); }

Status UploadCmd::loadUploadedParts() {
    std::lock_guard lock(mu);
    UploadedParts.clear();
    const std::string name = resumeFileName();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        const Error cause = SystemError("stat", name, errno);
        if (cause.IsNotExist()) return Ok();
        return cause.Wrap("failed to check metadata file: {}", cause.message());
    }
    auto content = readWhole(name);
    if (!content) return content.error().Wrap("failed to load metadata file: {}", content.error().message());
    auto parts = decodeUploadedParts(*content);
    if (!parts) return Errorf("failed to parse metadata: {}", parts.error().message());
    UploadedParts = std::move(*parts);
    return Ok();
}

std::pair<std::string, Status> UploadCmd::storeUploadedParts() {
    const std::string name = resumeFileName();
    Result<std::string> encoded = [this] {
        std::lock_guard lock(mu);
        return encodeUploadedParts(UploadedParts);
    }();
    if (!encoded) return {name, Errorf("failed to encode metadata: {}", encoded.error().message())};
    if (auto written = writeWhole(name, *encoded); !written) {
        return {name, written.error().Wrap("failed to store metadata: {}", written.error().message())};
    }
    return {name, Ok()};
}

}  // namespace gvx::uploader
