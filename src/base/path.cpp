/*
 * CleanPath splits on "/", keeps surviving elements as views into the input on a stack and rejoins
 * them; JoinPath and DirName finish through it.
 */
#include "base/path.h"

namespace gvx {

std::string CleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // ".." pops a real element; otherwise a relative path keeps it ("../a/.." becomes
            // "..") and a rooted one drops it ("/../a" becomes "/a").
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);  // a relative path may climb above its start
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
    // When everything cancels out, as in "a/..", the result is ".".
    return out.empty() ? "." : out;
}

std::string JoinPath(const std::vector<std::string_view>& elements) {
    std::string joined;
    for (auto e : elements) {
        if (e.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += e;
    }
    return joined.empty() ? "" : CleanPath(joined);
}

std::string BaseName(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Keeping the slash makes "/a" clean to "/" rather than ".".
    return CleanPath(path.substr(0, slash + 1));
}

}  // namespace gvx
