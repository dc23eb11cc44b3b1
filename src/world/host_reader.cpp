#include "world/host_reader.h"

#include <fcntl.h>

#include <cerrno>

#include <fmt/format.h>

#include "world/internal/fs_path.h"
#include "world/internal/host_checks.h"

namespace gvx::world {

namespace {

// Not errnos: they mark the two refusals of this file.
constexpr int kErrNotRegular = -1003;
constexpr int kErrTooLarge = -1004;

}  // namespace

namespace internal {

Error NotRegularError(const std::string& path, std::string_view why) {
    return Error(fmt::format("open {}: {}", path, why), kErrNotRegular);
}

Status CheckOpened(File& file, const std::string& path, const FileInfo& seen) {
    auto now = file.Stat();
    if (!now) return now.error();
    if (!now->IsRegular()) return NotRegularError(path, "not a regular file");
    if ((seen.dev != 0 || seen.ino != 0) && (now->dev != seen.dev || now->ino != seen.ino)) {
        return NotRegularError(path, "replaced since it was examined");
    }
    return Ok();
}

}  // namespace internal

HostReader* HostReaderOf(FileSystem& fs) { return dynamic_cast<HostReader*>(&fs); }

Result<FileInfo> Lstat(FileSystem& fs, const std::string& path) {
    if (auto* r = HostReaderOf(fs)) return r->Lstat(path);
    if (auto* l = dynamic_cast<Lstater*>(&fs)) return l->LstatIfPossible(path);
    return fs.Stat(path);
}

Result<std::string> Readlink(FileSystem& fs, const std::string& path) {
    if (auto* r = HostReaderOf(fs)) return r->Readlink(path);
    return SystemError("readlink", path, EINVAL);
}

Result<std::string> RealPath(FileSystem& fs, const std::string& path) {
    if (auto* r = HostReaderOf(fs)) return r->RealPath(path);
    // A file system without links of its own: the path names the entry itself.
    auto info = fs.Stat(path);
    if (!info) return info.error();
    return internal::Clean(path.empty() || path[0] != '/' ? "/" + path : path);
}

Result<FilePtr> OpenHostFile(FileSystem& fs, const std::string& path, const FileInfo& seen) {
    // Refused before any open: opening a FIFO or a device can block or have effects.
    if (!seen.IsRegular()) return internal::NotRegularError(path, "not a regular file");
    if (auto* r = HostReaderOf(fs)) return r->OpenRegular(path, seen);
    auto file = fs.OpenFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (!file) {
        if (file.error().errnum() == ELOOP) return internal::NotRegularError(path, "a symbolic link");
        return file.error();
    }
    if (Status checked = internal::CheckOpened(**file, path, seen); !checked) {
        (void)(*file)->Close();
        return checked.error();
    }
    return file;
}

bool IsNotRegularContent(const Error& err) { return err.errnum() == kErrNotRegular; }

bool IsTooLarge(const Error& err) { return err.errnum() == kErrTooLarge; }

Result<std::string> ReadHostFile(FileSystem& fs, const std::string& path, int64_t cap) {
    auto info = Lstat(fs, path);
    // Reported as the open it stands for, as a plain read of the file would report it.
    if (!info) return info.error().errnum() > 0 ? SystemError("open", path, info.error().errnum()) : info.error();
    return ReadHostFile(fs, path, *info, cap);
}

Result<std::string> ReadHostFile(FileSystem& fs, const std::string& path, const FileInfo& seen, int64_t cap) {
    auto tooLarge = [&] { return Error(fmt::format("{}: larger than {} bytes, not read", path, cap), kErrTooLarge); };
    if (seen.IsRegular() && seen.size > cap) return tooLarge();
    auto file = OpenHostFile(fs, path, seen);
    if (!file) return file.error();
    // The size may have changed since; the cap holds whatever the file holds now.
    std::string out;
    char buf[64 * 1024];
    Status result;
    for (;;) {
        auto n = (*file)->Read(buf, sizeof buf);
        if (!n) {
            result = n.error();
            break;
        }
        if (*n == 0) break;
        if (static_cast<int64_t>(out.size() + *n) > cap) {
            result = tooLarge();
            break;
        }
        out.append(buf, *n);
    }
    (void)(*file)->Close();
    if (!result) return result.error();
    return out;
}

}  // namespace gvx::world
