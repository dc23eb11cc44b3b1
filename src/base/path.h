#pragma once
// Lexical path handling with "/" separators, as bundle entries and host paths use it.

#include <string>
#include <string_view>
#include <vector>

namespace gvx {

// The shortest equivalent path: one separator between elements, "." and ".." resolved
// lexically, no trailing separator; "" becomes ".".
std::string CleanPath(std::string_view path);
// Joins the non-empty elements with "/" and cleans the result; "" when all are empty.
std::string JoinPath(const std::vector<std::string_view>& elements);
// The last element ("." for an empty path, "/" for the root).
std::string BaseName(std::string_view path);
// Everything but the last element, cleaned.
std::string DirName(std::string_view path);

}  // namespace gvx
