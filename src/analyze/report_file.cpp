/*
 * Writes a report so that the target name appears only with complete content. The text goes to a
 * new temporary file beside the target, is synced and closed, then renamed into place with
 * RENAME_NOREPLACE. Any failure along the way removes the temporary file.
 */
#include "analyze/report_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

namespace gvx::analyze {

namespace {

std::string temporaryName(const std::string& path) {
    std::random_device random;
    // A random 32-bit suffix, e.g. "report.html.tmp-0a1b2c3d"; a clash makes the O_EXCL open fail
    // rather than reuse a file.
    return fmt::format("{}.tmp-{:08x}", path, random());
}

Status writeAll(int fd, std::string_view content, const std::string& path) {
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is reported as EIO instead of looping forever.
        if (n <= 0) return SystemError("write", path, n < 0 ? errno : EIO);
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return Ok();
}

}  // namespace

Status WriteReportFile(const std::string& path, std::string_view content) {
    std::string temporary = temporaryName(path);
    // O_EXCL and O_NOFOLLOW refuse an existing file or link at the temporary name; mode 0600
    // limits access to the owner.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return SystemError("create", path, errno);
    Status written = writeAll(fd, content, temporary);
    if (written && ::fsync(fd) != 0) written = SystemError("sync", temporary, errno);
    // Close runs even after an earlier failure; its own error is kept only when nothing failed
    // before.
    if (::close(fd) != 0 && written) written = SystemError("close", temporary, errno);
    // RENAME_NOREPLACE makes an existing target an error, reported as a create failure for path.
    if (written && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        written = SystemError("create", path, errno);
    }
    if (!written) ::unlink(temporary.c_str());
    return written;
}

}  // namespace gvx::analyze
