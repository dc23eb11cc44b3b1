#pragma once
// Version texts of the distributions: the three patterns and what they yield.

#include <cstdint>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace gvx::sysinfo::providers::linuxos {

const RE2& versionRegexp();
const RE2& versionRegexpSuse();
const RE2& distribReleaseRegexp();

// The named groups of the first match of a pattern; `matched` false when there was none.
// Groups that took no part are empty.
struct VersionMatch {
    bool matched = false;
    std::string name, version, major, minor, patch, codename;
};
VersionMatch MatchVersion(const RE2& pattern, std::string_view text);

// The integer of a group's text; 0 when empty or not a number.
int64_t VersionNumber(const std::string& group);

}  // namespace gvx::sysinfo::providers::linuxos
