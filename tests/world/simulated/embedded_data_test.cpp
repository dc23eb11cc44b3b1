// Data files compiled in by gvx_embed_data come out byte for byte: an empty file, every byte
// value (a whole number of array lines), and a text without a final line break.

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "embedded_data.h"

namespace gvx::testdata {
namespace {

std::string fixture(const std::string& name) {
    std::string path = GVX_FIXTURES;
    path.append("/embedded_data/").append(name);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedData, EveryFileComesOutByteForByte) {
    struct Case {
        std::string file;
        std::string_view embedded;
        size_t size;
    } cases[] = {
        {"empty.bin", empty_bin(), 0},
        {"all-bytes.bin", all_bytes_bin(), 256},
        {"seventeen.txt", seventeen_txt(), 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.embedded.size(), c.size);
        EXPECT_EQ(std::string(c.embedded), fixture(c.file));
    }
}

}  // namespace
}  // namespace gvx::testdata
