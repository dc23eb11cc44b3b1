#pragma once
// The bundle's gzip stream, compressed on worker threads: the bytes written are cut into blocks,
// each block is compressed on a worker as a gzip member of its own (RFC 1952 allows a file of
// several members; every reader of .gz files reads them as one stream), and the members are
// written to the file in order. Each member's header carries no name, comment or time.
//
// Memory is fixed when the writer starts: two slots per worker, each one block of input and room
// for its compressed form. The workers run at lowered priority, so that the host's own services
// win the processor when it is scarce.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"
#include "world/file_system.h"

namespace gvx::store::tar::internal {

class ParallelGzipWriter {
public:
    static constexpr size_t kDefaultBlockSize = 1024 * 1024;
    static constexpr int kMaxWorkers = 4;
    // The level of gzip's own default.
    static constexpr int kLevel = 6;
    // Nice value of the workers (never lower than the process's own).
    static constexpr int kWorkerNice = 10;

    struct Options {
        size_t blockSize = kDefaultBlockSize;
        int workers = 0;  // 0: one per processor this process may run on, at most kMaxWorkers
    };

    // Fails only when a compressor cannot be set up.
    static Result<std::unique_ptr<ParallelGzipWriter>> Start(world::FilePtr out, Options options);
    static Result<std::unique_ptr<ParallelGzipWriter>> Start(world::FilePtr out) { return Start(out, Options{}); }
    ~ParallelGzipWriter();
    ParallelGzipWriter(const ParallelGzipWriter&) = delete;
    ParallelGzipWriter& operator=(const ParallelGzipWriter&) = delete;

    // Takes bytes for compression (one caller at a time); waits while every slot is taken.
    // Fails once the output has failed (the first failure is kept and returned from then on)
    // or after Finish.
    Status Write(const char* data, size_t n);
    // Compresses what is left, writes every member out and stops the workers; the output file
    // stays open. Returns the first output failure; later calls return the same.
    Status Finish();
    // The first failure of the output so far.
    std::optional<Error> FirstError() const;

    // Bytes taken by Write so far; read from any thread, for progress.
    uint64_t BytesTaken() const { return taken_.load(std::memory_order_relaxed); }

    int Workers() const { return static_cast<int>(compressors_.size()); }
    // Processors this process may run on (its affinity mask), at least 1.
    static int UsableProcessors();

    struct Compressor;  // one per worker
    struct Slot;

private:
    ParallelGzipWriter(world::FilePtr out, std::vector<std::unique_ptr<Compressor>> compressors, size_t blockSize);
    // Caller's side (Write and Finish).
    void submitFilling();
    // Writes the oldest slot in flight out once it is compressed; without `wait`, false when it
    // is not compressed yet.
    Result<bool> writeOldest(bool wait);
    Status freeFillingSlot();  // makes the slot to fill next free
    void stopWorkers();
    void fail(const Error& error);
    // Worker's side.
    void work(Compressor& compressor);

    world::FilePtr out_;
    std::vector<std::unique_ptr<Compressor>> compressors_;
    const size_t blockSize_;
    std::vector<std::unique_ptr<Slot>> slots_;  // a ring, in the order the blocks are written

    // The caller's own (one caller at a time).
    size_t filling_ = 0;   // slot being filled
    size_t oldest_ = 0;    // oldest slot submitted and not written yet
    size_t inFlight_ = 0;  // slots submitted and not written yet
    size_t submitted_ = 0;
    bool finished_ = false;
    std::atomic<uint64_t> taken_{0};

    mutable std::mutex mu_;
    std::condition_variable jobsChanged_;  // workers wait for a job or the stop
    std::condition_variable slotDone_;     // the caller waits for a compressed slot
    std::deque<size_t> jobs_;              // slots to compress, oldest first
    bool stopping_ = false;
    std::optional<Error> error_;

    std::vector<std::thread> workers_;
};

}  // namespace gvx::store::tar::internal
