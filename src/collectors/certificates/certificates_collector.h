#pragma once
// The "certificates" collector: the certificate the API endpoint presents and every certificate
// in .pem and .crt files below the storage folder, one JSON record per line in
// system/certificates.ndjson.

#include <string>

#include "collectors/certificates/host_certificate.h"
#include "collectors/collector.h"

namespace gvx::collectors::certificates {

class CertificatesCollector : public Collector {
public:
    CertificatesCollector() = default;
    // Tests shorten the host probe's limits.
    explicit CertificatesCollector(ProbeLimits limits) : limits_(limits) {}

    std::string Name() const override { return "certificates"; }
    Outcome Run(config::Config cfg) override;

private:
    ProbeLimits limits_;
};

// Host and port of an endpoint URL (https://host:port, an IPv6 host in brackets). A port that is
// not a number is 0; a URL without a host and port gives "" and 0.
struct EndpointAddress {
    std::string host;
    std::string portText;
    int port = 0;
};
EndpointAddress SplitEndpoint(const std::string& url);

}  // namespace gvx::collectors::certificates
