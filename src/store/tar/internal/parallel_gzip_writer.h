#pragma once
// A gzip stream (RFC 1952, default level, no name, comment or time in its header) written to a
// file by a worker thread: the writer fills fixed-size chunks and hands them over through a
// bounded queue, so framing and reading the sources overlap with compression while memory use
// stays constant.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "helpers/result.h"
#include "world/file_system.h"

namespace gvx::store::tar::internal {

class BackgroundGzipWriter {
public:
    static constexpr size_t kDefaultChunkSize = 512 * 1024;
    static constexpr size_t kDefaultQueuedChunks = 4;

    // Fails only when the compressor cannot be set up.
    static Result<std::unique_ptr<BackgroundGzipWriter>> Start(world::FilePtr out,
                                                               size_t chunkSize = kDefaultChunkSize,
                                                               size_t queuedChunks = kDefaultQueuedChunks);
    ~BackgroundGzipWriter();
    BackgroundGzipWriter(const BackgroundGzipWriter&) = delete;
    BackgroundGzipWriter& operator=(const BackgroundGzipWriter&) = delete;

    // Queues bytes for compression; waits while the queue is full. Fails once the output has
    // failed (the first failure is kept and returned from then on) or after Finish.
    Status Write(const char* data, size_t n);
    // Compresses what is queued, writes the gzip trailer and stops the worker; the output file
    // stays open. Returns the first output failure; later calls return the same.
    Status Finish();
    // The first failure of the output so far.
    std::optional<Error> FirstError() const;

    struct Compressor;  // zlib state, owned by the worker

private:
    BackgroundGzipWriter(world::FilePtr out, std::unique_ptr<Compressor> compressor, size_t chunkSize,
                         size_t queuedChunks);
    void submitCurrent();  // caller holds no lock
    void run();
    bool writeOut(const char* data, size_t n);  // worker only; false once the output failed
    void fail(Error error);

    world::FilePtr out_;
    std::unique_ptr<Compressor> compressor_;
    const size_t chunkSize_;
    const size_t queuedChunks_;

    std::vector<char> current_;  // being filled by Write (the caller serialises writes)

    mutable std::mutex mu_;
    std::condition_variable queueChanged_;
    std::deque<std::vector<char>> queue_;
    std::vector<std::vector<char>> spare_;  // emptied chunks, reused to avoid reallocation
    bool finishing_ = false;
    std::optional<Error> error_;

    std::thread worker_;
};

}  // namespace gvx::store::tar::internal
