/*
 * Checks DeploymentRedactorKeepingOrder, which rewrites one JSON answer as compact text in its
 * original member order and replaces strings under signing members with "<REDACTED>". The
 * parameterized cases pair raw input with the exact output. Further tests cover inputs that must
 * be rejected, very deep nesting, and writeShortestDouble, whose shortest form must read back as
 * the same double.
 */
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "collectors/gvxapi/redact.h"
#include "collectors/gvxapi/redact_json_writer.h"

namespace gvx::collectors::gvxapi {
namespace {

// One case: the answer text given to redact and the exact text it must produce. The name also
// becomes the test's suffix, so it must be unique and a valid identifier.
struct StreamCase {
    std::string name;
    std::string input;
    std::string expected;
};

class OrderKeepingRedaction : public ::testing::TestWithParam<StreamCase> {};

TEST_P(OrderKeepingRedaction, WritesTheRedactedAnswerCompactly) {
    const StreamCase& c = GetParam();
    // redact returns either the rewritten text or an error. The error's message is printed when
    // the assertion fails.
    auto out = DeploymentRedactorKeepingOrder{}.redact(c.input);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, c.expected);
}

// The closing lambda names each instantiated test after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Answers, OrderKeepingRedaction,
    ::testing::Values(
        StreamCase{"KeepsOrderAndRepeatedMembers", R"( { "b" : 1 , "a" : [ true , false , null ] , "b" : 3 } )",
                   R"({"b":1,"a":[true,false,null],"b":3})"},
        StreamCase{"RedactsSigningStrings", R"({"signing_key":"PRIVATE","other":"v","signing_certificate":"PEM"})",
                   R"({"signing_key":"<REDACTED>","other":"v","signing_certificate":"<REDACTED>"})"},
        StreamCase{"NumberUnderSigningKeyKept", R"({"signing_key":123.50,"x":null})",
                   R"({"signing_key":123.5,"x":null})"},
        StreamCase{"NestedSensitiveMember", R"([{"a":{"signing_key":"k"}},"signing_key",{"b":"signing_key"}])",
                   R"([{"a":{"signing_key":"<REDACTED>"}},"signing_key",{"b":"signing_key"}])"},
        // Every string inside a sensitive member's object or list is redacted; names stay.
        StreamCase{
            "StringsAtAnyDepthUnderSensitiveMember",
            R"({"signing_certificate":{"pem":"abc","n":1,"l":["x",[{"y":"z"}],true]},"after":"kept"})",
            R"({"signing_certificate":{"pem":"<REDACTED>","n":1,"l":["<REDACTED>",[{"y":"<REDACTED>"}],true]},"after":"kept"})"},
        StreamCase{"NameMatchesExactly", R"({"Signing_Key":"a","signing_keys":"b"})",
                   R"({"Signing_Key":"a","signing_keys":"b"})"},
        StreamCase{"EscapesHtmlInNamesAndStrings", R"({"<a>":"x&y","q":"\"\\\n"})",
                   R"({"\u003ca\u003e":"x\u0026y","q":"\"\\\n"})"},
        StreamCase{"UnicodeEscapesDecoded", R"(["\u00e9\ud83d\ude00","\ud800","\udc00x","\u0001\u001f","\/"])",
                   "[\"\xC3\xA9\xF0\x9F\x98\x80\",\"\xEF\xBF\xBD\",\"\xEF\xBF\xBDx\",\"\\u0001\\u001f\",\"/\"]"},
        StreamCase{"BrokenUtf8Replaced",
                   "[\"a\xff"
                   "b\xC3\",\"\xED\xA0\x80\",\"\xE2\x82\xAC\"]",
                   "[\"a\xEF\xBF\xBD"
                   "b\xEF\xBF\xBD\",\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",\"\xE2\x82\xAC\"]"},
        StreamCase{"NumberForms",
                   "[1.0,-0.0,1e21,1e20,0.000001,1e-7,12.50,1E2,-1.5e-300,9007199254740993,"
                   "123456789012345678901234567890,1e400,-1e-400,100000000000000000000000]",
                   "[1,-0,1e+21,100000000000000000000,0.000001,1e-7,12.5,100,-1.5e-300,9007199254740993,"
                   "123456789012345678901234567890,1e400,-1e-400,1e+23]"},
        StreamCase{"EmptyAnswer", "", ""}, StreamCase{"BlankAnswer", " \r\n\t", ""},
        StreamCase{"ScalarAnswer", " \"<x>\" ", R"("\u003cx\u003e")"},
        StreamCase{"OnlyFirstValueRead", R"({"a":1} {"signing_key":"b"} garbage)", R"({"a":1})"},
        StreamCase{"EmptyContainers", R"({"a":{},"b":[],"c":[{}]})", R"({"a":{},"b":[],"c":[{}]})"}),
    [](const auto& info) { return info.param.name; });

