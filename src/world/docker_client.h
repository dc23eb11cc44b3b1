#pragma once
// The Docker group of the host interface: the subset of the Docker Engine API the program uses.
// Records keep the fields the program relies on plus the Engine's whole JSON document where
// the program writes it out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/result.h"

namespace gvx::world {

class DockerClient;
using DockerClientPtr = std::shared_ptr<DockerClient>;

struct DockerClientOptions {
    // Every request is made under this API version (no negotiation), e.g. "v1.24".
    std::string apiVersion = "v1.24";
    // Engine endpoint; only unix:// endpoints are supported.
    std::string host = "unix:///var/run/docker.sock";
    // The deadline of a request whose context has none: an Engine that accepts and never
    // answers must not hold anyone for good. Streams (logs, statistics) are bounded the same way.
    std::chrono::milliseconds requestTimeout{60'000};
};

class Docker {
public:
    virtual ~Docker() = default;
    // Creating a client opens no connection; failures show on the first request.
    virtual Result<DockerClientPtr> NewClientWithOpts(const DockerClientOptions& options) = 0;
};

// ---------------------------------------------------------------------------------------------
// Streams

// A response body read piece by piece. Read returns 0 at the end of the body and an error when
// the transfer failed part-way; what was read before the error stays valid.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    virtual Result<size_t> Read(char* buffer, size_t size) = 0;
    // Ends the transfer early; later reads return 0. Also done by the destructor.
    virtual void Close() = 0;
};
using BodyReaderPtr = std::unique_ptr<BodyReader>;

// A body held in memory (for simulated engines and tests).
BodyReaderPtr StringBody(std::string content);
// Reads the body to its end into `out` (appending). On error `out` keeps what was read.
Status ReadAll(BodyReader& body, std::string& out);

// ---------------------------------------------------------------------------------------------
// Records, named and shaped like the Engine API's JSON. `Document` is the Engine's record as it
// arrived, kept whole so it can be written out unchanged.

struct Port {
    std::string IP;
    uint16_t PrivatePort = 0;
    uint16_t PublicPort = 0;
    std::string Type;
};

struct EndpointSettings {
    std::string NetworkID;
    std::string EndpointID;
    std::string Gateway;
    std::string IPAddress;
    int IPPrefixLen = 0;
    std::string IPv6Gateway;
    std::string GlobalIPv6Address;
    std::string MacAddress;
};

struct SummaryNetworkSettings {
    std::map<std::string, EndpointSettings> Networks;
};

struct MountPoint {
    std::string Type;
    std::string Name;
    std::string Source;
    std::string Destination;
    std::string Driver;
    std::string Mode;
    bool RW = false;
    std::string Propagation;
};

// One entry of the container list.
struct ContainerSummary {
    std::string Id;
    std::vector<std::string> Names;  // each with a leading "/"
    std::string Image;
    std::string ImageID;
    std::string Command;
    int64_t Created = 0;
    std::vector<Port> Ports;
    std::map<std::string, std::string> Labels;
    std::string State;
    std::string Status;
    SummaryNetworkSettings NetworkSettings;
    std::vector<MountPoint> Mounts;
    nlohmann::ordered_json Document;
};

// One entry of the image list.
struct ImageSummary {
    std::string Id;
    std::string ParentId;
    std::vector<std::string> RepoTags;  // "repository:tag"
    std::vector<std::string> RepoDigests;
    int64_t Created = 0;
    int64_t Size = 0;
    std::map<std::string, std::string> Labels;
    nlohmann::ordered_json Document;
};

// The Engine's system information. A default-constructed record is the empty record: every
// field empty, zero or false, and `Document` holds that record's JSON.
struct SystemInfo {
    std::string ID;
    std::string Name;
    std::string ServerVersion;
    std::string OperatingSystem;
    std::string KernelVersion;
    std::string Architecture;
    std::string Driver;
    std::string DockerRootDir;
    int64_t Containers = 0;
    int64_t ContainersRunning = 0;
    int64_t Images = 0;
    int64_t NCPU = 0;
    int64_t MemTotal = 0;
    nlohmann::ordered_json Document = EmptyDocument();

