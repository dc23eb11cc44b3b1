#pragma once
// Lexical path handling for the file-system group (Go's path.Clean / filepath.Join rules).
// Private to src/world: the rest of the program has helpers/path.h.

#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"

namespace gvx::world::internal {

// Clean, join and base name follow the program-wide rules of helpers/path.h.
inline std::string Clean(std::string_view path) { return CleanPath(path); }
inline std::string Join(std::string_view dir, std::string_view name) { return JoinPath({dir, name}); }
inline std::string Base(std::string_view path) { return BaseName(path); }

// The last element as the operating system names an entry (Go's os basename): trailing
// separators removed, everything up to the last separator removed.
inline std::string OsBase(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

}  // namespace gvx::world::internal
