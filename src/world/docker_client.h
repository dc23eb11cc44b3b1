#pragma once
// The Docker group of the host interface: the subset of the Docker Engine API the program uses.
// Records keep the fields the program relies on plus the Engine's whole JSON document where
// the program writes it out.

#include <memory>
#include <string>

#include "helpers/result.h"

namespace gvx::world {

class DockerClient;
using DockerClientPtr = std::shared_ptr<DockerClient>;

struct DockerClientOptions {
    // Every request is made under this API version (no negotiation), e.g. "v1.24".
    std::string apiVersion = "v1.24";
    // Engine endpoint; only unix:// endpoints are supported.
    std::string host = "unix:///var/run/docker.sock";
};

class Docker {
public:
    virtual ~Docker() = default;
    // Creating a client opens no connection; failures show on the first request.
    virtual Result<DockerClientPtr> NewClientWithOpts(const DockerClientOptions& options) = 0;
};

}  // namespace gvx::world
