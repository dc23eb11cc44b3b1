#pragma once
// Lexical handling of entry paths inside the bundle: "/" separators only, never touching the
// host's file system.

#include <string>
#include <string_view>
#include <vector>

namespace gvx::store::tar::internal {

// The shortest equivalent path: one separator between elements, "." and ".." resolved
// lexically, no trailing separator; an empty path becomes ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; "" when every element is empty.
std::string joinPath(const std::vector<std::string_view>& elements);

// True when `path` (already clean) names something strictly below the folder `base` (already
// clean; "" or "." for the archive's root), so that it can neither climb out of nor replace it.
bool isBelow(std::string_view base, std::string_view path);

}  // namespace gvx::store::tar::internal
