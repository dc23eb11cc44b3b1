#pragma once
// ZooKeeper's monitoring figures: the answer of the platform's ZooKeeper server to its "mntr"
// four-letter command, asked over TCP on the address its container publishes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/duration.h"
#include "base/result.h"
#include "logging/logging.h"
#include "store/tar/sugared_tarwriter.h"
#include "world/docker_client.h"

namespace gvx::collectors::zookeeper {

// The platform publishes ZooKeeper's client port in this range.
inline constexpr uint16_t kMntrPortLow = 2100;
inline constexpr uint16_t kMntrPortHigh = 2199;
inline constexpr Duration kMntrConnectTimeout = std::chrono::seconds(8);
// A server that accepts but never closes must not hold up the rest of the collection; reading
// ends here and what arrived is kept.
inline constexpr Duration kMntrReadLimit = std::chrono::seconds(30);

// The last published port in the ZooKeeper range, in list order.
std::optional<uint16_t> mntrPort(const world::ContainerSummary& container);
// The gateway of the "podman" network, else of the "bridge" network; empty when neither has one.
std::string mntrGateway(const world::ContainerSummary& container);
// host:port, with an IPv6 host in square brackets.
std::string joinHostPort(const std::string& host, uint16_t port);

struct MntrLimits {
    Duration connect = kMntrConnectTimeout;
    Duration read = kMntrReadLimit;
};

// Connects to host:port (a numeric address), sends "mntr\n" and reads until the server closes
// the connection. Only connecting can fail ("dial tcp <address>: ..."); a read error or the read
// limit ends the reading and keeps what arrived.
Result<std::string> fetchMNTR(const std::string& host, uint16_t port, const MntrLimits& limits = {});

// The sub-step for one ZooKeeper container: finds port and gateway, asks the server and stores
// its answer as gvx/zookeeper-mntr.txt. Problems are logged to `log`; nothing here fails.
void zookeeperMNTR(const world::ContainerSummary& container, const store::tar::SugaredTarwriter& store,
                   const logging::Logger& log, const MntrLimits& limits = {});

}  // namespace gvx::collectors::zookeeper
