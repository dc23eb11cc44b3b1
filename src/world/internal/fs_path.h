#pragma once
// Lexical path handling for the file-system group (Go's path.Clean / filepath.Join rules).
// Private to src/world: the rest of the program has helpers/path.h.

#include <string>
#include <string_view>
#include <vector>

namespace gvx::world::internal {

// The shortest equivalent path: one separator between elements, "." and ".." resolved
// lexically, no trailing separator; "" becomes ".".
inline std::string Clean(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += '/';
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

// `dir` and `name` joined by "/" and cleaned (filepath.Join of two elements).
inline std::string Join(std::string_view dir, std::string_view name) {
    if (dir.empty()) return name.empty() ? std::string() : Clean(name);
    if (name.empty()) return Clean(dir);
    std::string joined(dir);
    joined += '/';
    joined += name;
    return Clean(joined);
}

// The last element with trailing separators removed; "/" for the root, "." for "".
inline std::string Base(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The last element as the operating system names an entry (Go's os basename): trailing
// separators removed, everything up to the last separator removed.
inline std::string OsBase(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

}  // namespace gvx::world::internal
