/*
 * Tests computeDigest and computeFileDigest, which give SHA-256 hex digests of a Reader and of an
 * upload file. TextReader feeds text in pieces of a chosen size, showing that the digest does not
 * depend on how the reads are split. The tests also check that the progress bar ends at the byte
 * count read, that read failures come back wrapped, and that a FileSection hashes only its own
 * byte range.
 */
#include "uploader/digest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "uploader/support/workspace.h"

namespace gvx::uploader {
namespace {

using ::testing::StartsWith;

// Serves a text in pieces of at most `piece` bytes, then fails if `failAfter` is set.
class TextReader : public Reader {
public:
    // piece caps each read below the buffer size, forcing many short reads. failAfter makes the
    // read after the last byte fail instead of reporting the end.
    TextReader(std::string text, size_t piece, bool failAfter = false)
        : text_(std::move(text)), piece_(piece), failAfter_(failAfter) {}
    Result<size_t> Read(std::span<char> buffer) override {
        if (pos_ == text_.size()) {
            if (failAfter_) return Error("read f: Input/output error");
            return size_t{0};
        }
        // Takes the smallest of piece, buffer room and bytes left. With piece 7 and "abc" the
        // first read returns 3 and the next returns 0, the end.
        size_t n = std::min({piece_, buffer.size(), text_.size() - pos_});
        std::copy_n(text_.data() + pos_, n, buffer.data());
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    size_t piece_;
    bool failAfter_;
    size_t pos_ = 0;
};

TEST(DigestTest, KnownDigestsWhateverThePieces) {
    struct Case {
        std::string text;
        std::string digest;
    };
    // Well-known SHA-256 test vectors: the empty string, "abc" and a million 'a' bytes.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // One piece size of 1 MiB, larger than any text here, and one of 7 bytes, which does not
        // divide the million-byte text evenly.
        for (size_t piece : {size_t{1} << 20, size_t{7}}) {
            SCOPED_TRACE(c.text.size());
            TextReader reader(c.text, piece);
            ProgressBar bar("", static_cast<int64_t>(c.text.size()));
            auto digest = computeDigest(reader, &bar);
            ASSERT_TRUE(digest) << digest.error().message();
            EXPECT_EQ(*digest, c.digest);
            EXPECT_EQ(bar.Current(), static_cast<int64_t>(c.text.size()));
        }
    }
}

TEST(DigestTest, ReadErrorIsWrapped) {
    // With pieces of 2, "abc" is read as "ab" and then "c", and the third read fails.
    TextReader reader("abc", 2, true);
    auto digest = computeDigest(reader, nullptr);
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error().message(), "Failed to compute digest: read f: Input/output error");
}

TEST(DigestTest, FileDigestStartsFromTheBeginningAndSectionsCoverTheirRangeOnly) {
    testing::Workspace ws;
    ws.Write("f", "abcdef");
    auto file = UploadFile::Open(ws.Path("f"));
    ASSERT_TRUE(file);
    char buffer[3];
    ASSERT_TRUE((*file)->Read(buffer));  // the cursor moves on; the whole-file digest must not care

    auto whole = computeFileDigest(**file, nullptr);
    ASSERT_TRUE(whole);
    Sha256 expected;
    expected.Update("abcdef");
    EXPECT_EQ(*whole, expected.HexDigest());

    // Offset 2 and length 3 of "abcdef" cover "cde".
    FileSection middle(*file, 2, 3);
    auto part = computeDigest(middle, nullptr);
    ASSERT_TRUE(part);
    Sha256 cde;
    cde.Update("cde");
    EXPECT_EQ(*part, cde.HexDigest());

    // A file that ends before the section does is an error, not a short part.
    FileSection beyond(*file, 4, 5);
    // Offset 4 plus length 5 would reach byte 9, but the file holds only 6 bytes.
    auto cut = computeDigest(beyond, nullptr);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message(), "Failed to compute digest: unexpected EOF");
}

}  // namespace
}  // namespace gvx::uploader
