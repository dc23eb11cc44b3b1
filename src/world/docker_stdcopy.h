#pragma once
// Splitting the Docker Engine's multiplexed log stream into standard output and standard error.
//
// The stream is a sequence of frames: an 8-byte header (stream type: 0 standard input, 1 standard
// output, 2 standard error, 3 an error of the Engine; three zero bytes; payload length as a
// 32-bit big-endian number) followed by the payload.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "world/docker_client.h"

namespace gvx::world {

// Fed in chunks of any size; payload bytes reach the sinks as soon as they arrive, so a frame cut
// short keeps what came of it.
class StdDemultiplexer {
public:
    StdDemultiplexer(std::string& stdoutSink, std::string& stderrSink) : stdout_(stdoutSink), stderr_(stderrSink) {}

    void Feed(std::string_view chunk);
    // Call at the end of the stream: an error when it ended inside a frame, when the Engine sent
    // an error frame, or when the stream was not in the multiplexed format. Frames of unknown
    // stream types are skipped and reported here as well.
    Status Finish() const;

    // True once a header that cannot start a frame was seen; the rest of the stream is ignored.
    bool Broken() const { return broken_; }
    uint64_t UnknownFrames() const { return unknownFrames_; }

private:
    void startFrame();

    std::string& stdout_;
    std::string& stderr_;
    unsigned char header_[8] = {};
    size_t headerFill_ = 0;
    uint8_t stream_ = 0;
    uint32_t remaining_ = 0;  // payload bytes of the current frame still to come
    uint32_t frameSize_ = 0;
    bool inPayload_ = false;
    bool broken_ = false;
    uint64_t unknownFrames_ = 0;
    std::string engineError_;  // payload of error frames
};

// Reads `body` to its end and splits it. Returns the read error if the body failed, otherwise
// the demultiplexer's verdict; either way the sinks keep everything received until then.
Status StdCopy(std::string& stdoutSink, std::string& stderrSink, BodyReader& body);

}  // namespace gvx::world
