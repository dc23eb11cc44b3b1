// The Docker part of the simulated host: a client that finds nothing, ever.

#include "world/simulated/internal/virtual_world.h"

namespace gvx::world {

// Each call returns the same client_ pointer, so every caller shares one client, and the options
// argument is never read.
Result<DockerClientPtr> VirtualDocker::NewClientWithOpts(const DockerClientOptions& /*options*/) {
    if (!client_) return Error("client unavailable");
    return client_;
}

// A fixed string that does not depend on any server.
std::string VirtualDockerClient::ClientVersion() { return "1.2.3"; }

Result<ContainerCreateResponse> VirtualDockerClient::ContainerCreate(const ContextPtr&, const ContainerConfig&,
                                                                     const HostConfig&, const NetworkingConfig*,
                                                                     const Platform*, const std::string&) {
    // The arguments are ignored and nothing is recorded, so a later ContainerList still returns an
    // empty list.
    return ContainerCreateResponse{};
}

Result<std::vector<ContainerSummary>> VirtualDockerClient::ContainerList(const ContextPtr&,
                                                                         const ContainerListOptions&) {
    return std::vector<ContainerSummary>{};
}

Result<BodyReaderPtr> VirtualDockerClient::ContainerLogs(const ContextPtr&, const std::string&,
                                                         const ContainerLogsOptions&) {
    // An empty body, so a reader of the logs reaches the end of the stream at once.
    return StringBody("");
}

Status VirtualDockerClient::ContainerStart(const ContextPtr&, const std::string&, const ContainerStartOptions&) {
    // Reports success even though no container exists, and nothing changes.
    return Ok();
}

Result<ContainerStatsResponse> VirtualDockerClient::ContainerStats(const ContextPtr&, const std::string&, bool) {
    // The statistics body is the empty JSON object "{}", and the second member is empty.
    return ContainerStatsResponse{StringBody("{}"), ""};
}

Result<ContainerTopResponse> VirtualDockerClient::ContainerTop(const ContextPtr&, const std::string&,
                                                               const std::vector<std::string>&) {
    return ContainerTopResponse{};
}

// No container ever runs here, so there is nothing to wait for: the outcome is ready at once.
ContainerWaitFuture VirtualDockerClient::ContainerWait(const ContextPtr&, const std::string& container,
                                                       const std::string&) {
    // The promise is fulfilled before its future is returned, so get() on that future never
    // blocks. The error names the container exactly as the caller passed it.
    std::promise<Result<ContainerWaitResponse>> outcome;
    outcome.set_value(Errorf("no such container: {}", container));
    return outcome.get_future();
}

Result<std::vector<ImageSummary>> VirtualDockerClient::ImageList(const ContextPtr&, const ImageListOptions&) {
    return std::vector<ImageSummary>{};
}

// A default-constructed value that carries no host data.
Result<SystemInfo> VirtualDockerClient::Info(const ContextPtr&) { return SystemInfo{}; }

Result<SystemVersion> VirtualDockerClient::ServerVersion(const ContextPtr&) { return SystemVersion{}; }

}  // namespace gvx::world
