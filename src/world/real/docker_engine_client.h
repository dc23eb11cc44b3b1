#pragma once
// The Docker group of the real host: clients of the Docker Engine on its local Unix socket.

#include "world/docker_client.h"

namespace gvx::world {

// Stateless. Each client pins the API version of its options on every request (no negotiation)
// and reads no environment settings; creating one opens no connection.
class RealDocker : public Docker {
public:
    Result<DockerClientPtr> NewClientWithOpts(const DockerClientOptions& options) override;
};

}  // namespace gvx::world
