/*
 * Compresses bytes with zlib into a gzip stream and writes each compressed piece straight to the
 * host file through a 256 KiB output buffer. Write hands its input to pump, which runs deflate
 * until that input is used up. Close finishes the stream once, writing the trailer.
 */
#include "collectors/gvxmetrics/gzip_file_writer.h"

namespace gvx::collectors::gvxmetrics {

namespace {
constexpr size_t kChunk = 256 * 1024;
}

GzipFileWriter::GzipFileWriter(world::FilePtr file, int level) : file_(std::move(file)), out_(kChunk, '\0') {
    // A window size of 15 + 16 makes zlib write a gzip header and trailer instead of the zlib
    // wrapper. If set-up fails, ready_ stays false and every Write and Close returns an error.
    ready_ = deflateInit2(&zs_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipFileWriter::~GzipFileWriter() {
    if (ready_) deflateEnd(&zs_);
}

Status GzipFileWriter::pump(int flush) {
    while (true) {
        zs_.next_out = reinterpret_cast<Bytef*>(out_.data());
        zs_.avail_out = static_cast<uInt>(out_.size());
        const int rc = deflate(&zs_, flush);
        if (rc == Z_STREAM_ERROR) return Error("gzip: compression failed");
        const size_t n = out_.size() - zs_.avail_out;
        size_t done = 0;
        while (done < n) {
            auto w = file_->Write(out_.data() + done, n - done);
            if (!w) return w.error();
            if (*w == 0) return Error("short write");
            done += *w;
        }
        // Z_FINISH loops until deflate reports the end of the stream. Otherwise a pass ends once
        // all input is consumed and deflate left room in out_; a completely filled buffer may mean
        // more output is pending, so the loop runs again.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0)) return Ok();
    }
}

Status GzipFileWriter::Write(std::string_view data) {
    if (!ready_) return Error("gzip: compressor not initialised");
    if (closed_) return Error("gzip: write after close");
    while (!data.empty()) {
        // zlib counts in uInt; feed very large pieces in parts.
        const size_t n = std::min<size_t>(data.size(), 1u << 30);
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        zs_.avail_in = static_cast<uInt>(n);
        if (auto st = pump(Z_NO_FLUSH); !st) return st;
        data.remove_prefix(n);
    }
    return Ok();
}

Status GzipFileWriter::Close() {
    if (!ready_) return Error("gzip: compressor not initialised");
    if (closed_) return Ok();
    closed_ = true;
    zs_.next_in = nullptr;
    zs_.avail_in = 0;
    return pump(Z_FINISH);
}

}  // namespace gvx::collectors::gvxmetrics
