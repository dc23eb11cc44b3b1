#pragma once
// The "client-forwarder" collector: from this host, a TLS handshake with every coordinator of
// the client-forwarder's ensemble state file on its client, election and leader ports, as
// `openssl s_client` prints it, stored in system/clientforwarder-connectivity.json.

#include <chrono>
#include <string>

#include "base/duration.h"
#include "collectors/collector.h"

namespace gvx::collectors::clientforwarder {

// An address that never answers would otherwise hold the collector until its own time-out, and
// what the others printed would be lost with it.
inline constexpr Duration kProbeTimeout = std::chrono::seconds(10);

class ClientForwarderCollector : public Collector {
public:
    explicit ClientForwarderCollector(Duration probeTimeout = kProbeTimeout) : probeTimeout_(probeTimeout) {}

    std::string Name() const override { return "client-forwarder"; }
    Outcome Run(config::Config cfg) override;

private:
    Duration probeTimeout_;
};

}  // namespace gvx::collectors::clientforwarder
