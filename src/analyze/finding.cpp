/*
 * Level names and headings, and the text cleaning that every finding's title and evidence pass
 * through before any renderer sees them. SafeLine redacts credentials on the whole first line,
 * then walks it one UTF-8 sequence at a time, replacing invalid bytes and control characters and
 * stopping at a character limit. MakeEvidence and MakeFinding apply it to entry names, titles and
 * texts.
 */
#include "analyze/finding.h"

#include <cstdint>

#include "analyze/redact_line.h"

namespace gvx::analyze {

std::string_view LevelName(Level level) {
    switch (level) {
        case Level::fail: return "fail";
        case Level::warn: return "warn";
        case Level::pass: return "pass";
        case Level::skipped: return "skipped";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "skipped";
}

std::string_view LevelHeading(Level level) {
    switch (level) {
        case Level::fail: return "Failed";
        case Level::warn: return "Warnings";
        case Level::pass: return "Passed";
        case Level::skipped: return "Skipped";
    }
    return "";
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    std::uint8_t lead = byte(0);
    // The lead byte gives the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; a continuation byte or 0xF8 and above gives 0.
    std::size_t n = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    // A sequence cut by the end of the text counts as invalid, so a truncated last character
    // becomes one replacement per byte.
    if (n == 0 || n > s.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not valid.
    if (n == 2 && lead < 0xC2) return 0;
    if (n == 3 && lead == 0xE0 && byte(1) < 0xA0) return 0;
    if (n == 3 && lead == 0xED && byte(1) >= 0xA0) return 0;
    if (n == 4 && lead == 0xF0 && byte(1) < 0x90) return 0;
    if (n == 4 && (lead > 0xF4 || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
    return n;
}

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string SafeLine(std::string_view text, std::size_t maxChars) {
    std::size_t end = 0;
    while (end < text.size() && !isLineBreak(text[end])) ++end;
    // Redaction sees the whole line, so a cut can never leave half a credential behind.
    std::string redacted = RedactLine(text.substr(0, end));
    std::string_view rest = redacted;
    std::string out;
    // Only a capacity hint: three bytes per character, the size of a replacement mark, capped by
    // the input length.
    out.reserve(std::min(rest.size(), maxChars * 3));
    std::size_t chars = 0;
    while (!rest.empty()) {
        // The ellipsis is added only when text remains after maxChars characters, so a line of
        // exactly maxChars characters is not marked.
        if (chars == maxChars) {
            out += kEllipsis;
            break;
        }
        std::size_t n = utf8SequenceLength(rest);
        // An invalid byte becomes one replacement and counts as one character; decoding resumes at
        // the next byte.
        if (n == 0) {
            out += kReplacement;
            n = 1;
        } else if (n == 1) {
            char c = rest[0];
            // A terminal must never receive the bundle's escape sequences.
            if (c == '\t') {
                out += ' ';
            } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                out += kReplacement;
            } else {
                out += c;
            }
        } else {
            out.append(rest.substr(0, n));
        }
        rest.remove_prefix(n);
        ++chars;
    }
    return out;
}

std::string EvidenceLocation(const Evidence& evidence) {
    return evidence.line > 0 ? evidence.entry + ":" + std::to_string(evidence.line) : evidence.entry;
}

Evidence MakeEvidence(std::string_view entry, std::size_t line, std::string_view text) {
    // Entry names are held to the title limit, the text to kMaxEvidenceChars.
    return Evidence{SafeLine(entry, kMaxTitleChars), line, SafeLine(text)};
}

Finding MakeFinding(std::string_view analyzer, Level level, std::string_view title, std::optional<Evidence> evidence) {
    Finding f;
    f.analyzer = std::string(analyzer);
    f.level = level;
    f.title = SafeLine(title, kMaxTitleChars);
    if (evidence) {
        // Evidence built by hand (not through MakeEvidence) is made safe here too.
        f.evidence = Evidence{SafeLine(evidence->entry, kMaxTitleChars), evidence->line, SafeLine(evidence->text)};
    }
    return f;
}

}  // namespace gvx::analyze
