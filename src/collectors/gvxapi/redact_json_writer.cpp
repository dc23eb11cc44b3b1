/*
 * Writes JSON text for the redactors. Strings are escaped byte by byte, and doubles are written
 * from their shortest round-trip digits in plain or exponent form. A number literal is rewritten
 * from its double unless the double cannot hold it or would change an integer. dumpSortedJSON
 * walks an nlohmann::json tree with an explicit stack of frames, one per open container, writing
 * the next child of the innermost frame and closing containers whose iterators run out. The
 * anonymous helpers split std::to_chars scientific output into sign, digits and exponent, which
 * both writeShortestDouble and the integer check build on.
 */
#include "collectors/gvxapi/redact_json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace gvx::collectors::gvxapi {

namespace {

// Bytes 0x80 and above are copied as they are, since the text is UTF-8.
bool needsEscape(unsigned char b) { return b < 0x20 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&'; }

// A decimal value as digits (no trailing zeros unless the digits are "0") times a power of ten.
struct Decimal {
    bool negative = false;
    std::string_view digits;
    long exponent = 0;

    // Both sides are normalized without trailing zeros, so equal values compare equal member by
    // member; `digits` compares by content.
    bool operator==(const Decimal&) const = default;
};

// Shortest round-trip digits of `value` in scientific form, e.g. "-1.5e-07".
std::string_view shortestScientific(double value, char (&buf)[64]) {
    // std::to_chars with a format and no precision gives the shortest digits that read back to the
    // same double.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Splits "-d.ddde+XX" into sign, the digits without the point, and the exponent of the first digit.
void splitScientific(std::string_view sci, bool& negative, std::string& digits, long& exponent) {
    negative = !sci.empty() && sci[0] == '-';
    if (negative) sci.remove_prefix(1);
    std::size_t e = sci.find('e');
    digits.clear();
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    std::string_view exp = sci.substr(e + 1);
    // from_chars does not accept a leading '+', so it is stripped; e.g. "-1.5e-07" gives negative,
    // "15" and -7.
    if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
    exponent = 0;
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
}

bool isIntegerLiteral(std::string_view literal) { return literal.find_first_of(".eE") == std::string_view::npos; }

// Whether the integer literal names exactly the value written by writeShortestDouble(value).
bool sameInteger(std::string_view literal, double value) {
    Decimal lit;
    lit.negative = literal[0] == '-';
    std::string_view intDigits = literal.substr(lit.negative ? 1 : 0);
    // Trailing zeros move into the exponent, e.g. "1200" gives digits "12" and exponent 2; a
    // literal of only zeros gives "0".
    std::size_t last = intDigits.find_last_not_of('0');
    if (last == std::string_view::npos) {
        lit.digits = "0";
    } else {
        lit.digits = intDigits.substr(0, last + 1);
        lit.exponent = static_cast<long>(intDigits.size() - last - 1);
    }

    char buf[64];
    Decimal dbl;
    std::string digits;
    long firstDigitExponent = 0;
    splitScientific(shortestScientific(value, buf), dbl.negative, digits, firstDigitExponent);
    dbl.digits = digits;
    // The exponent of the last digit, to match the literal: 1200.0 prints "1.2e+03", giving 3 - 1
    // = 2, so "1200" matches; "9007199254740993" reads back as ...992 and does not.
    dbl.exponent = firstDigitExponent - static_cast<long>(digits.size() - 1);
    return lit == dbl;
}

}  // namespace

void writeJSONString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t run = i;
        while (i < n && !needsEscape(static_cast<unsigned char>(text[i]))) ++i;
        out.append(text.data() + run, i - run);
        if (i == n) break;
        auto b = static_cast<unsigned char>(text[i++]);
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: fmt::format_to(std::back_inserter(out), "\\u{:04x}", b);
        }
    }
    out += '"';
}

void writeShortestDouble(std::string& out, double value) {
    char buf[64];
    bool negative = false;
    std::string digits;
    long exp = 0;
    splitScientific(shortestScientific(value, buf), negative, digits, exp);
    if (negative) out += '-';
    double magnitude = std::fabs(value);
    // Zero never takes the exponent form; it reaches the whole-number branch as "0", or "-0" for a
    // negative zero.
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        // The exponent has a sign and no leading zeros: digits "15" with exp -7 give "1.5e-7".
        fmt::format_to(std::back_inserter(out), "e{}{}", exp < 0 ? '-' : '+', std::labs(exp));
        return;
    }
    const long n = static_cast<long>(digits.size());
    // Below 1, "0." and -exp - 1 zeros come first: digits "12" with exp -4 give "0.00012".
    if (exp < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
    } else if (exp >= n - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exp - (n - 1)), '0');
    } else {
        // Otherwise the point follows exp + 1 digits: "125" with exp 1 gives "12.5".
        out.append(digits, 0, static_cast<std::size_t>(exp + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exp + 1));
    }
}

void writeJSONNumber(std::string& out, std::string_view literal) {
    double value = 0;
    auto r = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    // A fraction is rewritten even when digits are lost, e.g. "1.50" becomes "1.5"; only failed
    // parses, non-finite values and changed integers keep the literal.
    if (r.ec != std::errc() || !std::isfinite(value) || (isIntegerLiteral(literal) && !sameInteger(literal, value))) {
        out.append(literal);
        return;
    }
    writeShortestDouble(out, value);
}

namespace {

// Integers are written exactly from their stored type; a non-finite double and every other type,
// null included, become "null".
void writeScalar(std::string& out, const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::string: writeJSONString(out, v.get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case nlohmann::json::value_t::number_integer: out += fmt::format_int(v.get<std::int64_t>()).str(); break;
        case nlohmann::json::value_t::number_unsigned: out += fmt::format_int(v.get<std::uint64_t>()).str(); break;
        case nlohmann::json::value_t::number_float: {
            double d = v.get<double>();
            if (std::isfinite(d)) {
                writeShortestDouble(out, d);
            } else {
                out += "null";
            }
            break;
        }
        default: out += "null";
    }
}

}  // namespace

std::string dumpSortedJSON(const nlohmann::json& root, bool indent) {
    struct Frame {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
        bool first;
    };
    std::string out;
    std::vector<Frame> stack;
    auto newline = [&](std::size_t depth) {
        if (indent) {
            out += '\n';
            out.append(depth * 2, ' ');
        }
    };
    auto write = [&](const nlohmann::json& v) {
        if (v.is_object() || v.is_array()) {
            bool object = v.is_object();
            // An empty container is written whole and opens no frame, so no line break ever falls
            // inside it.
            if (v.empty()) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? '{' : '[';
            stack.push_back(Frame{&v, v.cbegin(), true});
            return;
        }
        writeScalar(out, v);
    };

    write(root);
    // Each pass closes the innermost container or writes its next child; e.g. {"a":[1]} indented
    // gives "{", "\n  \"a\": [", "\n    1", "\n  ]" and "\n}".
    while (!stack.empty()) {
        Frame& f = stack.back();
        const bool object = f.container->is_object();
        if (f.next == f.container->cend()) {
            stack.pop_back();
            // After the pop the depth is the parent's, so the closer lines up with the line that
            // opened it.
            newline(stack.size());
            out += object ? '}' : ']';
            continue;
        }
        if (!f.first) out += ',';
        f.first = false;
        newline(stack.size());
        if (object) {
            writeJSONString(out, f.next.key());
            out += indent ? ": " : ":";
        }
        const nlohmann::json& child = *f.next;
        ++f.next;  // before write(): it may grow the stack and move `f`
        write(child);
    }
    return out;
}

}  // namespace gvx::collectors::gvxapi
