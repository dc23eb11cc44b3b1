// Replays inputs that once broke a redactor (kept by scripts/fuzz.sh) and checks the properties
// the fuzz targets check.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "collectors/gvxapi/redact_invariants.h"

namespace gvx::collectors::gvxapi {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename Check>
void replay(const std::string& target, Check check) {
    fs::path dir = fs::path(GVX_FIXTURES) / "redact_regressions" / target;
    if (!fs::exists(dir)) return;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(check(readFile(entry.path())), "") << entry.path();
    }
}

TEST(RedactRegressions, FieldRedactionInputs) { replay("redact_fields_fuzzer", invariants::checkFieldRedaction); }

TEST(RedactRegressions, OrderKeepingInputs) { replay("redact_keeping_order_fuzzer", invariants::checkOrderKeepingRedaction); }

// The properties hold on hand-picked inputs that reach every rule.
TEST(RedactRegressions, PropertiesHoldOnSamples) {
    for (std::string input : {R"({"a":[{"env":["TORVE_RUNNER_ZK_AUTH_JSON=[{\"identity\":\"u:p\"}]","TORVE_ZK_READWRITE=x"]}]})",
                              R"({"access_key":[1],"b":{"secret_key":null}})", "null", "[]"}) {
        EXPECT_EQ(invariants::checkFieldRedaction(input), "") << input;
    }
    for (std::string input : {R"({"signing_key":{"a":["b"]},"c":1.0})", "", "[1e400]", R"({"a":1} x)"}) {
        EXPECT_EQ(invariants::checkOrderKeepingRedaction(input), "") << input;
    }
}

}  // namespace
}  // namespace gvx::collectors::gvxapi
