#pragma once
// The address handed to `openssl s_client -connect`. Host and port come from a file on the host,
// so they are checked first: neither may turn into another option of the command.

#include <cstdint>
#include <string>

#include "base/result.h"

namespace gvx::collectors::clientforwarder {

// "host:port", or "[host]:port" for an IPv6 address. The host must be an IP address or a host
// name (letters, digits, "-", "_" and ".", not starting with "-"), the port within 0..65535;
// anything else is refused with an error saying why.
Result<std::string> probeAddress(const std::string& host, int64_t port);

}  // namespace gvx::collectors::clientforwarder
