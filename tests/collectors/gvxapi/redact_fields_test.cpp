/*
 * Tests the redaction helpers directly. The env cases feed one element to
 * redactCredentialFromEnvVariables and check its rewrite and any printed warning. The document
 * cases run removeSensitiveInformation on whole answers and compare the exact text, which is
 * sorted, two-space indented JSON ending in a line feed. Further tests pin the split helpers, the
 * inputs that must be refused and their messages, and that parsing, redacting and dumping cope
 * with 100000 levels of nesting.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collectors/gvxapi/redact.h"
#include "collectors/gvxapi/redact_json_document.h"
#include "collectors/gvxapi/redact_json_writer.h"

namespace gvx::collectors::gvxapi {
namespace {

// Printed to stdout, not returned, when a list variable's value is not a JSON list of objects; the
// element then becomes NAME=[].
constexpr std::string_view kWarning = "Warning: expected string is not a list of json objects\n";

struct EnvCase {
    std::string name;
    std::string input;
    std::string expected;
    bool warns = false;
};

class EnvVariableRedaction : public ::testing::TestWithParam<EnvCase> {};

// A second element follows each case, so the test also proves that only the matching element is
// rewritten.
TEST_P(EnvVariableRedaction, RewritesTheElementByItsVariableName) {
    const EnvCase& c = GetParam();
    nlohmann::json list = nlohmann::json::array({c.input, "HOME=/root"});
    ::testing::internal::CaptureStdout();
    Status status = redactCredentialFromEnvVariables(list, kRedactedMarker);
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(list[0], c.expected);
    EXPECT_EQ(list[1], "HOME=/root");
    // The stdout comparison is exact, so an unexpected warning fails the test just as a missing
    // one does.
    EXPECT_EQ(printed, c.warns ? std::string(kWarning) : std::string());
}

// ACL variables keep everything up to the first colon and become the bare marker without one,
// losing the name too. The token keeps NAME= followed by the marker. List variables are trimmed,
// parsed, redacted inside identity or id, and rewritten compact with sorted keys and HTML
// characters escaped, so 31.0 becomes 31. Names match exactly, so lower case or a longer name is
// left untouched.
INSTANTIATE_TEST_SUITE_P(
    Rules, EnvVariableRedaction,
    ::testing::Values(
        EnvCase{"AclKeepsUserUpToFirstColon", "TORVE_ZK_READWRITE=zkuser:pass:word",
                "TORVE_ZK_READWRITE=zkuser:REDACTED"},
        EnvCase{"AclSharedZk", "TORVE_ALLOCATORS_SHARED_ZK=admin:s3cret", "TORVE_ALLOCATORS_SHARED_ZK=admin:REDACTED"},
        EnvCase{"AclWithoutColonBecomesBareMarker", "TORVE_ALLOCATORS_SHARED_ZK_ENCODED=YWRtaW46czNjcmV0", "REDACTED"},
        EnvCase{"AclWithoutValue", "TORVE_ZK_READWRITE", "REDACTED"},
        EnvCase{"TokenKeepsName", "NORVANE_APM_SECRET_TOKEN=abc=def:ghi", "NORVANE_APM_SECRET_TOKEN=REDACTED"},
        EnvCase{"TokenWithEmptyValue", "NORVANE_APM_SECRET_TOKEN=", "NORVANE_APM_SECRET_TOKEN=REDACTED"},
        EnvCase{"TokenWithoutEquals", "NORVANE_APM_SECRET_TOKEN", "REDACTED"},
        EnvCase{"AuthListSortedCompact", R"(TORVE_RUNNER_ZK_AUTH_JSON=[{"scheme":"digest","identity":"runner:pw:x"}])",
                R"(TORVE_RUNNER_ZK_AUTH_JSON=[{"identity":"runner:REDACTED","scheme":"digest"}])"},
        EnvCase{"AclListTrimsAndKeepsOtherMembers",
                "TORVE_RUNNER_ZK_ACL_JSON= \n[ {\"perms\": 31.0, \"id\": \"u:p\"}, {\"id\": \"world\"} ]\t",
                R"(TORVE_RUNNER_ZK_ACL_JSON=[{"id":"u:REDACTED","perms":31},{"id":"REDACTED"}])"},
        EnvCase{"ListEscapesHtmlCharacters", R"(TORVE_RUNNER_ZK_AUTH_JSON=[{"identity":"a<b>&:c"}])",
                R"(TORVE_RUNNER_ZK_AUTH_JSON=[{"identity":"a\u003cb\u003e\u0026:REDACTED"}])"},
        EnvCase{"EmptyList", "TORVE_RUNNER_ZK_AUTH_JSON=[]", "TORVE_RUNNER_ZK_AUTH_JSON=[]"},
        EnvCase{"ListNotJson", "TORVE_RUNNER_ZK_ACL_JSON=digest:u:p", "TORVE_RUNNER_ZK_ACL_JSON=[]", true},
        EnvCase{"ListOfNonObjects", R"(TORVE_RUNNER_ZK_ACL_JSON=["u:p"])", "TORVE_RUNNER_ZK_ACL_JSON=[]", true},
        EnvCase{"ListWithTrailingText", R"(TORVE_RUNNER_ZK_ACL_JSON=[{"id":"u:p"}] x)", "TORVE_RUNNER_ZK_ACL_JSON=[]",
                true},
        EnvCase{"ListWithoutEquals", "TORVE_RUNNER_ZK_AUTH_JSON", "TORVE_RUNNER_ZK_AUTH_JSON=[]", true},
        EnvCase{"LowerCaseNameUntouched", "torve_zk_readwrite=u:p", "torve_zk_readwrite=u:p"},
        EnvCase{"LongerNameUntouched", "TORVE_ZK_READWRITE_X=u:p", "TORVE_ZK_READWRITE_X=u:p"},
        EnvCase{"OtherVariableUntouched", "PATH=/usr/bin:/bin", "PATH=/usr/bin:/bin"},
        // The safety net: any other name that says it holds a secret loses its whole value.
        EnvCase{"NetPassword", "DB_PASSWORD=hunter2:x=y", "DB_PASSWORD=REDACTED"},
        EnvCase{"NetSecretAnyCase", "my_Secret_thing=a", "my_Secret_thing=REDACTED"},
        EnvCase{"NetTokenInside", "GITHUBTOKENS=ghp_1", "GITHUBTOKENS=REDACTED"},
        EnvCase{"NetEndsInKey", "aws_access_key=AKIA", "aws_access_key=REDACTED"},
        EnvCase{"NetWithoutValue", "PASSWORD", "PASSWORD=REDACTED"},
        EnvCase{"NetKeyOnlyAtTheEnd", "KEY_FILE=/etc/k.pem", "KEY_FILE=/etc/k.pem"},
        EnvCase{"NetKeyNeedsUnderscore", "MONKEY=1", "MONKEY=1"},
        EnvCase{"NetNameOnlyNotValue", "NOTE=my password is x", "NOTE=my password is x"}),
    [](const auto& info) { return info.param.name; });

// A list object that lacks its key (identity in the AUTH list, id in the ACL list) or holds a
// non-string there makes the call fail instead of warning. The third element puts identity in an
// ACL list, so it lacks id.
TEST(EnvVariableRedaction, ListObjectWithoutStringKeyFailsTheRedaction) {
    for (std::string element : {R"(TORVE_RUNNER_ZK_AUTH_JSON=[{"scheme":"digest"}])",
                                R"(TORVE_RUNNER_ZK_AUTH_JSON=[{"identity":"a:b"},{"identity":7}])",
                                R"(TORVE_RUNNER_ZK_ACL_JSON=[{"identity":"a:b"}])"}) {
        nlohmann::json list = nlohmann::json::array({element});
        EXPECT_FALSE(redactCredentialFromEnvVariables(list, kRedactedMarker)) << element;
    }
}

// The split is at the first separator only: "a:b:c" keeps "a:" and drops "b:c", and with no
// separator the whole text becomes the marker. getEnvVariableName stops at the first '='.
TEST(TwoPartRule, SplitsAtFirstSeparatorOnly) {
    EXPECT_EQ(redactCredentialFromATwoPartString("a::b", "::", "X"), "a::X");
    EXPECT_EQ(redactCredentialFromATwoPartString("a:b:c", ":", "X"), "a:X");
    EXPECT_EQ(redactCredentialFromATwoPartString("abc", ":", "X"), "X");
    EXPECT_EQ(getEnvVariableName("A=B=C"), "A");
    EXPECT_EQ(getEnvVariableName("ABC"), "ABC");
}

struct DocumentCase {
    std::string name;
    std::string input;
    std::string expected;
};

class RemoveSensitiveInformation : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(RemoveSensitiveInformation, WritesTheRedactedDocument) {
    const DocumentCase& c = GetParam();
    auto out = removeSensitiveInformation(c.input);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, c.expected);
}

// These pin the writer's rules. Members are sorted with a two-space indent and <, > and & are
// escaped. access_key is replaced whole even when it is an object, and a repeated member keeps its
// last value. 1.5E2 is written as 150, 1e-400 reads as 0 and -0 is kept. Broken UTF-8 or a lone
// surrogate becomes U+FFFD, while \/ is unescaped and control characters stay escaped.
INSTANTIATE_TEST_SUITE_P(
    Documents, RemoveSensitiveInformation,
    ::testing::Values(
        DocumentCase{"SortsEscapesAndRedactsKeysOfAnyKind",
                     R"({"z":"<b>&","a":{"secret_key":"s3cret","access_key":{"id":"AKIA","n":[1]}},"m":[]})",
                     "{\n  \"a\": {\n    \"access_key\": \"REDACTED\",\n    \"secret_key\": \"REDACTED\"\n  },\n"
                     "  \"m\": [],\n  \"z\": \"\\u003cb\\u003e\\u0026\"\n}\n"},
        DocumentCase{"TopLevelNull", " null ", "null\n"}, DocumentCase{"EmptyObject", "{}", "{}\n"},
        DocumentCase{
            "ContainerEnvironment",
            R"({"containers":[{"inspect":{"Config":{"Env":["TORVE_ZK_READWRITE=u:p","HOME=/"]}}}]})",
            "{\n  \"containers\": [\n    {\n      \"inspect\": {\n        \"Config\": {\n          \"Env\": [\n"
            "            \"TORVE_ZK_READWRITE=u:REDACTED\",\n            \"HOME=/\"\n          ]\n        }\n"
            "      }\n    }\n  ]\n}\n"},
        DocumentCase{"LowerCaseEnvAndNullEnv", R"({"env":["NORVANE_APM_SECRET_TOKEN=t"],"Env":null})",
                     "{\n  \"Env\": null,\n  \"env\": [\n    \"NORVANE_APM_SECRET_TOKEN=REDACTED\"\n  ]\n}\n"},
        // Names match exactly; the elements of an environment list are not entered as objects.
        DocumentCase{"OtherCasesAndEnvElementsUntouched", R"({"Access_Key":"a","ENV":["TORVE_ZK_READWRITE=u:p"]})",
                     "{\n  \"Access_Key\": \"a\",\n  \"ENV\": [\n    \"TORVE_ZK_READWRITE=u:p\"\n  ]\n}\n"},
        // Credentials are found inside lists of lists too.
        DocumentCase{"ListsOfListsAreEntered", R"({"l":[[{"access_key":"k"}],[[{"secret_key":"s"}]]]})",
                     "{\n  \"l\": [\n    [\n      {\n        \"access_key\": \"REDACTED\"\n      }\n    ],\n    [\n"
                     "      [\n        {\n          \"secret_key\": \"REDACTED\"\n        }\n      ]\n    ]\n  ]\n}\n"},
        DocumentCase{"RepeatedMemberKeepsLast", R"({"a":1,"a":{"access_key":"k"}})",
                     "{\n  \"a\": {\n    \"access_key\": \"REDACTED\"\n  }\n}\n"},
        DocumentCase{
            "Numbers",
            R"({"a":1.0,"b":-12,"c":18446744073709551615,"d":1e21,"e":1e-7,"f":0.000001,"g":-0,"h":1.5E2,"i":1e-400})",
            "{\n  \"a\": 1,\n  \"b\": -12,\n  \"c\": 18446744073709551615,\n  \"d\": 1e+21,\n  \"e\": 1e-7,\n"
            "  \"f\": 0.000001,\n  \"g\": -0,\n  \"h\": 150,\n  \"i\": 0\n}\n"},
        DocumentCase{"UnicodeAndBrokenUtf8", "{\"s\":\"\\u00e9\\ud83d\\ude00\\ud800x\xff\\u0001\\/\"}",
                     "{\n  \"s\": \"\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx\xEF\xBF\xBD\\u0001/\"\n}\n"}),
    [](const auto& info) { return info.param.name; });

// Refused inputs are: empty or blank text, anything but an object or null, trailing text or a
// second document, and an env member that is not a list or holds a non-string. So are an ACL list
// object without id, a number that overflows a double, and a raw control character inside a
// string.
TEST(RemoveSensitiveInformation, FailsOnAnswersItCannotRedact) {
    for (std::string input : {"", "   ", "[1]", R"("text")", "{", R"({"a":1} x)", R"({"a":1}{})", R"({"env":"x"})",
                              R"({"env":{}})", R"({"Env":[1]})", R"({"x":[{"Env":["A=b",null]}]})",
                              R"({"env":["TORVE_RUNNER_ZK_ACL_JSON=[{}]"]})", R"({"n":1e400})", "{\"s\":\"a\x01\"}"}) {
        EXPECT_FALSE(removeSensitiveInformation(input)) << input;
    }
}

TEST(RemoveSensitiveInformation, ErrorNamesTheProblem) {
    auto out = removeSensitiveInformation("[1]");
    ASSERT_FALSE(out);
    // The message names the top-level type found, so callers can tell an array answer from broken
    // JSON.
    EXPECT_EQ(out.error().message(), "answer is a JSON array, not an object");
    auto truncated = removeSensitiveInformation(R"({"a":[1,)");
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().message(), "unexpected end of JSON input");
}

// Parsing, redacting and writing do not recurse, so nesting far beyond any stack is fine.
TEST(RemoveSensitiveInformation, DeepNestingDoesNotExhaustTheStack) {
    // Builds 100000 nested {"a":[ ... ]} levels around one access_key object. The dump with false
    // must equal the compact input with only "k" replaced, since single-member objects sort
    // unchanged.
    constexpr int kDepth = 100000;
    std::string text;
    for (int i = 0; i < kDepth; ++i) text += R"({"a":[)";
    text += R"({"access_key":"k"})";
    for (int i = 0; i < kDepth; ++i) text += "]}";
    auto doc = parseJSONDocument(text);
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_TRUE(redactFields(*doc));
    std::string expected = text;
    expected.replace(expected.find("\"k\""), 3, "\"REDACTED\"");
    EXPECT_EQ(dumpSortedJSON(*doc, false), expected);
}

}  // namespace
}  // namespace gvx::collectors::gvxapi
