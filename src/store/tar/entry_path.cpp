#include "store/tar/internal/entry_path.h"

namespace gvx::store::tar::internal {

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> kept;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view element = path.substr(pos, end - pos);
        pos = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!rooted) {
                kept.push_back(element);  // a relative path may climb above its start
            }
            continue;
        }
        kept.push_back(element);
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    if (out.empty()) return ".";
    return out;
}

std::string joinPath(const std::vector<std::string_view>& elements) {
    std::string joined;
    for (std::string_view element : elements) {
        if (element.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += element;
    }
    if (joined.empty()) return joined;
    return cleanPath(joined);
}

bool isBelow(std::string_view base, std::string_view path) {
    if (base.empty() || base == ".") {
        return !(path.empty() || path == "." || path == ".." || path.substr(0, 3) == "../" || path.front() == '/');
    }
    if (base == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > base.size() + 1 && path.substr(0, base.size()) == base && path[base.size()] == '/';
}

}  // namespace gvx::store::tar::internal