// Each input is malformed or stops early: an unclosed container, a missing colon or comma, a
// trailing comma, a leading zero, a bare sign or dot, a raw control byte, a bad escape, a
// non-string key, NaN, or single quotes. Every one must give an error rather than partial output.
TEST(OrderKeepingRedaction, FailsOnMalformedOrTruncatedAnswers) {
    for (std::string input : {"[1,2",        R"({"a":)",
                              R"({"a":1)",   R"({"a"})",
                              R"({"a" 1})",  "[1,]",
                              R"({"a":1,})", "{,}",
                              "]",           "}",
                              "tru",         "nul",
                              "[truex]",     R"("abc)",
                              "[01]",        "[-]",
                              "[1.]",        "[1e]",
                              "[.5]",        "[+1]",
                              "[\"a\x01\"]", R"(["\q"])",
                              R"(["\u12"])", R"(["\u12g4"])",
                              "[1 2]",       R"({"a":1 "b":2})",
                              R"({1:2})",    "[NaN]",
                              "['a']"}) {
        EXPECT_FALSE(DeploymentRedactorKeepingOrder{}.redact(input)) << input;
    }
}

TEST(OrderKeepingRedaction, DeepNestingDoesNotExhaustTheStack) {
    // The input has 100000 open arrays around one sensitive member. The result must still be a
    // success and keep every bracket.
    constexpr int kDepth = 100000;
    std::string text(kDepth, '[');
    text += R"({"signing_key":"k"})";
    text.append(kDepth, ']');
    auto out = DeploymentRedactorKeepingOrder{}.redact(text);
    ASSERT_TRUE(out) << out.error().message();
    std::string expected = text;
    // The first quoted k in the text is the member's value, because the member name is the longer
    // signing_key. The 3 covers the k and its two quotes.
    expected.replace(expected.find("\"k\""), 3, "\"<REDACTED>\"");
    EXPECT_EQ(*out, expected);

    // Removing the last closing bracket leaves one array unclosed at the end of the input.
    text.pop_back();  // truncated: an error, not a crash
    EXPECT_FALSE(DeploymentRedactorKeepingOrder{}.redact(text));
}

// from_chars must consume every character and give back the identical double. The pairs 1e-6 and
// 9.999999999999999e-7, and 9.999999999999999e20 and 1e21, sit on either side of the two points
// where plain digits switch to exponent form.
TEST(ShortestDouble, ReadsBackToTheSameValue) {
    for (double v : {0.1, 1.0 / 3, 5e-324, 1.7976931348623157e308, 123456789.125, 1e-6, 9.999999999999999e-7, 1e21,
                     9.999999999999999e20, -2.5}) {
        std::string out;
        writeShortestDouble(out, v);
        double back = 0;
        auto r = std::from_chars(out.data(), out.data() + out.size(), back);
        EXPECT_TRUE(r.ec == std::errc() && r.ptr == out.data() + out.size()) << out;
        EXPECT_EQ(back, v) << out;
        bool exponent = out.find('e') != std::string::npos;
        // Exponent form is expected exactly when the magnitude is below 1e-6 or at least 1e21. For
        // example, 1e-6 must come out without an e, while 1e21 must come out with one.
        EXPECT_EQ(exponent, std::abs(v) < 1e-6 || std::abs(v) >= 1e21) << out;
    }
}

}  // namespace
}  // namespace gvx::collectors::gvxapi
