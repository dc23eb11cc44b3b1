/*
 * Checks a host and port taken from a file before they become one argument of an openssl command,
 * then formats them as host:port.
 */
#include "collectors/clientforwarder/probe_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fmt/format.h>

#include "base/text.h"

namespace gvx::collectors::clientforwarder {

namespace {

bool isIPv6(const std::string& host) {
    in6_addr addr{};
    // inet_pton returns 1 only for a valid textual IPv6 address.
    return ::inet_pton(AF_INET6, host.c_str(), &addr) == 1;
}

bool isHostName(const std::string& host) {
    // A leading '-' is refused so the host cannot read as an option; names over 253 characters or
    // starting with '.' are refused too.
    if (host.empty() || host.size() > 253 || host[0] == '-' || host[0] == '.') return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

Result<std::string> probeAddress(const std::string& host, int64_t port) {
    if (port < 0 || port > 65535) return Errorf("refusing to probe: port {} out of range", port);
    // Any ':' means the host must be an IPv6 address; "::1" with port 12181 gives "[::1]:12181".
    if (host.find(':') != std::string::npos) {
        if (!isIPv6(host)) return Errorf("refusing to probe: {} is not an IP address or host name", Quote(host));
        return fmt::format("[{}]:{}", host, port);
    }
    if (!isHostName(host)) return Errorf("refusing to probe: {} is not an IP address or host name", Quote(host));
    return fmt::format("{}:{}", host, port);
}

}  // namespace gvx::collectors::clientforwarder
