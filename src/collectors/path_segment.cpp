/*
 * Percent-encodes an id one byte at a time into a single path segment, keeping only alphanumeric
 * bytes and - . _ ~ as they are.
 */
#include "collectors/path_segment.h"

#include <cctype>

namespace gvx::collectors {

namespace {

bool unreserved(unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~'; }

}  // namespace

Result<std::string> EscapePathSegment(std::string_view id) {
    if (id.empty()) return Error("empty path segment");
    static constexpr char hex[] = "0123456789ABCDEF";
    // Dots are escaped only when the whole id is . or ..: so .. becomes %2E%2E, while a.b stays as
    // it is.
    const bool dotsOnly = id == "." || id == "..";
    std::string out;
    for (char c : id) {
        const auto u = static_cast<unsigned char>(c);
        if (unreserved(u) && !(dotsOnly && c == '.')) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0F];
        }
    }
    return out;
}

}  // namespace gvx::collectors
