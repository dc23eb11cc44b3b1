/*
 * Renders text for display: Quote wraps a byte string in double quotes with escapes, and
 * ByteCountBinary prints a byte count in powers of 1024.
 */
#include "helpers/text.h"

#include <fmt/format.h>

namespace gvx {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
size_t utf8Length(std::string_view s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte picks the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; a stray continuation byte or any other byte gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    }
    return len;
}

}  // namespace

std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len = utf8Length(s, i);
        if (len > 1) {  // printable multi-byte characters pass through unchanged
            out.append(s.substr(i, len));
            i += len;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                // Bytes that start no valid sequence, DEL and controls without a short escape
                // become \xHH, so only valid multi-byte characters leave the output non-ASCII.
                if (c < 0x20 || c >= 0x7F) out += fmt::format("\\x{:02x}", c);
                else out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string ByteCountBinary(long long count) {
    constexpr long long unit = 1024;
    if (count < unit) return fmt::format("{} B", count);
    long long div = unit;
    int exp = 0;
    // Each pass moves one unit up: 1536 keeps div 1024 and exp 0, giving "1.5 KiB"; 1048576 runs
    // once, making div 1048576 and exp 1, giving "1.0 MiB".
    for (long long n = count / unit; n >= unit; n /= unit) {
        div *= unit;
        ++exp;
    }
    return fmt::format("{:.1f} {}iB", static_cast<double>(count) / static_cast<double>(div), "KMGTPE"[exp]);
}

}  // namespace gvx
