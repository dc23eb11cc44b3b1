#include "store/tar/internal/parallel_gzip_writer.h"

#include <libdeflate.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gvx::store::tar::internal {

namespace {

// The fixed member header: no FTEXT, FHCRC, FEXTRA, FNAME or FCOMMENT, no time, no extra
// flags, made on Unix.
constexpr unsigned char kMemberHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
constexpr size_t kTrailerSize = 8;  // CRC-32 and size of the input, both little-endian

void putLittleEndian32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Lowers the calling thread's priority to `nice` unless it is that low already. Best effort:
// compressing at the usual priority is still correct.
void lowerThreadPriority(int nice) {
    const id_t self = static_cast<id_t>(::gettid());
    errno = 0;
    int now = ::getpriority(PRIO_PROCESS, self);
    if (errno != 0 || now >= nice) return;
    (void)::setpriority(PRIO_PROCESS, self, nice);
}

}  // namespace

struct ParallelGzipWriter::Compressor {
    libdeflate_compressor* deflate = nullptr;
    ~Compressor() {
        if (deflate != nullptr) libdeflate_free_compressor(deflate);
    }
};

struct ParallelGzipWriter::Slot {
    enum class State { Free, Queued, Done };
    std::vector<unsigned char> in;   // the block (its size is the bytes taken)
    std::vector<unsigned char> out;  // room for the whole member
    size_t outSize = 0;              // the member's size; 0 when the compressor failed
    State state = State::Free;       // guarded by mu_
};

int ParallelGzipWriter::UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

Result<std::unique_ptr<ParallelGzipWriter>> ParallelGzipWriter::Start(world::FilePtr out, Options options) {
    int workers = options.workers > 0 ? options.workers : std::min(UsableProcessors(), kMaxWorkers);
    std::vector<std::unique_ptr<Compressor>> compressors;
    for (int i = 0; i < workers; ++i) {
        auto c = std::make_unique<Compressor>();
        c->deflate = libdeflate_alloc_compressor(kLevel);
        if (c->deflate == nullptr) return Error("gzip: could not set up the compressor (out of memory)");
        compressors.push_back(std::move(c));
    }
    size_t blockSize = options.blockSize == 0 ? kDefaultBlockSize : options.blockSize;
    return std::unique_ptr<ParallelGzipWriter>(
        new ParallelGzipWriter(std::move(out), std::move(compressors), blockSize));
}

ParallelGzipWriter::ParallelGzipWriter(world::FilePtr out, std::vector<std::unique_ptr<Compressor>> compressors,
                                       size_t blockSize)
    : out_(std::move(out)), compressors_(std::move(compressors)), blockSize_(blockSize) {
    // Every worker busy with one slot while as many wait to be written or are being filled.
    const size_t room = sizeof kMemberHeader +
                        libdeflate_deflate_compress_bound(compressors_.front()->deflate, blockSize_) + kTrailerSize;
    slots_.resize(2 * compressors_.size());
    for (auto& slot : slots_) {
        slot = std::make_unique<Slot>();
        slot->in.reserve(blockSize_);
        slot->out.resize(room);
    }
    for (auto& c : compressors_) {
        Compressor* compressor = c.get();
        workers_.emplace_back([this, compressor] { work(*compressor); });
    }
}

ParallelGzipWriter::~ParallelGzipWriter() { (void)Finish(); }

std::optional<Error> ParallelGzipWriter::FirstError() const {
    std::lock_guard lock(mu_);
    return error_;
}

void ParallelGzipWriter::fail(const Error& error) {
    std::lock_guard lock(mu_);
    if (!error_) error_ = error;
}

Status ParallelGzipWriter::Write(const char* data, size_t n) {
    if (auto failure = FirstError()) return *failure;
    if (finished_) return Error("gzip: write after close");
    taken_.fetch_add(n, std::memory_order_relaxed);
    while (n > 0) {
        auto& in = slots_[filling_]->in;
        size_t take = std::min(n, blockSize_ - in.size());
        in.insert(in.end(), data, data + take);
        data += take;
        n -= take;
        if (in.size() == blockSize_) {
            submitFilling();
            if (Status st = freeFillingSlot(); !st) return st;
        }
    }
    return Ok();
}

