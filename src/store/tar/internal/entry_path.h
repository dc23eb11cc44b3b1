#pragma once
// Lexical handling of entry paths inside the bundle: "/" separators only, never touching the
// host's file system.

#include <string>
#include <string_view>

namespace gvx::store::tar::internal {

// True when `path` (already clean) names something strictly below the folder `base` (already
// clean; "" or "." for the archive's root), so that it can neither climb out of nor replace it.
bool isBelow(std::string_view base, std::string_view path);

}  // namespace gvx::store::tar::internal
