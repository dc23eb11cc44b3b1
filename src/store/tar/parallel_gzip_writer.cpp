#include "store/tar/internal/background_gzip_writer.h"

#include <zlib.h>

#include <cstring>

namespace gvx::store::tar::internal {

namespace {
constexpr size_t kOutputBufferSize = 256 * 1024;
// windowBits above 15 asks zlib for the gzip wrapper; without deflateSetHeader its header
// carries no name, comment or time.
constexpr int kGzipWindowBits = 16 + 15;
constexpr int kMemLevel = 8;
}  // namespace

struct BackgroundGzipWriter::Compressor {
    z_stream stream{};
    std::vector<unsigned char> output = std::vector<unsigned char>(kOutputBufferSize);
    ~Compressor() { deflateEnd(&stream); }
};

Result<std::unique_ptr<BackgroundGzipWriter>> BackgroundGzipWriter::Start(world::FilePtr out, size_t chunkSize,
                                                                          size_t queuedChunks) {
    auto compressor = std::make_unique<Compressor>();
    int rc = deflateInit2(&compressor->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                          Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        return Errorf("gzip: could not set up the compressor (zlib error {})", rc);
    }
    return std::unique_ptr<BackgroundGzipWriter>(
        new BackgroundGzipWriter(std::move(out), std::move(compressor), chunkSize, queuedChunks));
}

BackgroundGzipWriter::BackgroundGzipWriter(world::FilePtr out, std::unique_ptr<Compressor> compressor,
                                           size_t chunkSize, size_t queuedChunks)
    : out_(std::move(out)),
      compressor_(std::move(compressor)),
      chunkSize_(chunkSize == 0 ? kDefaultChunkSize : chunkSize),
      queuedChunks_(queuedChunks == 0 ? 1 : queuedChunks) {
    current_.reserve(chunkSize_);
    worker_ = std::thread([this] { run(); });
}

BackgroundGzipWriter::~BackgroundGzipWriter() { (void)Finish(); }

std::optional<Error> BackgroundGzipWriter::FirstError() const {
    std::lock_guard lock(mu_);
    return error_;
}

void BackgroundGzipWriter::fail(Error error) {
    std::lock_guard lock(mu_);
    if (!error_) error_ = std::move(error);
}

Status BackgroundGzipWriter::Write(const char* data, size_t n) {
    {
        std::lock_guard lock(mu_);
        if (error_) return *error_;
        if (finishing_) return Error("gzip: write after close");
    }
    while (n > 0) {
        size_t take = std::min(n, chunkSize_ - current_.size());
        current_.insert(current_.end(), data, data + take);
        data += take;
        n -= take;
        if (current_.size() == chunkSize_) submitCurrent();
    }
    return Ok();
}

void BackgroundGzipWriter::submitCurrent() {
    std::unique_lock lock(mu_);
    queueChanged_.wait(lock, [&] { return queue_.size() < queuedChunks_; });
    queue_.push_back(std::move(current_));
    if (!spare_.empty()) {
        current_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        current_ = std::vector<char>();
        current_.reserve(chunkSize_);
    }
    current_.clear();
    queueChanged_.notify_all();
}

Status BackgroundGzipWriter::Finish() {
    if (!worker_.joinable()) {
        std::lock_guard lock(mu_);
        if (error_) return *error_;
        return Ok();
    }
    if (!current_.empty()) submitCurrent();
    {
        std::lock_guard lock(mu_);
        finishing_ = true;
        queueChanged_.notify_all();
    }
    worker_.join();
    std::lock_guard lock(mu_);
    if (error_) return *error_;
    return Ok();
}

bool BackgroundGzipWriter::writeOut(const char* data, size_t n) {
    while (n > 0) {
        auto written = out_->Write(data, n);
        if (!written) {
            fail(written.error());
            return false;
        }
        if (*written == 0) {
            fail(Error("gzip: short write"));
            return false;
        }
        data += *written;
        n -= *written;
    }
    return true;
}

void BackgroundGzipWriter::run() {
    z_stream& zs = compressor_->stream;
    auto& output = compressor_->output;
    bool healthy = true;

    // Runs deflate over the given input until it is consumed (or the stream ends for
    // Z_FINISH), writing every full output buffer.
    auto compress = [&](const char* data, size_t n, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs.avail_in = static_cast<uInt>(n);
        int rc = Z_OK;
        do {
            zs.next_out = output.data();
            zs.avail_out = static_cast<uInt>(output.size());
            rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) {
                fail(Error("gzip: compressor failed"));
                healthy = false;
                return;
            }
            size_t produced = output.size() - zs.avail_out;
            if (produced > 0 && !writeOut(reinterpret_cast<const char*>(output.data()), produced)) {
                healthy = false;
                return;
            }
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };

    for (;;) {
        std::vector<char> chunk;
        {
            std::unique_lock lock(mu_);
            queueChanged_.wait(lock, [&] { return !queue_.empty() || finishing_; });
            if (queue_.empty()) break;  // finishing and drained
            chunk = std::move(queue_.front());
            queue_.pop_front();
            queueChanged_.notify_all();
        }
        // After the first output failure the rest is dropped: the stream is broken anyway.
        if (healthy) compress(chunk.data(), chunk.size(), Z_NO_FLUSH);
        chunk.clear();
        std::lock_guard lock(mu_);
        if (spare_.size() < queuedChunks_) spare_.push_back(std::move(chunk));
    }
    if (healthy) compress(nullptr, 0, Z_FINISH);
}

}  // namespace gvx::store::tar::internal
