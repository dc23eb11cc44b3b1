/*
 * Decodes one search or scroll answer in a single pass over its text. A hand-written Scanner
 * checks each value's syntax and returns its span, the JSON library parses only small scalar
 * spans, and each hit's _source is kept as a view of the exact bytes. decodeOxResp drives
 * Scanner::object and Scanner::array with callbacks that pick out the known members; every other
 * member is still scanned, so malformed JSON anywhere fails the whole answer. Each callback must
 * consume exactly one value, because the scanner expects ',' or a closing bracket straight after
 * it.
 */
#include "collectors/gvxmetrics/ox_response.h"

#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace gvx::collectors::gvxmetrics {

namespace {

// Walks JSON text, finding the extent of values without decoding them.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    // The offset is the scanner's byte position when the check failed, counted from the start of
    // the text.
    Error fail(std::string_view what) const { return Errorf("invalid JSON: {} at offset {}", what, i_); }

    // Only the four JSON whitespace bytes are skipped; any other byte, such as a form feed, stays
    // in place and fails the next check.
    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    bool atEnd() {
        ws();
        return i_ >= s_.size();
    }
    bool peek(char c) {
        ws();
        return i_ < s_.size() && s_[i_] == c;
    }
    // Consumes c only when it is the next non-blank byte; on false the blanks are gone but c's
    // position is kept, so a caller can try another character.
    bool take(char c) {
        if (!peek(c)) return false;
        ++i_;
        return true;
    }

    // The span of one value, checked for well-formedness.
    Result<std::string_view> value() {
        // Blanks are skipped before start is taken, so the span begins at the value itself; blanks
        // after it are not part of the span.
        ws();
        const size_t start = i_;
        if (auto st = skip(0); !st) return st.error();
        return s_.substr(start, i_ - start);
    }

    Result<std::string> string() {
        ws();
        const size_t start = i_;
        // A key must be a string: for example, {1:2} fails here at offset 1.
        if (i_ >= s_.size() || s_[i_] != '"') return fail("expected a string");
        if (auto st = skipString(); !st) return st.error();
        return decodeString(s_.substr(start, i_ - start));
    }

    // Visits the members of an object; `member` returns an error to stop.
    template <typename F>
    Status object(F&& member) {
        // The callback runs with the scanner just after ':' and must consume that member's value;
        // an error it returns ends the walk and is passed on unchanged.
        if (!take('{')) return fail("expected an object");
        // An empty object makes no callbacks; a trailing comma, as in {"a":1,}, fails in string()
        // because '}' cannot be a key.
        if (take('}')) return Ok();
        while (true) {
            auto key = string();
            if (!key) return key.error();
            if (!take(':')) return fail("expected ':'");
            if (auto st = member(*key); !st) return st;
            if (take(',')) continue;
            if (take('}')) return Ok();
            return fail("expected ',' or '}'");
        }
    }

    template <typename F>
    Status array(F&& element) {
        if (!take('[')) return fail("expected an array");
        // A trailing comma, as in [1,], fails inside the next element(), which finds ']' where a
        // value should be.
        if (take(']')) return Ok();
        while (true) {
            if (auto st = element(); !st) return st;
            if (take(',')) continue;
            if (take(']')) return Ok();
            return fail("expected ',' or ']'");
        }
    }

    bool isNull() {
        ws();
        // Only peeks: nothing is consumed, so callers still read the null with value() afterwards.
        return s_.substr(i_, 4) == "null";
    }

private:
    static Result<std::string> decodeString(std::string_view quoted) {
        const std::string_view inner = quoted.substr(1, quoted.size() - 2);
        if (inner.find('\\') == std::string_view::npos) return std::string(inner);
        try {
            return nlohmann::json::parse(quoted).get<std::string>();
        } catch (const nlohmann::json::exception& e) {
            return Error(e.what());
        }
    }

