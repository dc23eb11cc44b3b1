/*
 * Tests the resume-file records: partKey, encodeUploadedParts and decodeUploadedParts. Encoding
 * must give one JSON object whose keys are in byte order and whose members are in a fixed order.
 * Decoding must read back what encoding wrote, tolerate missing or extra members, and reject
 * anything that is not an object of record objects.
 */
#include "uploader/part.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace gvx::uploader {
namespace {

using ::testing::StartsWith;

// Parts 1 and 7 that share upload ID, file digest and part digest get one key, "up-fd-pd".
TEST(PartTest, KeyLeavesOutThePartNumber) {
    Part a{"up", "fd", 1, "pd"};
    Part b{"up", "fd", 7, "pd"};
    EXPECT_EQ(partKey(a), "up-fd-pd");
    EXPECT_EQ(partKey(a), partKey(b));
}

TEST(PartTest, EncodingListsKeysInByteOrderWithMembersInFixedOrder) {
    PartMap parts;
    for (const auto& p : {Part{"b", "f", 2, "d2"}, Part{"B", "f", 1, "d1"}, Part{"\xc3\xa9", "f", 3, "d<3>"}}) {
        parts[partKey(p)] = p;
    }
    auto text = encodeUploadedParts(parts);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"B-f-d1":{"UploadID":"B","FileDigest":"f","PartNr":1,"Digest":"d1"},)"
                     R"("b-f-d2":{"UploadID":"b","FileDigest":"f","PartNr":2,"Digest":"d2"},)"
                     "\"\xc3\xa9-f-d\\u003c3\\u003e\":{\"UploadID\":\"\xc3\xa9\",\"FileDigest\":\"f\",\"PartNr\":3,"
                     "\"Digest\":\"d\\u003c3\\u003e\"}}");

    auto decoded = decodeUploadedParts(*text);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, parts);
}

TEST(PartTest, EmptyRecordsEncodeAsAnEmptyObject) {
    auto text = encodeUploadedParts({});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{}");
}

TEST(PartTest, DecodingAcceptsMissingAndExtraMembers) {
    auto parts = decodeUploadedParts(R"({"k":{"PartNr":4,"Extra":true},"n":null})");
    ASSERT_TRUE(parts) << parts.error().message();
    ASSERT_EQ(parts->size(), 1u);
    // Absent members decode to empty strings and zero, "Extra" is ignored, and the null record "n"
    // is dropped.
    EXPECT_EQ(parts->at("k"), (Part{"", "", 4, ""}));
    // A document that is just null decodes as no records.
    auto none = decodeUploadedParts("null");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(PartTest, DecodingRejectsWhatIsNotARecordObject) {
    struct Case {
        std::string text;
        std::string error;
    };
    // 1.5 is not an integer, and 18446744073709551615 (2^64-1) is above the largest signed 64-bit
    // value, so both get the same rejection.
    const Case cases[] = {
        {"", "[json.exception.parse_error"},
        {"{\"k\":", "[json.exception.parse_error"},
        {"[]", "the content is not a JSON object"},
        {R"({"k":[1]})", "record \"k\" is not a JSON object"},
        {R"({"k":{"UploadID":5}})", "record \"k\": member \"UploadID\" is not a string"},
        {R"({"k":{"PartNr":1.5}})", "record \"k\": member \"PartNr\" is not a 64-bit integer"},
        {R"({"k":{"PartNr":18446744073709551615}})", "record \"k\": member \"PartNr\" is not a 64-bit integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parts = decodeUploadedParts(c.text);
        ASSERT_FALSE(parts);
        // Only the start of each message is compared, so the text after it may vary.
        EXPECT_THAT(parts.error().message(), StartsWith(c.error));
    }
}

}  // namespace
}  // namespace gvx::uploader
