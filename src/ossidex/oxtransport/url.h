#pragma once
// The parts of a server address the transport needs: scheme, user information, host with port
// and path. The path is kept as written (percent-escapes untouched), because it is put in front
// of every request path unchanged.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gvx::ossidex::oxtransport {

struct URL {
    std::string Scheme;
    // User information, decoded; present only when the address carries "user@" or "user:pass@".
    std::optional<std::string> User;
    std::optional<std::string> Password;
    std::string Host;  // host and optional ":port"
    std::string Path;  // raw, may be empty
    std::string RawQuery;

    // scheme://host/path[?query], without the user information.
    std::string String() const;
};

// Accepts absolute addresses of the form scheme://[user[:password]@]host[:port][/path][?query].
// Errors read `parse "<address>": <reason>`.
Result<URL> ParseURL(std::string_view address);

}  // namespace gvx::ossidex::oxtransport