    Status skipString() {
        ++i_;  // opening quote
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '"') {
                ++i_;
                return Ok();
            }
            if (c == '\\') {
                // A backslash as the last byte leaves the loop and fails as an unterminated
                // string.
                if (i_ + 1 >= s_.size()) break;
                const char e = s_[i_ + 1];
                if (e == 'u') {
                    if (i_ + 5 >= s_.size()) break;
                    for (size_t k = 2; k < 6; ++k) {
                        if (!std::isxdigit(static_cast<unsigned char>(s_[i_ + k]))) return fail("invalid escape");
                    }
                    i_ += 6;
                    continue;
                }
                // strchr also matches the terminating NUL of its set, so a backslash followed by a
                // NUL byte would pass the first test; the second test rejects it.
                if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') return fail("invalid escape");
                i_ += 2;
                continue;
            }
            // Raw bytes below 0x20, such as a newline inside a string, are refused; bytes of 0x80
            // and above pass as they are.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
            ++i_;
        }
        return fail("unterminated string");
    }

    Status skip(int depth) {
        // Nesting is refused past 512 levels. This bounds the recursion of skip, object and array
        // on deeply nested input.
        if (depth > 512) return fail("nesting too deep");
        ws();
        if (i_ >= s_.size()) return fail("unexpected end");
        const char c = s_[i_];
        if (c == '"') return skipString();
        if (c == '{') {
            // Member names are still read and checked as strings, then dropped.
            return object([&](const std::string&) { return skip(depth + 1); });
        }
        if (c == '[') {
            return array([&] { return skip(depth + 1); });
        }
        // Literals match by prefix, so in {"a":truex} the true is taken and the leftover x fails
        // at the ',' or '}' check.
        for (std::string_view lit : {"true", "false", "null"}) {
            if (s_.substr(i_, lit.size()) == lit) {
                i_ += lit.size();
                return Ok();
            }
        }
        // Anything else must be a number; a byte that cannot start one gives invalid value.
        return skipNumber();
    }

    Status skipNumber() {
        const size_t start = i_;
        const auto digits = [&] {
            const size_t from = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            return i_ > from;
        };
        // The accepted form is an optional '-' and digits, then an optional '.' with digits, then
        // an optional e or E with an optional sign and digits. So 1e5 and -0.25 pass, while 1. and
        // .5 fail.
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        if (!digits()) {
            // Rewinding makes the error offset point at the start of the bad value, not just after
            // a lone '-'.
            i_ = start;
            return fail("invalid value");
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digits()) return fail("invalid number");
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) return fail("invalid number");
        }
        return Ok();
    }

    // s_ is a view: the text must outlive the scanner and every span it hands out.
    std::string_view s_;
    size_t i_ = 0;
};

// Whether `v` holds a value of T's JSON kind.
template <typename T>
bool holds(const nlohmann::json& v) {
    // Integral fields accept only integer JSON numbers, so a took of 1.5 is refused; double fields
    // accept any number, so a _score of 3 is accepted.
    if constexpr (std::is_same_v<T, bool>) {
        return v.is_boolean();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return v.is_string();
    } else if constexpr (std::is_integral_v<T>) {
        return v.is_number_integer();
    } else {
        return v.is_number();
    }
}

template <typename T>
Status scalar(Scanner& sc, const char* field, T& out) {
    // The span is scanned first, so it is well-formed; the library then parses it alone without
    // exceptions, and a parse failure shows up as a discarded value.
    auto span = sc.value();
    if (!span) return span.error();
    const auto v = nlohmann::json::parse(*span, nullptr, /*allow_exceptions=*/false);
    // A JSON null leaves the field as it was, which is the default set in OxResp for a fresh
    // answer.
    if (v.is_null()) return Ok();
    // For example, "took":"5" gives cannot unmarshal "5" into field took.
    if (v.is_discarded() || !holds<T>(v)) return Errorf("cannot unmarshal {} into field {}", *span, field);
    out = v.get<T>();
    return Ok();
}

// Only four metadata members are decoded. _source is kept as its raw span, nested objects
// included, and any other member is scanned and dropped. A repeated key overwrites the earlier
// value.
Status readHit(Scanner& sc, OxHit& hit) {
    return sc.object([&](const std::string& key) -> Status {
        if (key == "_index") return scalar(sc, "_index", hit.Index);
        if (key == "_type") return scalar(sc, "_type", hit.Type);
        if (key == "_id") return scalar(sc, "_id", hit.ID);
        if (key == "_score") return scalar(sc, "_score", hit.Score);
        auto span = sc.value();
        if (!span) return span.error();
        if (key == "_source") hit.Source = *span;
        return Ok();
    });
}

}  // namespace

