#pragma once
// KEY=VALUE release files (os-release, lsb-release).

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gvx::sysinfo::providers::linuxos {

// Lines longer than this end the parse with an error.
constexpr size_t kMaxReleaseLine = 64 * 1024;

// Blank lines and "#" comments are skipped, lines without "=" too; key and value are trimmed, a
// quoted value is unquoted and trimmed again; a later key wins.
Result<std::map<std::string, std::string>> ParseOSRelease(std::string_view content);

// The content of a valid quoted literal: double quotes with backslash escapes, back quotes
// (raw), or one character in single quotes. Empty for anything else.
std::optional<std::string> UnquoteLiteral(std::string_view literal);

}  // namespace gvx::sysinfo::providers::linuxos
