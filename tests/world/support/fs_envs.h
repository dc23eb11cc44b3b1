#pragma once
// The file systems the shared behaviour tables run against: OsFs in a fresh temporary folder
// and MemMapFs in a folder of its own. Each environment gives the file system and a root
// folder (existing, empty) under which a test works.

#include <gtest/gtest.h>

#include <string>

#include "testsupport/temp_dir.h"
#include "world/fs_util.h"
#include "world/real/os_fs.h"
#include "world/simulated/mem_fs.h"

namespace gvx::world::testing {

struct OsFsEnv {
    static constexpr bool kReal = true;
    gvx::testsupport::TempDir dir{"gvx-worldfs"};
    OsFs fs;
    std::string root() const { return dir.path(); }
};

struct MemFsEnv {
    static constexpr bool kReal = false;
    MemMapFs fs;
    MemFsEnv() { EXPECT_TRUE(fs.MkdirAll("/tmp/gvx-worldfs", 0755)); }
    std::string root() const { return "/tmp/gvx-worldfs"; }
};

struct EnvNames {
    template <typename T>
    static std::string GetName(int) {
        return T::kReal ? "OsFs" : "MemMapFs";
    }
};

using FsEnvs = ::testing::Types<OsFsEnv, MemFsEnv>;

// An error's text with the system text after the last ": " starting in lower case, as Go
// prints it ("open /x: no such file or directory"), whether or not SystemError lower-cases
// the C library's text itself.
inline std::string Text(const Error& err) {
    std::string m = err.message();
    auto at = m.rfind(": ");
    if (at != std::string::npos && at + 2 < m.size() && m[at + 2] >= 'A' && m[at + 2] <= 'Z') m[at + 2] += 'a' - 'A';
    return m;
}

// A fixture over one environment with shorthands.
template <typename Env>
class FsTest : public ::testing::Test {
protected:
    Env env;
    FileSystem& fs() { return env.fs; }
    // `rel` below the root ("" for the root itself).
    // Appended rather than concatenated: g++ 12 warns falsely about `root() + "/" + rel`.
    std::string P(const std::string& rel) const {
        std::string path = env.root();
        if (!rel.empty()) path.append("/").append(rel);
        return path;
    }
    // Writes a file below the root, making its folders.
    void Put(const std::string& rel, const std::string& data, uint32_t perm = 0644) {
        std::string path = P(rel);
        auto slash = path.rfind('/');
        ASSERT_TRUE(fs().MkdirAll(path.substr(0, slash), 0755));
        Status s = WriteFile(fs(), path, data, perm);
        ASSERT_TRUE(s) << s.error().message();
    }
    std::string Get(const std::string& rel) {
        auto data = ReadFile(fs(), P(rel));
        EXPECT_TRUE(data) << data.error().message();
        return data ? *data : std::string();
    }
};

}  // namespace gvx::world::testing
