#pragma once
// Properties of the Docker log demultiplexer on any bytes, checked by its fuzz target and by the
// replay of kept inputs. Empty when they hold, else the first one broken.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "world/docker_stdcopy.h"

namespace gvx::world::invariants {

struct Demultiplexed {
    std::string out, err, verdict;
    bool broken = false;
};

inline Demultiplexed demultiplex(std::string_view stream, size_t chunkSize) {
    Demultiplexed d;
    StdDemultiplexer demux(d.out, d.err);
    for (size_t at = 0; at < stream.size(); at += chunkSize) demux.Feed(stream.substr(at, chunkSize));
    Status finished = demux.Finish();
    d.verdict = finished ? "" : finished.error().message();
    d.broken = demux.Broken();
    return d;
}

// The split does not depend on how the stream is cut into chunks; no byte appears in the sinks
// that was not a payload byte, so together they are never longer than the stream less one
// header; a stream of whole, well-formed output and error frames ends without a complaint.
inline std::string checkDemultiplexer(std::string_view stream) {
    Demultiplexed whole = demultiplex(stream, stream.empty() ? 1 : stream.size());
    size_t cut = stream.empty() ? 1 : 1 + static_cast<unsigned char>(stream[0]) % 13;
    for (size_t chunk : {size_t{1}, cut}) {
        Demultiplexed pieces = demultiplex(stream, chunk);
        if (pieces.out != whole.out || pieces.err != whole.err || pieces.verdict != whole.verdict ||
            pieces.broken != whole.broken) {
            return "chunks of " + std::to_string(chunk) + " bytes split differently: " + pieces.verdict + " / " +
                   whole.verdict;
        }
    }
    if (!whole.out.empty() || !whole.err.empty()) {
        if (whole.out.size() + whole.err.size() + 8 > stream.size()) return "more payload than the stream holds";
    }
    // Re-frame what came out as one output and one error frame: that stream is clean.
    std::string reframed;
    using Frame = std::pair<char, const std::string*>;
    for (const auto& [type, payloadPtr] : {Frame{1, &whole.out}, Frame{2, &whole.err}}) {
        const std::string& payload = *payloadPtr;
        if (payload.empty()) continue;
        uint32_t n = static_cast<uint32_t>(payload.size());
        reframed += std::string{type,
                                0,
                                0,
                                0,
                                static_cast<char>(n >> 24),
                                static_cast<char>(n >> 16),
                                static_cast<char>(n >> 8),
                                static_cast<char>(n)};
        reframed += payload;
    }
    Demultiplexed clean = demultiplex(reframed, 4096);
    if (!clean.verdict.empty()) return "a clean stream is refused: " + clean.verdict;
    if (clean.out != whole.out || clean.err != whole.err) return "a clean stream splits differently";
    return "";
}

}  // namespace gvx::world::invariants
