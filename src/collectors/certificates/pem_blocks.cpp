/*
 * Finds PEM blocks in a text and decodes their bodies. DecodePEM looks for a begin marker at the
 * start of a line, reads the block type from the rest of that line, and searches for the end line
 * of the same type. It then steps over any encapsulated header lines and base64-decodes what is
 * left. The helpers work on string_views, so no text is copied until the type and the decoded
 * bytes are built. A block that fails any check is skipped by moving `rest` past its begin marker,
 * so one bad block does not hide the blocks after it.
 */
#include "collectors/certificates/pem_blocks.h"

#include <openssl/evp.h>

#include <memory>

namespace gvx::collectors::certificates {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The position of `marker` at the start of a line of `text`, at or after `from`.
size_t findAtLineStart(std::string_view text, std::string_view marker, size_t from) {
    // An occurrence that is not at a line start is passed over by searching again from p + 1;
    // "x-----BEGIN " in mid-line never counts.
    for (size_t p = text.find(marker, from); p != std::string_view::npos; p = text.find(marker, p + 1)) {
        if (p == 0 || text[p - 1] == '\n') return p;
    }
    return std::string_view::npos;
}

// Splits off the first line of `text` (without its line feed).
std::string_view takeLine(std::string_view& text) {
    // With no line feed left, substr takes the whole text as the line and the whole text is
    // consumed.
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    return line;
}

std::optional<std::string> decodeBase64(std::string_view body) {
    std::string compact;
    compact.reserve(body.size());
    for (char c : body) {
        if (isSpace(c)) continue;
        // OpenSSL's decoder would stop quietly at a "-"; a body holding anything but the
        // alphabet (another block's begin line, say) is not a body.
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                              c == '/' || c == '=';
        if (!alphabet) return std::nullopt;
        compact.push_back(c);
    }
    // Each 4 base64 characters give at most 3 bytes, plus a margin of 3; 8 characters reserve 9
    // bytes, then the string is cut to what was decoded.
    std::string out(compact.size() / 4 * 3 + 3, '\0');
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(), EVP_ENCODE_CTX_free);
    if (!ctx) return std::nullopt;
    EVP_DecodeInit(ctx.get());
    int n = 0;
    int tail = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    // Both OpenSSL calls signal failure with a negative result; the final call appends its tail
    // right after the n bytes already written.
    if (EVP_DecodeUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(compact.data()),
                         static_cast<int>(compact.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), dst + n, &tail) < 0) {
        return std::nullopt;
    }
    // An empty or all-whitespace body decodes to an empty string, so an empty block is still
    // returned with its type.
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

}  // namespace

// Loops until one block passes every check or no begin line is left.
std::optional<PemBlock> DecodePEM(std::string_view& rest) {
    for (;;) {
        size_t begin = findAtLineStart(rest, kBegin, 0);
        if (begin == std::string_view::npos) {
            rest = {};
            return std::nullopt;
        }
        std::string_view after = rest.substr(begin + kBegin.size());
        std::string_view text = after;
        std::string_view typeLine = trimRight(takeLine(text));
        // A malformed begin line or block: look for the next begin line after this one.
        rest = after;
        // The type line must end in five dashes; "CERTIFICATE-----" gives the type "CERTIFICATE".
        if (typeLine.size() < kDashes.size() || typeLine.substr(typeLine.size() - kDashes.size()) != kDashes) continue;
        PemBlock block;
        block.Type = std::string(typeLine.substr(0, typeLine.size() - kDashes.size()));

        const std::string endLine = "-----END " + block.Type + "-----";
        // The end line must carry the same type, at a line start, after the begin line.
        size_t end = findAtLineStart(text, endLine, 0);
        if (end == std::string_view::npos) continue;
        std::string_view afterEnd = text.substr(end + endLine.size());
        std::string_view endTail = afterEnd;
        // Only whitespace may follow the end marker on its line; "-----END CERTIFICATE-----x"
        // makes the block be skipped.
        if (!trimRight(takeLine(endTail)).empty()) continue;

        std::string_view body = text.substr(0, end);
        // Encapsulated headers ("Proc-Type: 4,ENCRYPTED") end at an empty line.
        std::string_view probe = body;
        bool headers = false;
        // Leading lines holding a ':' count as headers; the first line without one starts the
        // body, since base64 text never holds ':'.
        while (!probe.empty()) {
            std::string_view save = probe;
            std::string_view line = takeLine(probe);
            if (line.find(':') == std::string_view::npos) {
                probe = save;
                break;
            }
            headers = true;
        }
        if (headers) {
            std::string_view save = probe;
            // A single empty line after the headers is dropped; without one, the body starts at
            // the first non-header line.
            if (trimRight(takeLine(probe)).empty()) {
                body = probe;
            } else {
                body = save;
            }
        }
        auto bytes = decodeBase64(body);
        if (!bytes) continue;
        block.Bytes = std::move(*bytes);
        // The caller's view resumes after the end line.
        rest = endTail;
        return block;
    }
}

}  // namespace gvx::collectors::certificates
