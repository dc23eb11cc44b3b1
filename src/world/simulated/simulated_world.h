#pragma once
// The simulated host: a World held entirely in memory, so that a whole run can be played on a
// machine without the platform. Files live in an in-memory tree, commands answer from a table
// of canned outputs, HTTP requests go to the canned coordinator API and Docker answers every
// request with an empty result. Nothing of it touches the real host's files, processes,
// network or Docker Engine.

#include <stdexcept>
#include <string>

#include "world/http_client.h"
#include "world/world.h"

namespace gvx::world {

// The coordinator host name of a simulated run; the pre-filled ensemble state file names it as
// its one coordinator. Under a reserved top-level domain, so that probes which do reach the
// real network (the certificate probe) never find a real host.
inline constexpr const char* DefaultCoordinatorHost = "coordinator1.test";

struct SimulatedWorldConfiguration {
    std::string BaseDir;          // the simulated storage folder
    std::string CoordinatorHost;  // host name the canned coordinator API answers for
};

// Thrown for a request to a host other than the simulated coordinator: such a request is a fault
// of the caller, so it ends the requesting step ("unprocessed request GET https://...") instead
// of handing the caller an answer or an error to go on with.
class UnprocessedRequest : public std::runtime_error {
public:
    explicit UnprocessedRequest(const HttpRequest& request);
};

// The pre-filled simulated host: runner "abc" below `BaseDir`, the client-forwarder's ensemble
// state file naming DefaultCoordinatorHost, sample certificate files, the one canned command
// "ls -la /mnt/data", the canned coordinator API for `CoordinatorHost` and the empty Docker
// client. Safe for concurrent use.
WorldPtr SimulatedWorldWithConf(const SimulatedWorldConfiguration& configuration);

}  // namespace gvx::world
