/*
 * Splits the Engine's multiplexed log stream into standard output and standard error. Each frame
 * is an 8-byte header (a stream type, three zero bytes and a big-endian payload length) followed
 * by that many payload bytes. `Feed` accepts chunks of any size and carries a partial header or
 * payload over to the next call. `Finish`, after input ends, reports bad headers, truncation,
 * Engine error text and unknown stream types. `StdCopy` drives both over a response body.
 */
#include "world/docker_stdcopy.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace gvx::world {

namespace {
// These are the stream type values. Engine-error payloads are collected for `Finish` rather than
// written to either sink.
constexpr uint8_t kStdin = 0;
constexpr uint8_t kStdout = 1;
constexpr uint8_t kStderr = 2;
constexpr uint8_t kEngineError = 3;
}  // namespace

void StdDemultiplexer::startFrame() {
    // Three zero bytes follow the stream type in every frame; anything else means the stream is
    // not (or no longer) framed, and guessing further would only mix garbage into the logs.
    if (header_[1] != 0 || header_[2] != 0 || header_[3] != 0) {
        broken_ = true;
        headerFill_ = 0;
        return;
    }
    stream_ = header_[0];
    // The length is read as big-endian: header bytes 00 00 01 00 give a 256-byte payload.
    frameSize_ = (uint32_t{header_[4]} << 24) | (uint32_t{header_[5]} << 16) | (uint32_t{header_[6]} << 8) |
                 uint32_t{header_[7]};
    remaining_ = frameSize_;
    // An unknown type's payload is still consumed, which keeps the following frames aligned.
    if (stream_ > kEngineError) ++unknownFrames_;
    headerFill_ = 0;
    // A zero-length frame goes straight back to reading the next header.
    inPayload_ = remaining_ > 0;
}

void StdDemultiplexer::Feed(std::string_view chunk) {
    // Once a header is rejected, all further input is ignored.
    while (!chunk.empty() && !broken_) {
        if (!inPayload_) {
            // A header may span chunks. For example, 3 bytes then 5 bytes complete it on the
            // second call.
            size_t n = std::min(chunk.size(), sizeof header_ - headerFill_);
            std::copy_n(chunk.data(), n, header_ + headerFill_);
            headerFill_ += n;
            chunk.remove_prefix(n);
            if (headerFill_ == sizeof header_) startFrame();
            continue;
        }
        size_t n = std::min<size_t>(chunk.size(), remaining_);
        std::string_view payload = chunk.substr(0, n);
        switch (stream_) {
            case kStdin:  // an attached input echoed back belongs with the output
            case kStdout: stdout_.append(payload); break;
            case kStderr: stderr_.append(payload); break;
            case kEngineError: engineError_.append(payload); break;
            default: break;  // unknown stream: skipped, counted in startFrame
        }
        // The cast cannot lose bits because `n` never exceeds `remaining_`.
        remaining_ -= static_cast<uint32_t>(n);
        chunk.remove_prefix(n);
        if (remaining_ == 0) inPayload_ = false;
    }
}

// Every problem found is reported together, joined by "; ". Received bytes are `frameSize_ -
// remaining_`, so 100 - 40 gives "60 of 100".
Status StdDemultiplexer::Finish() const {
    std::vector<std::string> problems;
    if (broken_) problems.emplace_back("log stream is not in the multiplexed format (invalid frame header)");
    if (headerFill_ > 0) {
        problems.push_back(fmt::format("log stream truncated inside a frame header ({} of 8 bytes)", headerFill_));
    }
    if (inPayload_) {
        problems.push_back(fmt::format("log stream truncated inside a frame ({} of {} payload bytes)",
                                       frameSize_ - remaining_, frameSize_));
    }
    if (!engineError_.empty()) problems.push_back(fmt::format("Docker Engine error in log stream: {}", engineError_));
    if (unknownFrames_ > 0) {
        problems.push_back(fmt::format("log stream had {} frame(s) of an unknown stream type", unknownFrames_));
    }
    if (problems.empty()) return Ok();
    return Error(fmt::format("{}", fmt::join(problems, "; ")));
}

Status StdCopy(std::string& stdoutSink, std::string& stderrSink, BodyReader& body) {
    StdDemultiplexer demux(stdoutSink, stderrSink);
    std::vector<char> buffer(32 * 1024);
    for (;;) {
        auto n = body.Read(buffer.data(), buffer.size());
        // A read error returns at once, and `Finish` is not run.
        if (!n) return n.error();
        if (*n == 0) break;
        demux.Feed(std::string_view(buffer.data(), *n));
    }
    return demux.Finish();
}

}  // namespace gvx::world
