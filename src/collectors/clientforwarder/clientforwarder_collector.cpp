/*
 * Reads the client-forwarder's ensemble state file from the host, parses it, and probes each
 * coordinator's client, election and leader ports, each shifted by 10000, with `openssl s_client
 * -connect`. The printed text of each probe becomes one record. A missing or unparsable file skips
 * the whole collector. A refused address or a probe with no output is logged, and only that probe
 * is left out. All records go into one JSON array in the store, and only a failed write fails the
 * collector.
 */
#include "collectors/clientforwarder/clientforwarder_collector.h"

#include <cstdint>
#include <vector>

#include "collectors/clientforwarder/port_connection.h"
#include "collectors/clientforwarder/probe_address.h"
#include "discovery/ensemble_state.h"
#include "world/fs_util.h"
#include "world/host_reader.h"

namespace gvx::collectors::clientforwarder {

namespace {

// Added to each port read from the file; a client port of 2181 is probed as 12181.
constexpr int64_t kForwardedPortOffset = 10000;
constexpr const char* kSkipped = "skipping collection of client forwarder connectivity";

}  // namespace

Outcome ClientForwarderCollector::Run(config::Config cfg) {
    const logging::Logger logger = cfg.NewLogger("client-forwarder");

    auto content = world::ReadHostFile(cfg, discovery::EnsembleStateFilePath(cfg.NorvaneFolder, cfg.RunnerName));
    if (!content) {
        logger.Warnf("unable to open clientForwarder configuration: {}", content.error().message());
        return Outcome::Skipped(kSkipped, content.error());
    }
    auto state = discovery::ParseEnsembleState(*content);
    if (!state) {
        logger.Error(state.error().message());  // "unable to parse client forwarder configuration file: ..."
        return Outcome::Skipped(kSkipped, state.error());
    }
    // Entries the parser passed over are each logged as a warning, and collection goes on.
    for (const auto& skipped : state->Skipped) logger.Warn(skipped);

    std::vector<PortConnectionData> records;
    for (const discovery::Coordinator& c : state->Coordinators) {
        const struct {
            const char* type;
            int64_t port;
        } probes[] = {{"client", c.ClientPort}, {"election", c.ElectionPort}, {"leader", c.LeaderPort}};
        for (const auto& probe : probes) {
            // The file's number may be anything; a huge one must not overflow (it is refused below).
            const int64_t port =
                probe.port <= INT64_MAX - kForwardedPortOffset ? probe.port + kForwardedPortOffset : INT64_MAX;
            auto address = probeAddress(c.PublicHostname, port);
            if (!address) {
                logger.Errorf("Error connecting to {}:{}: {}", c.PublicHostname, port, address.error().message());
                continue;
            }
            // No shell; standard input is the null device, so the client ends after the handshake.
            world::CommandOutput out =
                cfg.ExecWithCombinedOutputTimeout("openssl", {"s_client", "-connect", *address}, probeTimeout_);
            // An empty output counts as a failed probe even with a good status; the message is
            // then "no output", otherwise the command's error.
            if (out.output.empty()) {
                logger.Errorf("Error connecting to {}:{}: {}", c.PublicHostname, port,
                              out.status ? std::string("no output") : out.status.error().message());
                continue;
            }
            // A time-out that still printed something keeps the output with a warning; other
            // failing statuses that produced output are kept without one.
            if (!out.status && out.status.error().message().rfind("command timed out", 0) == 0) {
                logger.Warnf("openssl s_client -connect {}: {}; keeping what it printed", *address,
                             out.status.error().message());
            }
            // Records follow the coordinators' order and, within each, client, election, leader.
            records.push_back({c.Name, probe.type, c.PublicHostname, port, std::move(out.output)});
        }
    }

    // With no records, an empty array is still written.
    nlohmann::ordered_json doc = nlohmann::ordered_json::array();
    for (const auto& r : records) doc.push_back(ToJSON(r));
    if (Status written = cfg.Store.WriteJSON("clientforwarder-connectivity.json", doc); !written) {
        return Outcome::Failed(written.error());
    }
    return Outcome::Collected("collected information on client-forwarder connectivity");
}

}  // namespace gvx::collectors::clientforwarder
