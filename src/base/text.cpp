#include "base/text.h"

#include <fmt/format.h>

namespace gvx {

namespace {

// Decodes the valid UTF-8 sequence starting at s[i]: its length and code point, or length 0
// when the bytes there are not valid UTF-8 (overlong forms and surrogates included).
size_t utf8Decode(std::string_view s, size_t i, char32_t& cp) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Characters that print nothing visible: C1 controls, separators other than the blank, and the
// common invisible format characters. They are escaped like control characters.
bool invisible(char32_t cp) {
    return (cp >= 0x80 && cp <= 0xA0) || cp == 0xAD || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF;
}

}  // namespace

std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        size_t len = utf8Decode(s, i, cp);
        if (len > 1) {  // printable multi-byte characters pass through unchanged
            if (invisible(cp))
                out += fmt::format("\\u{:04x}", static_cast<uint32_t>(cp));
            else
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
                if (c < 0x20 || c >= 0x7F)
                    out += fmt::format("\\x{:02x}", c);
                else
                    out += static_cast<char>(c);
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
    for (long long n = count / unit; n >= unit; n /= unit) {
        div *= unit;
        ++exp;
    }
    return fmt::format("{:.1f} {}iB", static_cast<double>(count) / static_cast<double>(div), "KMGTPE"[exp]);
}

}  // namespace gvx
