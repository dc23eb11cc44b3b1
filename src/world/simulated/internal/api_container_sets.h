#pragma once
// The shape of the simulated coordinator's container-set documents. Each container is described
// once (ContainerSpec); its entry in the set, its instance and the Docker inspect document of
// that instance are all made from that one description, so they always agree.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gvx::world::virtualapi {

struct PortBindingSpec {
    std::string containerPort;  // "9243/tcp"
    std::string hostPort;       // "9243"
};

struct ContainerSpec {
    std::string name;         // "proxyv2"; the instance is named "/frc-<set>-<name>"
    std::string containerId;  // 64 hexadecimal digits
    std::string imageId;      // "sha256:" and 64 hexadecimal digits
    std::string hostname;
    std::string user;
    std::string workingDir;
    std::vector<std::string> entrypoint;
    std::vector<std::string> cmd;
    // NAME=value; credential values hold the placeholder "__CREDENTIAL__".
    std::vector<std::string> env;
    std::vector<std::string> exposedPorts;  // "9243/tcp"
    std::vector<std::pair<std::string, std::string>> labels;
    std::vector<std::string> capAdd;
    std::vector<std::string> capDrop;
    std::vector<std::string> extraHosts;  // "name:address"
    std::string networkMode;              // "host" or "bridge"
    std::string restartPolicy;            // "always", "unless-stopped", ...
    std::vector<PortBindingSpec> portBindings;
    std::vector<std::string> binds;  // "source:target[:mode]"
    std::vector<std::pair<std::string, std::string>> sysctls;
    bool privileged = false;
    std::vector<std::string> volumes;  // container paths
    std::string createdAt;             // RFC 3339
    std::string startedAt;
    int pid = 0;
    std::string ipAddress;  // bridge networks only
};

// The platform image every simulated container runs.
inline constexpr const char* PlatformImage = "docker.norvane.test/gvx/gvx:3.7.0-latest";
// The runner the simulated host is.
inline constexpr const char* SimulatedRunner = "abc";

// The container-set document (two-space indentation) of the set `setId` holding `containers`,
// each with one running instance.
std::string ContainerSetDocument(const std::string& setId, const std::vector<ContainerSpec>& containers);

// The three sets of the simulated platform, one source file each.
std::string ProxiesContainerSet();
std::string AllocatorsContainerSet();
std::string ZookeeperServersContainerSet();

}  // namespace gvx::world::virtualapi
