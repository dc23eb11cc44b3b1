// Splitting the Engine's multiplexed log stream: every stream must give the same result however
// it is cut into chunks, frames cut short keep what arrived, and anything odd is reported.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/docker_fake_engine.h"
#include "world/docker_stdcopy.h"

namespace gvx::world {
namespace {

using dockertest::Frame;

// One stream and what it must split into. A non-empty problem must appear in the error text that
// Finish returns.
struct DemuxCase {
    const char* title;
    std::string stream;
    std::string out;
    std::string err;
    std::string problem;  // part of the error text; empty: the stream is clean
};

// Drops dropAtEnd bytes from the end. For example, cut(Frame(1, "hello"), 2) leaves the 8-byte
// header and hel.
std::string cut(std::string s, size_t dropAtEnd) { return s.substr(0, s.size() - dropAtEnd); }

std::vector<DemuxCase> demuxCases() {
    // Frame(2, "abc") is 11 bytes, and its first 8 look like a header. Sent as another frame's
    // payload, it must come out intact.
    const std::string lookalike = Frame(2, "abc");  // payload bytes that look like a header
    // 300 is 0x12C, so the length bytes are 0, 0, 1 and 0x2C. A reader using only the last byte
    // would take 44.
    const std::string long300(300, 'L');            // length needs the second length byte
    return {
        {"empty stream", "", "", "", ""},
        {"interleaved streams keep their order", Frame(1, "o1\n") + Frame(2, "e1\n") + Frame(1, "o2\n"), "o1\no2\n",
         "e1\n", ""},
        {"zero-length frames", Frame(1, "") + Frame(2, "e") + Frame(1, ""), "", "e", ""},
        {"input echo goes with the output", Frame(0, "in") + Frame(1, "out"), "inout", "", ""},
        {"payload is taken by length, not by content", Frame(1, lookalike), lookalike, "", ""},
        {"length beyond one byte is big-endian", Frame(2, long300) + Frame(1, "x"), "x", long300, ""},
        {"payload cut short keeps what arrived", Frame(2, "e") + cut(Frame(1, "hello"), 2), "hel", "e",
         "truncated inside a frame (3 of 5 payload bytes)"},
        {"header cut short", Frame(1, "a") + Frame(2, "zz").substr(0, 5), "a", "",
         "truncated inside a frame header (5 of 8 bytes)"},
        {"unknown stream types are skipped", Frame(7, "junk") + Frame(1, "ok") + Frame(9, ""), "ok", "",
         "2 frame(s) of an unknown stream type"},
        {"an error frame of the Engine is reported", Frame(1, "a") + Frame(3, "log driver failed") + Frame(2, "b"), "a",
         "b", "Docker Engine error in log stream: log driver failed"},
        {"unframed text", "plain output of a terminal\n", "", "", "not in the multiplexed format"},
        {"garbage after good frames", Frame(1, "good") + "xyzxyzxyz", "good", "", "not in the multiplexed format"},
    };
}

// Both sinks plus Finish's status for one way of feeding a stream.
struct Outcome {
    std::string out;
    std::string err;
    Status status;
};

// cuts are increasing offsets into the stream. Each Feed gets the bytes between two cuts, which
// may be empty, and the last Feed takes the rest.
Outcome feedInPieces(const std::string& stream, const std::vector<size_t>& cuts) {
    Outcome o;
    StdDemultiplexer demux(o.out, o.err);
    size_t from = 0;
    for (size_t at : cuts) {
        demux.Feed(std::string_view(stream).substr(from, at - from));
        from = at;
    }
    demux.Feed(std::string_view(stream).substr(from));
    o.status = demux.Finish();
    return o;
}

// out and err are checked even when the stream fails, because a broken stream must keep what
// arrived. The problem text is matched as a substring.
void expectOutcome(const DemuxCase& c, const Outcome& o, const std::string& how) {
    SCOPED_TRACE(std::string(c.title) + ", " + how);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    if (c.problem.empty()) {
        EXPECT_TRUE(o.status.has_value()) << o.status.error().message();
    } else {
        ASSERT_FALSE(o.status.has_value());
        EXPECT_NE(o.status.error().message().find(c.problem), std::string::npos) << o.status.error().message();
    }
}

// Each case is fed whole, then split once at every offset (including 0 and the end, which gives an
// empty piece), then byte by byte, and, for streams under 40 bytes, split at every pair of
// offsets.
TEST(DockerStdDemultiplexer, SameResultForEveryChunking) {
    for (const auto& c : demuxCases()) {
        expectOutcome(c, feedInPieces(c.stream, {}), "whole");
        for (size_t at = 0; at <= c.stream.size(); ++at) {
            expectOutcome(c, feedInPieces(c.stream, {at}), "split at " + std::to_string(at));
        }
        std::vector<size_t> everyByte;
        for (size_t at = 1; at < c.stream.size(); ++at) everyByte.push_back(at);
        expectOutcome(c, feedInPieces(c.stream, everyByte), "byte by byte");
        // The size guard keeps the pairwise loop to small streams. The 317-byte big-endian case
        // skips it.
        for (size_t a = 0; a + 1 < c.stream.size() && c.stream.size() < 40; ++a) {
            for (size_t b = a + 1; b < c.stream.size(); ++b) {
                expectOutcome(c, feedInPieces(c.stream, {a, b}), fmt::format("split at {} and {}", a, b));
            }
        }
    }
}

// A body that hands out a few bytes per read and may fail after its content.
class TrickleBody final : public BodyReader {
public:
    TrickleBody(std::string content, std::optional<Error> failure) : content_(std::move(content)), failure_(failure) {}
    // Each read gives 1 to 5 bytes depending on the offset: one byte at offset 0, two at 1, four
    // at 3 and three at 7. Headers and payloads are therefore split at shifting places.
    Result<size_t> Read(char* buffer, size_t size) override {
        if (offset_ == content_.size()) {
            // Once the content is used up, the set failure is returned on every further read.
            // Without one, the end is reported as 0 bytes.
            if (failure_) return *failure_;
            return size_t{0};
        }
        size_t n = std::min({size, content_.size() - offset_, size_t{1} + offset_ % 5});
        std::copy_n(content_.data() + offset_, n, buffer);
        offset_ += n;
        return n;
    }
    void Close() override {}

private:
    std::string content_;
    std::optional<Error> failure_;
    size_t offset_ = 0;
};

TEST(DockerStdCopy, ReadsTheBodyToItsEnd) {
    // At most 5 bytes per read, one frame takes thousands of reads, so a partly read frame must
    // carry over between reads.
    const std::string big(200 * 1024, 'b');  // several reads' worth in one frame
    TrickleBody body(Frame(1, "out") + Frame(2, big) + Frame(1, "more"), std::nullopt);
    std::string out, err;
    Status s = StdCopy(out, err, body);
    EXPECT_TRUE(s.has_value());
    EXPECT_EQ(out, "outmore");
    EXPECT_EQ(err, big);
}

TEST(DockerStdCopy, ReadFailureKeepsWhatArrived) {
    // The error frame is cut 3 bytes short, so of "partial" only "part" arrives before the read
    // fails.
    TrickleBody body(Frame(1, "kept") + cut(Frame(2, "partial"), 3), Error("context deadline exceeded"));
    std::string out, err;
    Status s = StdCopy(out, err, body);
    ASSERT_FALSE(s.has_value());
    // The read error itself is the result, not a complaint about the frame that was cut short.
    EXPECT_EQ(s.error().message(), "context deadline exceeded");
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(err, "part");
}

TEST(DockerStdCopy, StringBodyAndReadAll) {
    auto body = StringBody(Frame(2, "e") + Frame(1, "o"));
    std::string out, err;
    EXPECT_TRUE(StdCopy(out, err, *body).has_value());
    EXPECT_EQ(out, "o");
    EXPECT_EQ(err, "e");
    std::string rest;
    // StdCopy has read the body to its end, so ReadAll afterwards succeeds with nothing.
    EXPECT_TRUE(ReadAll(*body, rest).has_value());
    EXPECT_EQ(rest, "");  // the body is used up
}

}  // namespace
}  // namespace gvx::world
