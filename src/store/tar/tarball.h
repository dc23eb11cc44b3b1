#pragma once
// The bundle archive: a gzip-compressed tar file that many collectors add entries to at once.
// One lock is held per addition, so entries never interleave; additions after Close fail
// without touching the closed writers.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "helpers/result.h"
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
    void Finalize(const logging::Logging* logging, world::FileSystem& fs, const std::string& logfilePath,
                  const std::string& tarRelPath);
    // Writes the tar and gzip trailers and closes the file; later calls do nothing.
    void Close();

    // The output file's name as created, and that name made absolute.
    std::string Filename() const;
    std::string Filepath() const;

    struct Impl;
    explicit Tarball(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

using TarballPtr = std::shared_ptr<Tarball>;

// Creates (truncates) the bundle file through `fs` and prints "++ Created tar output: %s".
Result<TarballPtr> createNewTar(world::FileSystem& fs, const std::string& tarballFilePath);

}  // namespace gvx::store::tar
