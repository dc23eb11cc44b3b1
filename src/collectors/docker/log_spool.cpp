/*
 * LogSpool owns one temporary file for its lifetime. Create makes it under a random name, Append
 * writes to it and counts the bytes, and Finish closes it and returns its status. The destructor
 * removes the file. A moved-from spool keeps an empty path, so only the spool that now holds the
 * file removes it.
 */
#include "collectors/docker/log_spool.h"

#include <fcntl.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "base/path.h"

namespace gvx::collectors::docker {

Result<LogSpool> LogSpool::Create(world::FileSystem& fs, const std::string& folder, std::string_view tag) {
    // One generator per thread, so concurrent Creates need no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    Error last("no name tried");
    // A name taken by someone else is passed over, never opened.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = JoinPath({folder, fmt::format(".gvx-log-{}-{:016x}.tmp", tag, random())});
        auto file = fs.OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file) return LogSpool(fs, std::move(path), std::move(*file));
        last = file.error();
        if (last.errnum() != EEXIST) break;
    }
    return last.Wrap("cannot create a file for a container log: {}", last.message());
}

LogSpool::LogSpool(LogSpool&& other) noexcept
    : fs_(other.fs_), path_(std::move(other.path_)), file_(std::move(other.file_)), size_(other.size_) {
    other.path_.clear();
}

LogSpool::~LogSpool() {
    if (file_) (void)file_->Close();
    if (!path_.empty()) (void)fs_->Remove(path_);
}

Status LogSpool::Append(std::string_view data) {
    if (data.empty()) return Ok();
    auto written = file_->Write(data);
    if (!written) return written.error();
    // Counts the bytes Write reports as written, which Size returns.
    size_ += static_cast<int64_t>(*written);
    return Ok();
}

Result<world::FileInfo> LogSpool::Finish() {
    auto info = file_->Stat();
    (void)file_->Close();
    // After Finish file_ is null, so the destructor does not close it again, and Append must not
    // be called.
    file_.reset();
    return info;
}

}  // namespace gvx::collectors::docker
