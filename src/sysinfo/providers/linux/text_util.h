#pragma once
// Small text helpers for the kernel's and the distributions' files.

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace gvx::sysinfo::providers::linuxos {

// Without leading and trailing white space (space, tab, line feed, carriage return, vertical
// tab, form feed).
std::string_view TrimSpace(std::string_view s);
// The lines of `content` split at line feeds, a final line without a line feed included.
std::vector<std::string_view> SplitLines(std::string_view content);
// The words of `s` split at runs of white space.
std::vector<std::string_view> Fields(std::string_view s);

// Whole-text decimal number; false for empty text, other characters or overflow.
template <typename T>
bool ParseInt(std::string_view s, T& out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace gvx::sysinfo::providers::linuxos