    static nlohmann::ordered_json EmptyDocument();
};

// The Engine's version. A default-constructed record is the empty record (see SystemInfo).
struct SystemVersion {
    std::string PlatformName;  // Platform.Name
    std::string Version;
    std::string ApiVersion;
    std::string MinAPIVersion;
    std::string GitCommit;
    std::string GoVersion;
    std::string Os;
    std::string Arch;
    std::string KernelVersion;
    std::string BuildTime;
    nlohmann::ordered_json Document = EmptyDocument();

    static nlohmann::ordered_json EmptyDocument();
};

struct ContainerTopResponse {
    std::vector<std::string> Titles;
    std::vector<std::vector<std::string>> Processes;
};

struct ContainerStatsResponse {
    // One JSON statistics document when not streaming; a sequence of them when streaming.
    BodyReaderPtr Body;
    std::string OSType;
};

struct ContainerCreateResponse {
    std::string Id;
    std::vector<std::string> Warnings;
};

struct ContainerWaitResponse {
    int64_t StatusCode = 0;
    // The Engine's message when waiting itself failed on its side (Error.Message).
    std::optional<std::string> ErrorMessage;
};
// Delivers exactly one outcome, once: the wait result or an error. Ready at the latest when the
// wait's context ends.
using ContainerWaitFuture = std::future<Result<ContainerWaitResponse>>;

// Parsers from the Engine's JSON, shared by the real client and simulated engines. Missing and
// null members read as empty; a document of the wrong shape is an error.
Result<ContainerSummary> ContainerSummaryFromJSON(const nlohmann::ordered_json& document);
Result<ImageSummary> ImageSummaryFromJSON(const nlohmann::ordered_json& document);
Result<SystemInfo> SystemInfoFromJSON(const nlohmann::ordered_json& document);
Result<SystemVersion> SystemVersionFromJSON(const nlohmann::ordered_json& document);
Result<ContainerTopResponse> ContainerTopFromJSON(const nlohmann::ordered_json& document);

// The JSON array of the records' documents, in order ([] for none).
template <typename Record>
nlohmann::ordered_json ListDocument(const std::vector<Record>& records) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& r : records) list.push_back(r.Document);
    return list;
}

// ---------------------------------------------------------------------------------------------
// Request records

// Filter name -> accepted values, e.g. {"label": {"a=b"}}.
using Filters = std::map<std::string, std::vector<std::string>>;

struct ContainerListOptions {
    bool All = false;  // default: running containers only
    bool Size = false;
    int Limit = 0;  // 0: no limit
    world::Filters Filters;
};

struct ImageListOptions {
    bool All = false;
    world::Filters Filters;
};

struct ContainerLogsOptions {
    bool ShowStdout = false;
    bool ShowStderr = false;
    // A point in time as RFC 3339 text or Unix seconds ("1700000000.5"); empty: from the start.
    std::string Since;
    bool Timestamps = false;
    bool Follow = false;
    std::string Tail;  // empty: all lines
    bool Details = false;
};

struct ContainerStartOptions {
    std::string CheckpointID;
    std::string CheckpointDir;
};

struct Mount {
    std::string Type = "bind";
    std::string Source;
    std::string Target;
    bool ReadOnly = false;
};

struct PortBinding {
    std::string HostIp;
    std::string HostPort;
};

struct RestartPolicy {
    std::string Name;
    int MaximumRetryCount = 0;
};

