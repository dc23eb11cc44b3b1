#pragma once
// The bundle archive: a gzip-compressed tar file that many collectors add entries to at once.
// One lock is held per addition, so entries never interleave; additions after Close fail
// without touching the closed writers.
//
// The bundle is written under a temporary name beside its final name and only renamed to the
// final name (never replacing anything there) when it was finished without any write error, so
// a file at the final name is always a complete bundle.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "logging/logging.h"
#include "world/file_system.h"

namespace gvx::store::tar {

class Tarball {
public:
    ~Tarball();
    Tarball(const Tarball&) = delete;
    Tarball& operator=(const Tarball&) = delete;

    // Writes a regular-file entry (mode 0644, owner 0/0, the current time) holding `data`;
    // leading "/" of `filePath` are removed.
    Status AddData(const std::string& filePath, std::string_view data);
    // Writes an entry built from `info` under `relPath` and streams the file's content from `fs`.
    Status AddFile(world::FileSystem& fs, const std::string& filePath, const world::FileInfo& info,
                   const std::string& relPath);
    // Adds the diagnostic log as the last entry (under `tarRelPath`, unchanged) and closes.
    // Returns the bundle's outcome (see Close). When an addition still holds the bundle after
    // the finalize deadline, the bundle is given up: its temporary file is removed and the
    // error names the file that held it.
    Status Finalize(const logging::Logging* logging, world::FileSystem& fs, const std::string& logfilePath,
                    const std::string& tarRelPath);
    // Writes the tar and gzip trailers, flushes and closes the file and, when every write
    // worked, renames it to its final name; otherwise removes it. Later calls do nothing;
    // Outcome tells how it went.
    void Close();
    // The result of Close: an error naming the first failure (write, flush, close or rename),
    // or an error when the bundle is not closed yet or was discarded.
    Status Outcome() const;
    // Gives the bundle up without waiting for additions in progress: removes the temporary file
    // (an addition still writing then writes into a file no one can reach) and makes Close
    // publish nothing. A bundle already published stays.
    void Discard();

    // How long Finalize waits for an addition in progress (by default kFinalizeDeadline).
    void SetFinalizeDeadline(std::chrono::nanoseconds deadline);
    static constexpr std::chrono::seconds kFinalizeDeadline{60};

    // The output file's final name as given, and that name made absolute.
    std::string Filename() const;
    std::string Filepath() const;
    // Where the bundle is written until it is finished.
    std::string TemporaryPath() const;
    // Bytes of the tar stream written so far, before compression; safe to call from any thread
    // at any time, for showing progress.
    uint64_t BytesBundled() const;

    struct Impl;
    explicit Tarball(std::unique_ptr<Impl> impl);

private:
    // Waits up to the finalize deadline until no addition holds the bundle; past it, gives the
    // bundle up and returns an error naming the file being added.
    Status waitForAdditions();

    std::unique_ptr<Impl> impl_;
};

using TarballPtr = std::shared_ptr<Tarball>;

// Creates the bundle through `fs` and prints "++ Created tar output: %s". Fails when anything
// is already at `tarballFilePath`. The file is created afresh (O_EXCL, O_NOFOLLOW, mode 0600)
// under a temporary name in the same folder; `fs` must outlive the bundle's Close.
Result<TarballPtr> createNewTar(world::FileSystem& fs, const std::string& tarballFilePath);

}  // namespace gvx::store::tar
