// Builds the simulated coordinator's container-set documents from their container descriptions:
// the platform's container entry (config, instances, switches) with a Docker inspect document
// of the running instance inside.

#include <nlohmann/json.hpp>

#include "world/simulated/internal/api_container_sets.h"
#include "world/simulated/internal/api_documents.h"

namespace gvx::world::virtualapi {

namespace {

using json = nlohmann::ordered_json;

// Copies the strings into a JSON array in order. An empty vector gives [] rather than null, so
// callers that want null test empty() first.
json stringList(const std::vector<std::string>& items) {
    auto list = json::array();
    for (const auto& item : items) list.push_back(item);
    return list;
}

// Builds an ordered JSON object from the pairs in their given order. A repeated key overwrites the
// earlier value but keeps its first position.
json stringMap(const std::vector<std::pair<std::string, std::string>>& items) {
    auto map = json::object();
    for (const auto& [k, v] : items) map[k] = v;
    return map;
}

// "source:target[:mode]"
struct Bind {
    // mode is empty when the bind has no second colon.
    std::string source, target, mode;
};

// Splits at the first two colons. "/etc/localtime:/etc/localtime:ro" gives source
// "/etc/localtime", target "/etc/localtime" and mode "ro"; "a:b" gives target "b" and an empty
// mode; in "a:b:c:d" the mode is "c:d".
Bind parseBind(const std::string& bind) {
    Bind b;
    auto first = bind.find(':');
    b.source = bind.substr(0, first);
    auto second = bind.find(':', first + 1);
    b.target = bind.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) b.mode = bind.substr(second + 1);
    return b;
}

// A Docker-style name with a leading slash, e.g. "/frc-proxies-route-server". Both the instance
// container_name and the inspect Name use it, so the two always agree.
std::string instanceName(const std::string& setId, const ContainerSpec& c) { return "/frc-" + setId + "-" + c.name; }

// The platform's own view of the spec, with snake_case keys. Empty lists stay [] here, unlike
// inspectHostConfig, which turns empty caps and extra hosts into null.
json platformConfig(const ContainerSpec& c) {
    json portBindings = json::object();
    for (const auto& p : c.portBindings) {
        // Each container port maps to a one-element array holding the wildcard host IP and the
        // host port. This mirrors the inspect shape with snake_case keys.
        portBindings[p.containerPort] = json::array({json{{"host_ip", "0.0.0.0"}, {"host_port", p.hostPort}}});
    }
    // The restart policy always carries a maximum retry count of 0, and sysctls becomes an object
    // keyed by sysctl name.
    json hostConfig = {
        {"capabilities", {{"add", stringList(c.capAdd)}, {"drop", stringList(c.capDrop)}}},
        {"extra_hosts", stringList(c.extraHosts)},
        {"network_mode", c.networkMode},
        {"restart_policy", {{"name", c.restartPolicy}, {"maximum_retry_count", 0}}},
        {"port_bindings", portBindings},
        {"binds", stringList(c.binds)},
        {"sysctls", stringMap(c.sysctls)},
        {"privileged", c.privileged},
    };
    // image is the shared PlatformImage constant, not the spec's imageId; the id appears only in
    // the instance entry and the inspect document.
    return {
        {"image", PlatformImage},
        {"user", c.user},
        {"working_dir", c.workingDir},
        {"entrypoint", stringList(c.entrypoint)},
        {"cmd", stringList(c.cmd)},
        {"env", stringList(c.env)},
        {"exposed_ports", stringList(c.exposedPorts)},
        {"labels", stringMap(c.labels)},
        {"host_config", hostConfig},
        {"volumes", stringList(c.volumes)},
    };
}

// Builds Docker's HostConfig shape: spec-derived fields are filled in and every other field is a
// fixed default. CapAdd, CapDrop and ExtraHosts become null when empty, so the route server shows
// "CapAdd": null.
json inspectHostConfig(const ContainerSpec& c) {
    json portBindings = json::object();
    for (const auto& p : c.portBindings) {
        portBindings[p.containerPort] = json::array({json{{"HostIp", "0.0.0.0"}, {"HostPort", p.hostPort}}});
    }
    return {
        {"Binds", stringList(c.binds)},
        {"ContainerIDFile", ""},
        {"LogConfig", {{"Type", "json-file"}, {"Config", {{"max-file", "5"}, {"max-size", "100m"}}}}},
        {"NetworkMode", c.networkMode},
        {"PortBindings", portBindings},
        {"RestartPolicy", {{"Name", c.restartPolicy}, {"MaximumRetryCount", 0}}},
        {"AutoRemove", false},
        {"VolumeDriver", ""},
        {"VolumesFrom", nullptr},
        {"CapAdd", c.capAdd.empty() ? json(nullptr) : stringList(c.capAdd)},
        {"CapDrop", c.capDrop.empty() ? json(nullptr) : stringList(c.capDrop)},
        {"CgroupnsMode", "host"},
        {"Dns", json::array()},
        {"DnsOptions", json::array()},
        {"DnsSearch", json::array()},
        {"ExtraHosts", c.extraHosts.empty() ? json(nullptr) : stringList(c.extraHosts)},
        {"GroupAdd", nullptr},
        {"IpcMode", "private"},
        {"Cgroup", ""},
        {"Links", nullptr},
        {"OomScoreAdj", 0},
        {"PidMode", ""},
        {"Privileged", c.privileged},
        {"PublishAllPorts", false},
        {"ReadonlyRootfs", false},
        {"SecurityOpt", nullptr},
        {"UTSMode", ""},
        {"UsernsMode", ""},
        {"ShmSize", 67108864},
        {"Runtime", "runc"},
        {"ConsoleSize", {0, 0}},
        {"Isolation", ""},
        {"CpuShares", 0},
        {"Memory", 0},
        {"NanoCpus", 0},
        {"CgroupParent", ""},
        {"BlkioWeight", 0},
        {"BlkioWeightDevice", nullptr},
        {"BlkioDeviceReadBps", nullptr},
        {"BlkioDeviceWriteBps", nullptr},
        {"BlkioDeviceReadIOps", nullptr},
        {"BlkioDeviceWriteIOps", nullptr},
        {"CpuPeriod", 0},
        {"CpuQuota", 0},
        {"CpuRealtimePeriod", 0},
        {"CpuRealtimeRuntime", 0},
        {"CpusetCpus", ""},
        {"CpusetMems", ""},
        {"Devices", nullptr},
        {"DeviceCgroupRules", nullptr},
        {"DeviceRequests", nullptr},
        {"KernelMemory", 0},
        {"KernelMemoryTCP", 0},
        {"MemoryReservation", 0},
        {"MemorySwap", 0},
        {"MemorySwappiness", nullptr},
        {"OomKillDisable", false},
        {"PidsLimit", nullptr},
        {"Sysctls", stringMap(c.sysctls)},
        {"Ulimits", json::array({json{{"Name", "nofile"}, {"Hard", 1048576}, {"Soft", 1048576}}})},
        {"CpuCount", 0},
        {"CpuPercent", 0},
        {"IOMaximumIOps", 0},
        {"IOMaximumBandwidth", 0},
        {"MaskedPaths", stringList({"/proc/asound", "/proc/acpi", "/proc/kcore", "/proc/keys", "/proc/latency_stats",
                                    "/proc/timer_list", "/proc/timer_stats", "/proc/sched_debug", "/proc/scsi",
                                    "/sys/firmware"})},
        {"ReadonlyPaths",
         stringList({"/proc/bus", "/proc/fs", "/proc/irq", "/proc/sys", "/proc/sysrq-trigger"})},
    };
}

// Only "host" is special-cased. Any other mode, including an unset one, yields a "bridge" entry
// with a fixed gateway and MAC address and the spec's ipAddress at prefix length 16.
json inspectNetworks(const ContainerSpec& c) {
    if (c.networkMode == "host") {
        return {{"host",
                 {{"IPAMConfig", nullptr},
                  {"Links", nullptr},
                  {"Aliases", nullptr},
                  {"NetworkID", "5c4f0e9d29a1b03e2e3a6f8ad2c7c4b9b1f6e0a3d8c2b7a61e9f4d3c2b1a0f9e"},
                  {"EndpointID", "0b8e4c2a7d9f1e3b5a6c8d0e2f4a6b8c0d2e4f6a8b0c2d4e6f8a0b2c4d6e8f0a"},
                  {"Gateway", ""},
                  {"IPAddress", ""},
                  {"IPPrefixLen", 0},
                  {"IPv6Gateway", ""},
                  {"GlobalIPv6Address", ""},
                  {"GlobalIPv6PrefixLen", 0},
                  {"MacAddress", ""},
                  {"DriverOpts", nullptr}}}};
    }
    return {{"bridge",
             {{"IPAMConfig", nullptr},
              {"Links", nullptr},
              {"Aliases", nullptr},
              {"NetworkID", "9e2d7a4c1b8f6e3d0a5c2b9f8e7d6c5b4a3f2e1d0c9b8a7f6e5d4c3b2a1f0e9d"},
              {"EndpointID", "3f1a5c7e9b2d4f6a8c0e2b4d6f8a0c2e4b6d8f0a2c4e6b8d0f2a4c6e8b0d2f4a"},
              {"Gateway", "172.17.0.1"},
              {"IPAddress", c.ipAddress},
              {"IPPrefixLen", 16},
              {"IPv6Gateway", ""},
              {"GlobalIPv6Address", ""},
              {"GlobalIPv6PrefixLen", 0},
              {"MacAddress", "02:42:ac:11:00:02"},
              {"DriverOpts", nullptr}}}};
}

// The Docker inspect document of the instance, as the Engine gives it.
json inspectDocument(const std::string& setId, const ContainerSpec& c) {
    // Exposed ports and volumes become object keys with empty-object values.
    json exposed = json::object();
    for (const auto& p : c.exposedPorts) exposed[p] = json::object();
    json volumes = json::object();
    for (const auto& v : c.volumes) volumes[v] = json::object();
    json ports = json::object();
    // Every exposed port starts out unpublished (null). The loop below replaces bound ports with a
    // host binding, and adds a bound port that is not listed as exposed as a new key.
    for (const auto& p : c.exposedPorts) ports[p] = nullptr;
    for (const auto& p : c.portBindings) {
        ports[p.containerPort] = json::array({json{{"HostIp", "0.0.0.0"}, {"HostPort", p.hostPort}}});
    }
    json mounts = json::array();
    // Makes one bind mount per bind string. RW is false whenever the mode contains "ro", so an
    // empty mode gives a writable mount.
    for (const auto& bind : c.binds) {
        auto b = parseBind(bind);
        mounts.push_back({{"Type", "bind"},
                          {"Source", b.source},
                          {"Destination", b.target},
                          {"Mode", b.mode},
                          {"RW", b.mode.find("ro") == std::string::npos},
                          {"Propagation", "rprivate"}});
    }
    // The layer directory is built from the first 25 characters of the container id. The -init,
    // merged, diff and work paths below all hang off it.
    const std::string layers = "/var/lib/docker/overlay2/" + c.containerId.substr(0, 25) + "f1c0e7";
    const std::string containerDir = "/var/lib/docker/containers/" + c.containerId;
    // Host-mode containers get "default" as their network namespace key. Other containers get 12
    // characters of the id starting at offset 7.
    const std::string sandbox = c.networkMode == "host" ? "default" : c.containerId.substr(7, 12);
    // Args are the entrypoint without its first entry, followed by cmd. With fewer than two
    // entrypoint entries the tail is empty, so a one-entry entrypoint with an empty cmd gives [].
    std::vector<std::string> args(c.entrypoint.size() > 1 ? c.entrypoint.begin() + 1 : c.entrypoint.end(),
                                  c.entrypoint.end());
    args.insert(args.end(), c.cmd.begin(), c.cmd.end());
    return {
        {"Id", c.containerId},
        {"Created", c.createdAt},
        {"Path", c.entrypoint.empty() ? std::string() : c.entrypoint.front()},
        {"Args", stringList(args)},
        {"State",
         {{"Status", "running"},
          {"Running", true},
          {"Paused", false},
          {"Restarting", false},
          {"OOMKilled", false},
          {"Dead", false},
          {"Pid", c.pid},
          {"ExitCode", 0},
          {"Error", ""},
          {"StartedAt", c.startedAt},
          {"FinishedAt", "0001-01-01T00:00:00Z"}}},
        {"Image", c.imageId},
        {"ResolvConfPath", containerDir + "/resolv.conf"},
        {"HostnamePath", containerDir + "/hostname"},
        {"HostsPath", containerDir + "/hosts"},
        {"LogPath", containerDir + "/" + c.containerId + "-json.log"},
        {"Name", instanceName(setId, c)},
        {"RestartCount", 0},
        {"Driver", "overlay2"},
        {"Platform", "linux"},
        {"MountLabel", ""},
        {"ProcessLabel", ""},
        {"AppArmorProfile", c.privileged ? "unconfined" : "docker-default"},
        {"ExecIDs", nullptr},
        {"HostConfig", inspectHostConfig(c)},
        {"GraphDriver",
         {{"Data",
           {{"LowerDir", layers + "-init/diff:/var/lib/docker/overlay2/" + c.imageId.substr(7, 25) + "/diff"},
            {"MergedDir", layers + "/merged"},
            {"UpperDir", layers + "/diff"},
            {"WorkDir", layers + "/work"}}},
          {"Name", "overlay2"}}},
        {"Mounts", mounts},
        {"Config",
         {{"Hostname", c.hostname},
          {"Domainname", ""},
          {"User", c.user},
          {"AttachStdin", false},
          {"AttachStdout", false},
          {"AttachStderr", false},
          {"ExposedPorts", exposed},
          {"Tty", false},
          {"OpenStdin", false},
          {"StdinOnce", false},
          {"Env", stringList(c.env)},
          {"Cmd", c.cmd.empty() ? json(nullptr) : stringList(c.cmd)},
          {"Image", PlatformImage},
          {"Volumes", volumes},
          {"WorkingDir", c.workingDir},
          {"Entrypoint", stringList(c.entrypoint)},
          {"OnBuild", nullptr},
          {"Labels", stringMap(c.labels)}}},
        {"NetworkSettings",
         {{"Bridge", ""},
          {"SandboxID", c.containerId.substr(3, 40) + "c0ffee0d15ea5e0123456789"},
          {"HairpinMode", false},
          {"LinkLocalIPv6Address", ""},
          {"LinkLocalIPv6PrefixLen", 0},
          {"Ports", c.networkMode == "host" ? json::object() : ports},
          {"SandboxKey", "/var/run/docker/netns/" + sandbox},
          {"SecondaryIPAddresses", nullptr},
          {"SecondaryIPv6Addresses", nullptr},
          {"EndpointID", ""},
          {"Gateway", c.networkMode == "host" ? "" : "172.17.0.1"},
          {"GlobalIPv6Address", ""},
          {"GlobalIPv6PrefixLen", 0},
          {"IPAddress", c.networkMode == "host" ? "" : c.ipAddress},
          {"IPPrefixLen", c.networkMode == "host" ? 0 : 16},
          {"IPv6Gateway", ""},
          {"MacAddress", ""},
          {"Networks", inspectNetworks(c)}}},
    };
}

// Wraps one spec in the platform's container entry: its config, a single running instance carrying
// the inspect document, and fixed start and removal switches.
json containerEntry(const std::string& setId, const ContainerSpec& c) {
    // runner_id is the SimulatedRunner constant for every instance, whatever the spec's hostname
    // is.
    json instance = {
        {"runner_id", SimulatedRunner},
        {"container_id", c.containerId},
        {"container_name", instanceName(setId, c)},
        {"image_id", c.imageId},
        {"image_name", PlatformImage},
        {"created_at", c.createdAt},
        {"started_at", c.startedAt},
        {"pid", c.pid},
        {"status", "running"},
        {"inspect", inspectDocument(setId, c)},
    };
    return {
        {"container_set_id", setId},
        {"container_id", c.name},
        {"config", platformConfig(c)},
        {"instances", json::array({instance})},
        {"start", true},
        {"allow_prepare_removal", false},
        {"container_updated_initial_prepare", false},
    };
}

}  // namespace