// Members left empty are not sent, so the Engine applies its (or the image's) defaults.
struct ContainerConfig {
    std::string Image;
    std::vector<std::string> Cmd;
    std::vector<std::string> Entrypoint;
    std::vector<std::string> Env;  // "NAME=value"
    std::string User;
    std::string WorkingDir;
    std::string Hostname;
    std::map<std::string, std::string> Labels;
    std::vector<std::string> Volumes;       // container paths of anonymous volumes
    std::vector<std::string> ExposedPorts;  // "2181/tcp"
    bool Tty = false;
    bool AttachStdout = false;
    bool AttachStderr = false;
    bool NetworkDisabled = false;
};

struct HostConfig {
    // "source:target[:options]" bind mounts, the form every API version understands.
    std::vector<std::string> Binds;
    // Structured mounts; engines honour them from API version 1.25 on.
    std::vector<Mount> Mounts;
    bool AutoRemove = false;
    std::string NetworkMode;
    std::map<std::string, std::vector<PortBinding>> PortBindings;  // "2181/tcp" -> host ports
    world::RestartPolicy RestartPolicy;
    bool Privileged = false;
    bool ReadonlyRootfs = false;
};

struct NetworkingConfig {
    std::map<std::string, EndpointSettings> EndpointsConfig;
};

struct Platform {
    std::string Architecture;
    std::string OS;
    std::string Variant;
};

// The JSON body of a create request (the container config with "HostConfig" and, when given,
// "NetworkingConfig" members).
nlohmann::ordered_json ContainerCreateBody(const ContainerConfig& config, const HostConfig& hostConfig,
                                           const NetworkingConfig* networkingConfig);

// ---------------------------------------------------------------------------------------------

// Safe for concurrent requests.
class DockerClient {
public:
    virtual ~DockerClient() = default;

    // The API version text requests are made under, as configured ("v1.24").
    virtual std::string ClientVersion() = 0;
    // `networkingConfig` and `platform` may be null.
    virtual Result<ContainerCreateResponse> ContainerCreate(const ContextPtr& ctx, const ContainerConfig& config,
                                                            const HostConfig& hostConfig,
                                                            const NetworkingConfig* networkingConfig,
                                                            const Platform* platform, const std::string& name) = 0;
    virtual Result<std::vector<ContainerSummary>> ContainerList(const ContextPtr& ctx,
                                                                const ContainerListOptions& options) = 0;
    // Removes a container; with `force` a running one is killed first. Clients that cannot
    // remove containers say so.
    virtual Status ContainerRemove(const ContextPtr& /*ctx*/, const std::string& container, bool /*force*/) {
        return Errorf("removing container {}: not supported by this client", container);
    }
    // The Engine's multiplexed log stream (see docker_stdcopy.h), returned once the Engine has
    // accepted the request; the body streams until the logs end or `ctx` ends.
    virtual Result<BodyReaderPtr> ContainerLogs(const ContextPtr& ctx, const std::string& container,
                                                const ContainerLogsOptions& options) = 0;
    virtual Status ContainerStart(const ContextPtr& ctx, const std::string& container,
                                  const ContainerStartOptions& options) = 0;
    virtual Result<ContainerStatsResponse> ContainerStats(const ContextPtr& ctx, const std::string& container,
                                                          bool stream) = 0;
    virtual Result<ContainerTopResponse> ContainerTop(const ContextPtr& ctx, const std::string& container,
                                                      const std::vector<std::string>& psArguments) = 0;
    // Returns at once; the outcome arrives through the future. `condition`: "not-running",
    // "next-exit" or "removed" (empty: the Engine's default).
    virtual ContainerWaitFuture ContainerWait(const ContextPtr& ctx, const std::string& container,
                                              const std::string& condition) = 0;
    virtual Result<std::vector<ImageSummary>> ImageList(const ContextPtr& ctx, const ImageListOptions& options) = 0;
    virtual Result<SystemInfo> Info(const ContextPtr& ctx) = 0;
    virtual Result<SystemVersion> ServerVersion(const ContextPtr& ctx) = 0;
};

}  // namespace gvx::world
