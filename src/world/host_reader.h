#pragma once
// Reading what the host holds, on a host where other users and containers write into the
// folders we read. Every read of host content goes through here:
//   - content is read only from a regular file, opened without following a final link and
//     without blocking, then checked to be a regular file and the very entry the caller saw
//     (device and inode); a FIFO, socket or device is never opened;
//   - a whole-file read has a cap;
//   - links are examined, not followed, until the caller has decided where they lead.
// A file system that knows its own links and descriptors (the real host, the in-memory host, a
// World or a Config forwarding to one) offers HostReader; any other file system is read with
// the same checks made through its plain interface.

#include <cstdint>
#include <string>

#include "world/file_system.h"

namespace gvx::world {

class HostReader {
public:
    virtual ~HostReader() = default;
    // Status of the entry itself, a final symbolic link not followed.
    virtual Result<FileInfo> Lstat(const std::string& path) = 0;
    // The target text of the symbolic link at `path`.
    virtual Result<std::string> Readlink(const std::string& path) = 0;
    // `path` with every symbolic link resolved, absolute and clean.
    virtual Result<std::string> RealPath(const std::string& path) = 0;
    // Opens the regular file at `path` for reading (see OpenHostFile).
    virtual Result<FilePtr> OpenRegular(const std::string& path, const FileInfo& seen) = 0;
};

// The file system's HostReader, or null when it offers none.
HostReader* HostReaderOf(FileSystem& fs);

Result<FileInfo> Lstat(FileSystem& fs, const std::string& path);
Result<std::string> Readlink(FileSystem& fs, const std::string& path);
Result<std::string> RealPath(FileSystem& fs, const std::string& path);

// The one way host content is opened. `seen` is the entry's status as the caller found it (a
// walk's); the file must still be that entry. Refused, never opened: anything that is not a
// regular file. Refused after opening: a final symbolic link, an entry that is no longer a
// regular file, or one with another device or inode than `seen` (replaced since).
Result<FilePtr> OpenHostFile(FileSystem& fs, const std::string& path, const FileInfo& seen);

// The error of a source that is not a regular file, or not the one that was seen.
bool IsNotRegularContent(const Error& err);
// The error of a whole-file read past its cap.
bool IsTooLarge(const Error& err);

// Certificate files and state files we parse are small; anything bigger is not one of them.
inline constexpr int64_t kSmallFileCap = int64_t{1} << 20;

// The whole content of the regular file at `path` under the rules of OpenHostFile (its status is
// taken here, a final link not followed), at most `cap` bytes: a larger file is refused with an
// error that IsTooLarge recognises, without reading it.
Result<std::string> ReadHostFile(FileSystem& fs, const std::string& path, int64_t cap = kSmallFileCap);
// The same for an entry whose status the caller already has (a walk's, a followed link's target).
Result<std::string> ReadHostFile(FileSystem& fs, const std::string& path, const FileInfo& seen, int64_t cap);

}  // namespace gvx::world