// Serializes the whole set, with each spec becoming one entry in input order. The created, started
// and running counts all equal the number of specs, since every instance is reported running.
std::string ContainerSetDocument(const std::string& setId, const std::vector<ContainerSpec>& containers) {
    json list = json::array();
    for (const auto& c : containers) list.push_back(containerEntry(setId, c));
    const auto count = static_cast<int>(containers.size());
    json doc = {
        {"container_set_id", setId},
        {"hidden", false},
        {"containers_created_count", count},
        {"containers_started_count", count},
        {"container_instances_running_count", count},
        {"containers", list},
        {"events", json::array()},
    };
    // ordered_json keeps the keys in insertion order, and dump(2) indents by two spaces.
    return doc.dump(2);
}

// Maps a container-set name taken from the URL path to its document. An unknown name gives
// nullptr, and the request then falls through to the round tripper's echo answer.
const std::string* ContainerSet(const std::string& name) {
    // The three documents are function-local statics, built on the first call whichever name is
    // asked for, and returned by pointer after that. C++ runs this initialization once even under
    // concurrent calls, and the pointers stay valid for the life of the program.
    static const std::string proxies = ProxiesContainerSet();
    static const std::string allocators = AllocatorsContainerSet();
    static const std::string zookeeperServers = ZookeeperServersContainerSet();
    if (name == "proxies") return &proxies;
    if (name == "allocators") return &allocators;
    if (name == "zookeeper-servers") return &zookeeperServers;
    return nullptr;
}

}  // namespace gvx::world::virtualapi