void ParallelGzipWriter::submitFilling() {
    {
        std::lock_guard lock(mu_);
        slots_[filling_]->state = Slot::State::Queued;
        jobs_.push_back(filling_);
    }
    jobsChanged_.notify_one();
    filling_ = (filling_ + 1) % slots_.size();
    ++inFlight_;
    ++submitted_;
}

Status ParallelGzipWriter::freeFillingSlot() {
    // With every slot in flight, the one to fill next is the oldest: it must be written first.
    if (inFlight_ == slots_.size()) {
        if (auto written = writeOldest(/*wait=*/true); !written) return written.error();
    }
    // Members already compressed go out now, so the file grows while the run goes on.
    while (inFlight_ > 0) {
        auto written = writeOldest(/*wait=*/false);
        if (!written) return written.error();
        if (!*written) break;
    }
    return Ok();
}

Result<bool> ParallelGzipWriter::writeOldest(bool wait) {
    Slot& slot = *slots_[oldest_];
    {
        std::unique_lock lock(mu_);
        if (wait) {
            slotDone_.wait(lock, [&] { return slot.state == Slot::State::Done; });
        } else if (slot.state != Slot::State::Done) {
            return false;
        }
        if (error_) return *error_;
    }
    if (slot.outSize == 0) {
        fail(Error("gzip: compressor failed"));
        return *FirstError();
    }
    const char* data = reinterpret_cast<const char*>(slot.out.data());
    size_t n = slot.outSize;
    while (n > 0) {
        auto written = out_->Write(data, n);
        if (!written) {
            fail(written.error());
            return *FirstError();
        }
        if (*written == 0) {
            fail(Error("gzip: short write"));
            return *FirstError();
        }
        data += *written;
        n -= *written;
    }
    slot.in.clear();
    {
        std::lock_guard lock(mu_);
        slot.state = Slot::State::Free;
    }
    oldest_ = (oldest_ + 1) % slots_.size();
    --inFlight_;
    return true;
}

Status ParallelGzipWriter::Finish() {
    if (!finished_) {
        finished_ = true;
        Status st = Ok();
        if (auto failure = FirstError()) st = *failure;
        // An empty stream is still one member, so that every reader sees a gzip file.
        if (st && (!slots_[filling_]->in.empty() || submitted_ == 0)) submitFilling();
        while (st && inFlight_ > 0) {
            if (auto written = writeOldest(/*wait=*/true); !written) st = written.error();
        }
        stopWorkers();
    }
    if (auto failure = FirstError()) return *failure;
    return Ok();
}

void ParallelGzipWriter::stopWorkers() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        // After a failure what is still queued is dropped: the stream is broken anyway.
        jobs_.clear();
    }
    jobsChanged_.notify_all();
    for (auto& t : workers_) {
        if (t.joinable()) t.join();
    }
}

void ParallelGzipWriter::work(Compressor& compressor) {
    lowerThreadPriority(kWorkerNice);
    for (;;) {
        size_t index;
        {
            std::unique_lock lock(mu_);
            jobsChanged_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty()) return;
            index = jobs_.front();
            jobs_.pop_front();
        }
        Slot& slot = *slots_[index];
        unsigned char* out = slot.out.data();
        std::memcpy(out, kMemberHeader, sizeof kMemberHeader);
        size_t room = slot.out.size() - sizeof kMemberHeader - kTrailerSize;
        size_t deflated = libdeflate_deflate_compress(compressor.deflate, slot.in.data(), slot.in.size(),
                                                      out + sizeof kMemberHeader, room);
        if (deflated == 0) {
            slot.outSize = 0;
        } else {
            unsigned char* trailer = out + sizeof kMemberHeader + deflated;
            putLittleEndian32(trailer, libdeflate_crc32(0, slot.in.data(), slot.in.size()));
            putLittleEndian32(trailer + 4, static_cast<uint32_t>(slot.in.size()));
            slot.outSize = sizeof kMemberHeader + deflated + kTrailerSize;
        }
        {
            std::lock_guard lock(mu_);
            slot.state = Slot::State::Done;
        }
        slotDone_.notify_all();
    }
}

}  // namespace gvx::store::tar::internal
