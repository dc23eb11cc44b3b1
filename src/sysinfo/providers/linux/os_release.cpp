/*
 * Parses os-release style KEY=value text into a map, unquoting values written as string literals.
 * ParseOSRelease splits and trims lines and passes each value to UnquoteLiteral, which accepts
 * backquoted, double-quoted and single-quoted forms. unescape decodes the backslash escapes inside
 * the latter two, while appendUTF8 and utf8Length handle code points and multi-byte characters. A
 * value that is not a valid literal is kept as written.
 */
#include "sysinfo/providers/linux/os_release.h"

#include <cstdint>

#include "sysinfo/providers/linux/text_util.h"

namespace gvx::sysinfo::providers::linuxos {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes one code point in one to four bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void appendUTF8(std::string& out, uint32_t r) {
    if (r < 0x80) {
        out += static_cast<char>(r);
    } else if (r < 0x800) {
        out += static_cast<char>(0xC0 | (r >> 6));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += static_cast<char>(0xE0 | (r >> 12));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (r >> 18));
        out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    }
}

// Bytes of the UTF-8 sequence its lead byte announces; 0 for a byte that cannot lead one.
size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // Bytes 0x80 to 0xC1 and 0xF5 and above cannot start a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes one escape sequence starting after the backslash at s[i]; appends its value and
// advances i. A byte escape (\x, octal) is a raw byte inside double quotes and a code point
// inside single quotes.
bool unescape(std::string_view s, size_t& i, char quote, std::string& out) {
    if (i >= s.size()) return false;
    char c = s[i++];
    switch (c) {
        case 'a': out += '\a'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'v': out += '\v'; return true;
        case '\\': out += '\\'; return true;
        case '\'':
        case '"':
            // A quote may be escaped only inside its own kind of literal, so \' in a double-quoted
            // value fails.
            if (c != quote) return false;
            out += c;
            return true;
        case 'x':
        case 'u':
        case 'U': {
            size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            // Exactly two, four or eight hex digits must follow; too few, or a non-hex digit, make
            // the whole literal invalid.
            if (i + digits > s.size()) return false;
            uint32_t value = 0;
            for (size_t k = 0; k < digits; ++k) {
                int h = hexValue(s[i + k]);
                if (h < 0) return false;
                value = value * 16 + static_cast<uint32_t>(h);
            }
            i += digits;
            if (c == 'x') {
                // Inside single quotes, \xe9 becomes the character U+00E9, written as two bytes.
                // Inside double quotes it is the single byte 0xE9.
                if (quote == '\'')
                    appendUTF8(out, value);
                else
                    out += static_cast<char>(value);
                return true;
            }
            if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
            appendUTF8(out, value);
            return true;
        }
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7': {
            // Octal escapes take exactly three digits: \101 gives 65, while \777 is 511 and fails
            // the 255 limit.
            if (i + 2 > s.size()) return false;
            uint32_t value = static_cast<uint32_t>(c - '0');
            for (size_t k = 0; k < 2; ++k) {
                char d = s[i + k];
                if (d < '0' || d > '7') return false;
                value = value * 8 + static_cast<uint32_t>(d - '0');
            }
            if (value > 255) return false;
            i += 2;
            if (quote == '\'')
                appendUTF8(out, value);
            else
                out += static_cast<char>(value);
            return true;
        }
        default: return false;
    }
}

}  // namespace

std::optional<std::string> UnquoteLiteral(std::string_view literal) {
    if (literal.size() < 2) return std::nullopt;
    char quote = literal.front();
    if (literal.back() != quote) return std::nullopt;
    std::string_view body = literal.substr(1, literal.size() - 2);
    std::string out;
    switch (quote) {
        case '`':
            // A backquoted body is taken raw, with no escapes, and its carriage returns are
            // removed.
            if (body.find('`') != std::string_view::npos) return std::nullopt;
            for (char c : body) {
                if (c != '\r') out += c;
            }
            return out;
        case '"':
        case '\'': {
            size_t characters = 0;
            for (size_t i = 0; i < body.size();) {
                char c = body[i];
                // An unescaped quote of the same kind, or a line feed, in the body makes the
                // literal invalid.
                if (c == quote || c == '\n') return std::nullopt;
                if (c == '\\') {
                    ++i;
                    if (!unescape(body, i, quote, out)) return std::nullopt;
                } else if (quote == '\'') {
                    size_t len = utf8Length(static_cast<unsigned char>(c));
                    if (len == 0 || i + len > body.size()) return std::nullopt;
                    out.append(body.substr(i, len));
                    i += len;
                } else {
                    out += c;
                    ++i;
                }
                ++characters;
            }
            // Each escape or plain character counts once, so a single-quoted literal must hold
            // exactly one: 'a' and '\n' pass, 'ab' fails.
            if (quote == '\'' && characters != 1) return std::nullopt;
            return out;
        }
        default: return std::nullopt;
    }
}

Result<std::map<std::string, std::string>> ParseOSRelease(std::string_view content) {
    std::map<std::string, std::string> fields;
    for (std::string_view line : SplitLines(content)) {
        // One overlong line fails the whole parse instead of being skipped.
        if (line.size() >= kMaxReleaseLine) return Errorf("line longer than {} bytes", kMaxReleaseLine - 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view trimmed = TrimSpace(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        size_t eq = trimmed.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key(TrimSpace(trimmed.substr(0, eq)));
        std::string_view raw = TrimSpace(trimmed.substr(eq + 1));
        std::string value(raw);
        // NAME='Fedora Linux' holds more than one character, so it fails to unquote and keeps its
        // quotes. NAME="Fedora Linux" becomes Fedora Linux.
        if (auto unquoted = UnquoteLiteral(raw)) value = std::string(TrimSpace(*unquoted));
        // A later line with the same key replaces an earlier one, which is how os-release keys win
        // when that file is appended after lsb-release.
        fields[key] = std::move(value);
    }
    return fields;
}

}  // namespace gvx::sysinfo::providers::linuxos
