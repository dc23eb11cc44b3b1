/*
 * Decides lexically whether a bundle path lies strictly inside a folder.
 */
#include "store/tar/internal/entry_path.h"

namespace gvx::store::tar::internal {

// With base a/b, the path a/b/c passes, while a/b, a/bc and a/b/ fail.
bool isBelow(std::string_view base, std::string_view path) {
    if (base.empty() || base == ".") {
        return !(path.empty() || path == "." || path == ".." || path.substr(0, 3) == "../" || path.front() == '/');
    }
    if (base == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > base.size() + 1 && path.substr(0, base.size()) == base && path[base.size()] == '/';
}

}  // namespace gvx::store::tar::internal