Status TotalCounter::UnmarshalJSON(std::string_view json) {
    // The JSON library takes a NUL byte for the end of its input, so "42\0junk" would read as 42;
    // JSON text never holds a raw NUL.
    if (json.find('\0') != std::string_view::npos) return Errorf("unable to unmarshal {} into a TotalCounter", json);
    // Library exceptions are caught and dropped, so unparseable text, a non-integer such as 4.2,
    // and an object without an integer value all end in the same error below.
    try {
        const auto v = nlohmann::json::parse(json);
        if (v.is_number_integer()) {
            total = v.get<int64_t>();
            return Ok();
        }
        if (v.is_object()) {
            auto it = v.find("value");
            if (it != v.end() && it->is_number_integer()) {
                total = it->get<int64_t>();
                return Ok();
            }
        }
    } catch (const nlohmann::json::exception&) {
    }
    return Errorf("unable to unmarshal {} into a TotalCounter", json);
}

// A body of null gives an answer with every field at its default. Otherwise the top level must be
// one object; keys not listed here are scanned and dropped.
Result<OxResp> decodeOxResp(std::string_view body) {
    OxResp r;
    Scanner sc(body);
    if (sc.isNull()) return r;
    auto st = sc.object([&](const std::string& key) -> Status {
        if (key == "_scroll_id") return scalar(sc, "_scroll_id", r.ScrollID);
        if (key == "took") return scalar(sc, "took", r.Took);
        if (key == "timed_out") return scalar(sc, "timed_out", r.TimedOut);
        if (key == "_shards") {
            // A null _shards is consumed with value(), which cannot fail after isNull, and the
            // defaults are kept.
            if (sc.isNull()) return sc.value().has_value() ? Ok() : Status(sc.fail("invalid value"));
            return sc.object([&](const std::string& k) -> Status {
                if (k == "total") return scalar(sc, "total", r.Shards.Total);
                if (k == "successful") return scalar(sc, "successful", r.Shards.Successful);
                if (k == "skipped") return scalar(sc, "skipped", r.Shards.Skipped);
                if (k == "failed") return scalar(sc, "failed", r.Shards.Failed);
                auto v = sc.value();
                return v ? Ok() : Status(v.error());
            });
        }
        if (key == "hits") {
            if (sc.isNull()) return sc.value().has_value() ? Ok() : Status(sc.fail("invalid value"));
            return sc.object([&](const std::string& k) -> Status {
                if (k == "total") {
                    auto v = sc.value();
                    if (!v) return v.error();
                    // A null total is recognised by its raw span text and leaves 0. Any other
                    // value goes to TotalCounter, so its errors carry that message rather than
                    // cannot unmarshal.
                    if (*v == "null") return Ok();
                    return r.Hits.Total.UnmarshalJSON(*v);
                }
                if (k == "max_score") return scalar(sc, "max_score", r.Hits.MaxScore);
                if (k == "hits") {
                    if (sc.isNull()) return sc.value().has_value() ? Ok() : Status(sc.fail("invalid value"));
                    return sc.array([&]() -> Status {
                        // Each hit is decoded into a fresh OxHit, so a member missing from one hit
                        // keeps its default instead of the previous hit's value.
                        OxHit hit;
                        if (auto hs = readHit(sc, hit); !hs) return hs;
                        r.Hits.Hits.push_back(std::move(hit));
                        return Ok();
                    });
                }
                auto v = sc.value();
                return v ? Ok() : Status(v.error());
            });
        }
        auto v = sc.value();
        return v ? Ok() : Status(v.error());
    });
    if (!st) return st.error();
    // Anything but blanks after the closing brace fails, so two concatenated answers are refused.
    if (!sc.atEnd()) return sc.fail("trailing data");
    return r;
}

}  // namespace gvx::collectors::gvxmetrics
