/*
 * Builds an nlohmann::json tree from the tokens of JsonTokenReader without recursion, keeping a
 * stack of pointers to the containers still open so that each new value lands in the innermost
 * one. numberValue turns number literals into values. Integers stay exact in int64 or uint64 where
 * they fit, and other literals become doubles. A literal too small for a double becomes a zero of
 * the same sign, while one too large is an error, which tooLarge decides from the literal's
 * digits.
 */
#include "collectors/gvxapi/redact_json_document.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "collectors/gvxapi/redact_token_reader.h"

namespace gvx::collectors::gvxapi {

namespace {

// Whether a number literal that a double cannot hold is too large (rather than too small).
bool tooLarge(std::string_view literal) {
    if (!literal.empty() && literal[0] == '-') literal.remove_prefix(1);
    std::size_t e = literal.find_first_of("eE");
    std::string_view mantissa = literal.substr(0, e);
    std::size_t point = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, point);
    long magnitude;
    // JSON allows no leading zeros, so a whole part other than "0" starts with a nonzero digit and
    // its length gives that digit's power of ten, e.g. "123.4" gives 2.
    if (whole != "0") {
        magnitude = static_cast<long>(whole.size()) - 1;
    } else {
        std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
        std::size_t firstNonZero = fraction.find_first_not_of('0');
        // With a zero whole part the first nonzero fraction digit sets the power, e.g. "0.00012"
        // has it at index 3 and gives -4.
        magnitude = -static_cast<long>(firstNonZero == std::string_view::npos ? fraction.size() : firstNonZero) - 1;
    }
    if (e == std::string_view::npos) return magnitude > 0;
    std::string_view exp = literal.substr(e + 1);
    bool negativeExp = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
    long expValue = 0;
    auto r = std::from_chars(exp.data(), exp.data() + exp.size(), expValue);
    if (r.ec != std::errc()) return !negativeExp;  // an exponent with more digits than a long
    // The leading digit's power plus the exponent decides, e.g. "1e400" gives 400 (too large) and
    // "0.01e-400" gives -402 (too small).
    return (negativeExp ? magnitude - expValue : magnitude + expValue) > 0;
}

Result<nlohmann::json> numberValue(std::string_view literal) {
    const char* first = literal.data();
    const char* last = first + literal.size();
    if (literal == "-0") return nlohmann::json(-0.0);  // keeps its sign, as the order-keeping redactor does
    // Literals without fraction or exponent are tried as int64, then as uint64 up to 2^64-1; a
    // longer integer falls through to a double.
    if (literal.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t i = 0;
        if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) return nlohmann::json(i);
        std::uint64_t u = 0;
        if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) return nlohmann::json(u);
    }
    double d = 0;
    auto r = std::from_chars(first, last, d);
    // On out of range from_chars leaves `d` untouched, so the value is built here: "-1e-400" gives
    // -0.0.
    if (r.ec == std::errc::result_out_of_range) {
        if (tooLarge(literal)) return Errorf("number {} is out of range", literal);
        return nlohmann::json(literal[0] == '-' ? -0.0 : 0.0);
    }
    if (r.ec != std::errc()) return Errorf("invalid number {}", literal);
    return nlohmann::json(d);
}

}  // namespace

Result<nlohmann::json> parseJSONDocument(std::string_view text) {
    JsonTokenReader reader(text);
    nlohmann::json root;
    std::vector<nlohmann::json*> open;  // containers not yet closed, innermost last
    std::string name;
    bool haveRoot = false;

    // Places a new value in the innermost container (or as the root) and gives its slot.
    auto place = [&](nlohmann::json value) -> nlohmann::json& {
        if (open.empty()) {
            haveRoot = true;
            root = std::move(value);
            return root;
        }
        nlohmann::json& parent = *open.back();
        if (parent.is_object()) {
            nlohmann::json& slot = parent[name];
            slot = std::move(value);  // a repeated name keeps the last value
            return slot;
        }
        // A push_back may reallocate this array, but no pointer into it is held: a child's slot
        // enters `open` only after place returns and leaves before its parent grows again.
        parent.push_back(std::move(value));
        return parent.back();
    };

    for (;;) {
        auto token = reader.Next();
        if (!token) return token.error();
        switch (*token) {
            case JsonToken::EndOfInput:
                // The reader reports the end without a root only for input holding no value.
                if (!haveRoot) return Error("unexpected end of JSON input");
                if (auto end = reader.ExpectEnd(); !end) return end.error();
                return root;
            case JsonToken::BeginObject: open.push_back(&place(nlohmann::json::object())); break;
            case JsonToken::BeginArray: open.push_back(&place(nlohmann::json::array())); break;
            case JsonToken::EndObject:
            case JsonToken::EndArray: open.pop_back(); break;
            // Copied, because the reader's text may view its scratch buffer, which the member's
            // own string value can overwrite before place uses the name.
            case JsonToken::Name: name.assign(reader.Text()); break;
            case JsonToken::String: place(nlohmann::json(std::string(reader.Text()))); break;
            case JsonToken::Number: {
                auto number = numberValue(reader.Text());
                if (!number) return number.error();
                place(std::move(*number));
                break;
            }
            case JsonToken::True: place(true); break;
            case JsonToken::False: place(false); break;
            case JsonToken::Null: place(nullptr); break;
        }
    }
}

}  // namespace gvx::collectors::gvxapi
