#include "base/json.h"

#include <gtest/gtest.h>

namespace gvx {
namespace {

TEST(JsonTest, EscapesHTMLCharacters) {
    EXPECT_EQ(EscapeHTMLInJSON(R"({"q":"<a href=x>&amp;</a>"})"),
              R"({"q":"\u003ca href=x\u003e\u0026amp;\u003c/a\u003e"})");
    // Text without those characters comes back unchanged.
    EXPECT_EQ(EscapeHTMLInJSON("nothing to do"), "nothing to do");
}

TEST(JsonTest, DumpKeepsOrderIndentsTwoAndEndsWithoutNewline) {
    nlohmann::ordered_json doc;
    doc["zeta"] = "<b>&";
    doc["alpha"] = nlohmann::ordered_json::array({1, 2});
    // An empty object prints as {} even in the indented form.
    doc["empty"] = nlohmann::ordered_json::object();
    EXPECT_EQ(DumpJSON(doc),
              "{\n"
              "  \"zeta\": \"\\u003cb\\u003e\\u0026\",\n"
              "  \"alpha\": [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  \"empty\": {}\n"
              "}");
    EXPECT_EQ(DumpJSONCompact(doc), R"({"zeta":"\u003cb\u003e\u0026","alpha":[1,2],"empty":{}})");
}

TEST(JsonTest, UnorderedDumpSortsKeys) {
    nlohmann::json doc = {{"b", 1}, {"a", "x>y"}};
    EXPECT_EQ(DumpJSONCompact(doc), R"({"a":"x\u003ey","b":1})");
}

// The 0xff byte becomes the UTF-8 replacement character, and the dump does not throw.
TEST(JsonTest, InvalidUTF8IsReplacedNotThrown) {
    nlohmann::ordered_json doc = {{"raw", std::string("a\xff"
                                                      "b")}};
    std::string out;
    ASSERT_NO_THROW(out = DumpJSONCompact(doc));
    EXPECT_EQ(out,
              "{\"raw\":\"a\xef\xbf\xbd"
              "b\"}");
}

}  // namespace
}  // namespace gvx
