#pragma once
// The certificate a TLS server presents, fetched directly over the network (also in a simulated
// run): verification off, TLS 1.1 or later.

#include <chrono>
#include <string>

#include "base/duration.h"
#include "base/result.h"
#include "collectors/certificates/certificate_records.h"
#include "logging/logging.h"

namespace gvx::collectors::certificates {

// Connecting and the handshake are bounded each, so an address that never answers costs
// seconds rather than the collector's whole time.
struct ProbeLimits {
    Duration connect = std::chrono::seconds(10);
    Duration handshake = std::chrono::seconds(10);
};

// The leaf certificate of host:port (an IPv6 host in brackets). On failure logs the warning
// "<host>:<port> does not support SSL certificate: <error, line breaks shown as \n>" and
// returns the error.
Result<HostCertificate> getHostCertificate(const std::string& host, int port, const logging::Logger& logger,
                                           ProbeLimits limits = {});

}  // namespace gvx::collectors::certificates
