/*
 * Splits an absolute server address into the URL fields and prints them back without the user
 * information. ParseURL first rejects control characters and spaces, then cuts the scheme at
 * "://", drops any fragment, and splits off the query and the path. It then decodes the user
 * information and checks the port, and what is left of the authority becomes the host. The helpers
 * in the anonymous namespace serve only this parse.
 */
#include "ossidex/oxtransport/url.h"

#include <cctype>

#include <fmt/format.h>

#include "base/text.h"

namespace gvx::ossidex::oxtransport {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns nullopt when a '%' is not followed by two hex digits, so "a%2" and "a%zz" fail, while
// "a%41" gives "aA".
std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// A letter must come first, then only letters, digits, '+', '-' or '.', so "1http" and the empty
// scheme fail.
bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::string URL::String() const {
    std::string out = Scheme + "://" + Host + Path;
    if (!RawQuery.empty()) out += "?" + RawQuery;
    return out;
}

Result<URL> ParseURL(std::string_view address) {
    const auto fail = [&](std::string_view reason) {
        return Error(fmt::format("parse {}: {}", Quote(address), reason));
    };
    for (char c : address) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("invalid control character in URL");
        if (c == ' ') return fail("invalid character \" \" in URL");
    }
    const size_t sep = address.find("://");
    if (sep == std::string_view::npos) return fail("missing scheme or host");
    URL url;
    url.Scheme = std::string(address.substr(0, sep));
    if (!validScheme(url.Scheme)) return fail("first path segment in URL cannot contain colon");
    for (auto& c : url.Scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    std::string_view rest = address.substr(sep + 3);
    // The fragment is cut before the query is split off, so "h/p?a=1#x" leaves RawQuery "a=1".
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        url.RawQuery = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) url.Path = std::string(rest.substr(slash));

    // rfind means the last '@' ends the user information: "a@b:p@host" gives user "a@b", password
    // "p", host "host".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const size_t colon = info.find(':');
        // With no colon, substr(0, npos) makes all of the user information the user, and Password
        // stays unset.
        auto user = percentDecode(info.substr(0, colon));
        if (!user) return fail("invalid userinfo");
        url.User = std::move(*user);
        if (colon != std::string_view::npos) {
            auto password = percentDecode(info.substr(colon + 1));
            if (!password) return fail("invalid userinfo");
            url.Password = std::move(*password);
        }
    }
    // A port, when given, is digits only (an IPv6 literal keeps its colons inside brackets).
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    // Only a colon after the closing bracket counts as a port: "[::1]:9200" checks "9200", while
    // "[::1]" checks nothing.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view port = authority.substr(colon + 1);
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                return fail(fmt::format("invalid port {} after host", Quote(authority.substr(colon))));
            }
        }
    }
    url.Host = std::string(authority);
    if (url.Host.empty()) return fail("missing host");
    return url;
}

}  // namespace gvx::ossidex::oxtransport
