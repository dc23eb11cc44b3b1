/*
 * Splits JSON text into tokens one call at a time: Next drives a state machine over `state_`, with
 * `stack_` holding the open brackets, and reads values, names and the commas and closers between
 * them. The text of a string, name or number is left in `text_`. It is a view of the input when a
 * string has no escapes and well-formed UTF-8, and otherwise a view of `scratch_`, where escapes
 * are decoded and each byte that begins no well-formed sequence becomes the replacement character.
 * Input that runs out mid-token or mid-container gives an unexpected-end error; other errors carry
 * an offset. ExpectEnd follows Next's end report to reject trailing text.
 */
#include "collectors/gvxapi/redact_token_reader.h"

#include <fmt/format.h>

namespace gvx::collectors::gvxapi {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Only these four bytes count as white space; a form feed, for one, is an invalid character.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes that a string can hold as they are and that need no further look.
bool isPlainStringByte(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

bool inRange(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Length of the well-formed UTF-8 sequence starting at `pos` (a byte >= 0x80), or 0.
std::size_t utf8SequenceLength(std::string_view s, std::size_t pos) {
    // Bytes past the end read as 0, which is no continuation byte, so a sequence cut off by the
    // end gives 0.
    auto at = [&](std::size_t i) -> unsigned char {
        return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0;
    };
    unsigned char b0 = at(0);
    auto cont = [&](std::size_t i) { return inRange(at(i), 0x80, 0xBF); };
    // The ranges keep to well-formed UTF-8: C0, C1 and F5 upward start nothing, and the narrowed
    // second bytes reject overlong forms after E0 and F0, surrogates after ED and code points
    // above 10FFFF after F4.
    if (inRange(b0, 0xC2, 0xDF)) return cont(1) ? 2 : 0;
    if (b0 == 0xE0) return inRange(at(1), 0xA0, 0xBF) && cont(2) ? 3 : 0;
    if (inRange(b0, 0xE1, 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xED) return inRange(at(1), 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 == 0xF0) return inRange(at(1), 0x90, 0xBF) && cont(2) && cont(3) ? 4 : 0;
    if (inRange(b0, 0xF1, 0xF3)) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4) return inRange(at(1), 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// Callers pass only code points below 0x110000 outside the surrogate range, so these four lengths
// cover every case.
void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The value of four hex digits at `pos`, or -1.
long hex4(std::string_view s, std::size_t pos) {
    // Too few bytes and a bad digit both give -1; the caller tells them apart by the length left.
    if (pos + 4 > s.size()) return -1;
    long v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        char c = s[pos + i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        v = v * 16 + d;
    }
    return v;
}

std::string describeByte(char c) {
    auto b = static_cast<unsigned char>(c);
    // Printable ASCII other than the blank is quoted, e.g. '}'; anything else, blank and newline
    // included, is shown as hex like byte 0x0a.
    if (b >= 0x21 && b < 0x7F) return fmt::format("'{}'", c);
    return fmt::format("byte 0x{:02x}", b);
}

}  // namespace

// The offset is the current position, which callers leave at the offending byte or at the start of
// the failing literal or escape.
Error JsonTokenReader::errorAt(std::string_view what) const {
    return Errorf("invalid JSON at offset {}: {}", pos_, what);
}

Error JsonTokenReader::unexpectedEnd() const { return Error("unexpected end of JSON input"); }

void JsonTokenReader::skipSpace() {
    while (pos_ < input_.size() && isSpace(input_[pos_])) ++pos_;
}

// A finished value at top level ends the document; inside a container a comma or the closer must
// follow.
void JsonTokenReader::valueFinished() { state_ = stack_.empty() ? Expect::Done : Expect::CommaOrEnd; }

Result<JsonToken> JsonTokenReader::Next() {
    for (;;) {
        // Once done, every call reports the end again without reading, leaving bytes after the
        // top-level value to ExpectEnd.
        if (state_ == Expect::Done) return JsonToken::EndOfInput;
        skipSpace();
        if (pos_ == input_.size()) {
            // Every path into Value opens or stays in a container, so an empty stack here means no
            // value has been started and input of only white space ends cleanly; any other end is
            // truncation.
            if (stack_.empty() && state_ == Expect::Value) {
                state_ = Expect::Done;
                return JsonToken::EndOfInput;
            }
            return unexpectedEnd();
        }
        char c = input_[pos_];
        switch (state_) {
            case Expect::Value: return readValue(c);
            // Only right after an opening bracket may the container close at once; after a comma a
            // value or name must follow, so "[1,]" and "{"a":1,}" fail.
            case Expect::ValueOrEnd: return c == ']' ? closeContainer(c) : readValue(c);
            case Expect::NameOrEnd:
                if (c == '}') return closeContainer(c);
                [[fallthrough]];
            case Expect::Name:
                if (c != '"')
                    return errorAt(fmt::format("invalid character {}, expected a member name", describeByte(c)));
                return readName();
            case Expect::CommaOrEnd: {
                char open = stack_.back();
                if (c == ',') {
                    ++pos_;
                    // The comma yields no token; the loop reads on.
                    state_ = open == '{' ? Expect::Name : Expect::Value;
                    continue;
                }
                // The closer must match the innermost opener, so "[1}" fails.
                if ((open == '{' && c == '}') || (open == '[' && c == ']')) return closeContainer(c);
                return errorAt(fmt::format("invalid character {} after {}", describeByte(c),
                                           open == '{' ? "an object member" : "an array element"));
            }
            case Expect::Done: break;
        }
        return JsonToken::EndOfInput;
    }
}

// Called only when `c` matches the last bracket on `stack_`; the closed container counts as a
// finished value of its parent.
Result<JsonToken> JsonTokenReader::closeContainer(char c) {
    stack_.pop_back();
    ++pos_;
    valueFinished();
    return c == '}' ? JsonToken::EndObject : JsonToken::EndArray;
}

Result<JsonToken> JsonTokenReader::readName() {
    // The name's text stays in `text_`, and the colon is consumed here, so the next token is the
    // member's value.
    if (auto s = readString(); !s) return s.error();
    skipSpace();
    if (pos_ == input_.size()) return unexpectedEnd();
    if (input_[pos_] != ':')
        return errorAt(fmt::format("invalid character {} after a member name", describeByte(input_[pos_])));
    ++pos_;
    state_ = Expect::Value;
    return JsonToken::Name;
}

Result<JsonToken> JsonTokenReader::readValue(char c) {
    Status status;
    JsonToken token;
    switch (c) {
        case '{':
        case '[':
            stack_.push_back(c);
            ++pos_;
            state_ = c == '{' ? Expect::NameOrEnd : Expect::ValueOrEnd;
            // A container's value finishes only when its closer is read, in closeContainer.
            return c == '{' ? JsonToken::BeginObject : JsonToken::BeginArray;
        case '"':
            status = readString();
            token = JsonToken::String;
            break;
        case 't':
            status = readLiteral("true");
            token = JsonToken::True;
            break;
        case 'f':
            status = readLiteral("false");
            token = JsonToken::False;
            break;
        case 'n':
            status = readLiteral("null");
            token = JsonToken::Null;
            break;
        default:
            // A number must start with "-" or a digit, so "+1" and ".5" fail here.
            if (c != '-' && !isDigit(c))
                return errorAt(fmt::format("invalid character {}, expected a value", describeByte(c)));
            status = readNumber();
            token = JsonToken::Number;
    }
    if (!status) return status.error();
    valueFinished();
    return token;
}

Status JsonTokenReader::readLiteral(std::string_view word) {
    std::string_view rest = input_.substr(pos_, word.size());
    if (rest == word) {
        pos_ += word.size();
        text_ = word;
        return Ok();
    }
    // A prefix of the word cut off by the end counts as truncation ("tru"), anything else as a bad
    // literal ("trux"); a byte right after the word, as in "truex", is left to the next call or to
    // ExpectEnd.
    if (rest.size() < word.size() && word.substr(0, rest.size()) == rest) return unexpectedEnd();
    return errorAt(fmt::format("invalid literal, expected {}", word));
}

Status JsonTokenReader::readNumber() {
    const std::size_t start = pos_;
    const std::size_t n = input_.size();
    auto digits = [&]() {
        std::size_t from = pos_;
        while (pos_ < n && isDigit(input_[pos_])) ++pos_;
        return pos_ - from;
    };
    auto missingDigit = [&]() -> Status {
        if (pos_ == n) return unexpectedEnd();
        return errorAt(fmt::format("invalid character {} in a number", describeByte(input_[pos_])));
    };
    if (input_[pos_] == '-') ++pos_;
    // One "0" or a run of digits: in "01" the number ends after "0" and the "1" fails as the next
    // token.
    if (pos_ < n && input_[pos_] == '0') {
        ++pos_;
    } else if (digits() == 0) {
        return missingDigit();
    }
    if (pos_ < n && input_[pos_] == '.') {
        ++pos_;
        // A point or an exponent needs at least one digit: "1." at the end is truncation, "1.x" an
        // invalid character.
        if (digits() == 0) return missingDigit();
    }
    if (pos_ < n && (input_[pos_] == 'e' || input_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < n && (input_[pos_] == '+' || input_[pos_] == '-')) ++pos_;
        if (digits() == 0) return missingDigit();
    }
    // A view of the input, sign and exponent included.
    text_ = input_.substr(start, pos_ - start);
    return Ok();
}

Status JsonTokenReader::readString() {
    const std::size_t n = input_.size();
    ++pos_;  // opening quote
    const std::size_t start = pos_;
    // Fast path: no escapes and well-formed UTF-8, so the text can be a view of the input.
    for (;;) {
        while (pos_ < n && isPlainStringByte(static_cast<unsigned char>(input_[pos_]))) ++pos_;
        if (pos_ == n) return unexpectedEnd();
        auto b = static_cast<unsigned char>(input_[pos_]);
        if (b == '"') {
            text_ = input_.substr(start, pos_ - start);
            ++pos_;
            return Ok();
        }
        if (b < 0x80) break;  // an escape or a control character
        std::size_t len = utf8SequenceLength(input_, pos_);
        // A byte that begins no well-formed sequence also leaves the fast path, so the slow path
        // can replace it.
        if (len == 0) break;
        pos_ += len;
    }
    // The bytes scanned so far need no change, so they are copied once and scanning resumes at the
    // byte that stopped the fast path.
    scratch_.assign(input_.substr(start, pos_ - start));
    for (;;) {
        std::size_t runStart = pos_;
        while (pos_ < n && isPlainStringByte(static_cast<unsigned char>(input_[pos_]))) ++pos_;
        scratch_.append(input_.substr(runStart, pos_ - runStart));
        if (pos_ == n) return unexpectedEnd();
        auto b = static_cast<unsigned char>(input_[pos_]);
        if (b == '"') {
            ++pos_;
            // `text_` now views `scratch_`, so it stays valid only until the next string that
            // takes this path.
            text_ = scratch_;
            return Ok();
        }
        if (b >= 0x80) {
            std::size_t len = utf8SequenceLength(input_, pos_);
            if (len == 0) {
                scratch_.append(kReplacementCharacter);
                // Only this byte is replaced; the bytes after it are checked afresh, giving one
                // replacement character per byte that begins no well-formed sequence.
                ++pos_;
            } else {
                scratch_.append(input_.substr(pos_, len));
                pos_ += len;
            }
            continue;
        }
        // Raw bytes below 0x20 must be escaped inside a string.
        if (b < 0x20) return errorAt("control character inside a string");
        // A backslash escape.
        if (pos_ + 1 >= n) return unexpectedEnd();
        char e = input_[pos_ + 1];
        switch (e) {
            case '"':
            case '\\':
            case '/':
                scratch_ += e;
                pos_ += 2;
                continue;
            case 'b':
                scratch_ += '\b';
                pos_ += 2;
                continue;
            case 'f':
                scratch_ += '\f';
                pos_ += 2;
                continue;
            case 'n':
                scratch_ += '\n';
                pos_ += 2;
                continue;
            case 'r':
                scratch_ += '\r';
                pos_ += 2;
                continue;
            case 't':
                scratch_ += '\t';
                pos_ += 2;
                continue;
            case 'u': break;
            default: return errorAt("invalid escape inside a string");
        }
        long cp = hex4(input_, pos_ + 2);
        if (cp < 0)
            return pos_ + 6 > n ? Status(unexpectedEnd()) : Status(errorAt("invalid \\u escape inside a string"));
        pos_ += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 1 < n && input_[pos_] == '\\' && input_[pos_ + 1] == 'u') {
            long low = hex4(input_, pos_ + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                pos_ += 6;
                appendUTF8(scratch_, 0x10000 + ((static_cast<char32_t>(cp) - 0xD800) << 10) +
                                         (static_cast<char32_t>(low) - 0xDC00));
                continue;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            scratch_.append(kReplacementCharacter);  // a surrogate without its partner
        } else {
            appendUTF8(scratch_, static_cast<char32_t>(cp));
        }
    }
}

Status JsonTokenReader::ExpectEnd() {
    // Before Next has reported the end, a value is still open, so this reports truncation.
    if (state_ != Expect::Done) return unexpectedEnd();
    skipSpace();
    if (pos_ != input_.size())
        return errorAt(fmt::format("invalid character {} after the top-level value", describeByte(input_[pos_])));
    return Ok();
}

}  // namespace gvx::collectors::gvxapi
