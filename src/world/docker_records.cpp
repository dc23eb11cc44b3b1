// Engine API records: reading them from the Engine's JSON, the empty records, the create body,
// and in-memory bodies.

#include <algorithm>
#include <cstring>

#include "world/docker_client.h"

namespace gvx::world {

using nlohmann::ordered_json;

namespace {

// Tolerant member reads: a missing or null member, or one of another type, reads as empty.
// The Engine's documents differ between versions and between engines; a field the program
// does not find is better empty than a failed request.
const ordered_json* member(const ordered_json& object, const char* name) {
    // A parent that is not an object, a missing member and a JSON null member all give nullptr.
    // Every reader below can then treat the three cases as one "absent" case.
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Only a JSON string is taken. A number or boolean under the name reads as empty, so {"Id": 5}
// gives "".
std::string str(const ordered_json& object, const char* name) {
    const auto* m = member(object, name);
    return m && m->is_string() ? m->get<std::string>() : std::string();
}

// Floats are truncated toward zero, so 3.9 reads as 3. Strings, booleans, arrays and objects read
// as 0.
int64_t num(const ordered_json& object, const char* name) {
    const auto* m = member(object, name);
    if (!m) return 0;
    if (m->is_number_integer()) return m->get<int64_t>();
    if (m->is_number_float()) return static_cast<int64_t>(m->get<double>());
    return 0;
}

// Only a JSON true gives true. The string "true" or the number 1 reads as false.
bool flag(const ordered_json& object, const char* name) {
    const auto* m = member(object, name);
    return m && m->is_boolean() && m->get<bool>();
}

// Non-string elements become empty strings rather than being dropped, so positions are kept: ["a",
// 1] gives {"a", ""}. A process row therefore stays aligned with the titles by index.
std::vector<std::string> strings(const ordered_json* list) {
    std::vector<std::string> out;
    if (!list || !list->is_array()) return out;
    for (const auto& v : *list) out.push_back(v.is_string() ? v.get<std::string>() : std::string());
    return out;
}

// Uses the same rules as the pointer form, applied to a named member.
std::vector<std::string> strings(const ordered_json& object, const char* name) { return strings(member(object, name)); }

// Every key is kept. A non-string value maps to "", so {"a": 1} gives {"a": ""}.
std::map<std::string, std::string> stringMap(const ordered_json& object, const char* name) {
    std::map<std::string, std::string> out;
    const auto* m = member(object, name);
    if (!m || !m->is_object()) return out;
    for (const auto& [k, v] : m->items()) out[k] = v.is_string() ? v.get<std::string>() : std::string();
    return out;
}

// A value outside 0..65535 reads as 0 instead of wrapping, so 70000 and -1 both give 0. The value
// 65535 is kept as it is.
uint16_t port(const ordered_json& object, const char* name) {
    int64_t v = num(object, name);
    return v >= 0 && v <= 65535 ? static_cast<uint16_t>(v) : 0;
}

// A non-object `e` yields a record of empty strings and zero, because `member` returns null for
// every name.
EndpointSettings endpointFromJSON(const ordered_json& e) {
    EndpointSettings s;
    s.NetworkID = str(e, "NetworkID");
    s.EndpointID = str(e, "EndpointID");
    s.Gateway = str(e, "Gateway");
    s.IPAddress = str(e, "IPAddress");
    s.IPPrefixLen = static_cast<int>(num(e, "IPPrefixLen"));
    s.IPv6Gateway = str(e, "IPv6Gateway");
    s.GlobalIPv6Address = str(e, "GlobalIPv6Address");
    s.MacAddress = str(e, "MacAddress");
    return s;
}

// Used only when the whole document has the wrong type. Wrong-typed members inside an object never
// produce an error.
Error shapeError(const char* record, const char* expected) {
    return Errorf("cannot read the Docker Engine's {}: expected a JSON {}", record, expected);
}

// The Engine's JSON for its records with every field empty, zero or false, as the Engine API
// documents them (members the API marks as optional are absent when empty).
constexpr const char* kEmptySystemInfo = R"({
  "ID": "", "Containers": 0, "ContainersRunning": 0, "ContainersPaused": 0, "ContainersStopped": 0,
  "Images": 0, "Driver": "", "DriverStatus": null,
  "Plugins": {"Volume": null, "Network": null, "Authorization": null, "Log": null},
  "MemoryLimit": false, "SwapLimit": false, "KernelMemory": false, "KernelMemoryTCP": false,
  "CpuCfsPeriod": false, "CpuCfsQuota": false, "CPUShares": false, "CPUSet": false, "PidsLimit": false,
  "IPv4Forwarding": false, "BridgeNfIptables": false, "BridgeNfIp6tables": false, "Debug": false,
  "NFd": 0, "OomKillDisable": false, "NGoroutines": 0, "SystemTime": "", "LoggingDriver": "",
  "CgroupDriver": "", "NEventsListener": 0, "KernelVersion": "", "OperatingSystem": "", "OSVersion": "",
  "OSType": "", "Architecture": "", "IndexServerAddress": "", "RegistryConfig": null, "NCPU": 0,
  "MemTotal": 0, "GenericResources": null, "DockerRootDir": "", "HttpProxy": "", "HttpsProxy": "",
  "NoProxy": "", "Name": "", "Labels": null, "ExperimentalBuild": false, "ServerVersion": "",
  "Runtimes": null, "DefaultRuntime": "",
  "Swarm": {"NodeID": "", "NodeAddr": "", "LocalNodeState": "", "ControlAvailable": false, "Error": "",
            "RemoteManagers": null},
  "LiveRestoreEnabled": false, "Isolation": "", "InitBinary": "",
  "ContainerdCommit": {"ID": "", "Expected": ""}, "RuncCommit": {"ID": "", "Expected": ""},
  "InitCommit": {"ID": "", "Expected": ""}, "SecurityOptions": null, "Warnings": null
})";

// Holds the version record with empty values. It has only the members shown here, so
// `MinAPIVersion`, `KernelVersion` and `BuildTime` are absent from a default record's document.
constexpr const char* kEmptySystemVersion = R"({
  "Platform": {"Name": ""}, "Version": "", "ApiVersion": "", "GitCommit": "", "GoVersion": "",
  "Os": "", "Arch": ""
})";

// Serves bytes from memory starting at `offset_`. It never fails, and it returns 0 once every byte
// has been handed out.
class StringBodyReader final : public BodyReader {
public:
    explicit StringBodyReader(std::string content) : content_(std::move(content)) {}
    Result<size_t> Read(char* buffer, size_t size) override {
        // `offset_` never passes `content_.size()`, so the subtraction cannot underflow. For
        // example, 10 bytes read with size 4 give 4, 4, 2, then 0 on every later call.
        size_t n = std::min(size, content_.size() - offset_);
        if (n > 0) std::memcpy(buffer, content_.data() + offset_, n);
        offset_ += n;
        return n;
    }
    // Jumps to the end, so later reads return 0 as the BodyReader contract requires. The content
    // itself stays in memory.
    void Close() override { offset_ = content_.size(); }

private:
    std::string content_;
    size_t offset_ = 0;
};

// An empty string is left out of the body, so the Engine applies its own or the image's default.
void putIfSet(ordered_json& out, const char* name, const std::string& value) {
    if (!value.empty()) out[name] = value;
}

// An empty list is left out as well. This means an explicit empty Cmd or Env cannot be sent.
void putIfSet(ordered_json& out, const char* name, const std::vector<std::string>& value) {
    if (!value.empty()) out[name] = value;
}

// A boolean is written only when true, so false never appears in the body.
void putIfSet(ordered_json& out, const char* name, bool value) {
    if (value) out[name] = true;
}

}  // namespace

// The returned reader owns the content and serves it through `StringBodyReader`.
BodyReaderPtr StringBody(std::string content) { return std::make_unique<StringBodyReader>(std::move(content)); }

// Reads into a 64 KiB stack buffer until `Read` returns 0. A read error is returned at once, and
// the bytes appended up to then stay in `out`.
Status ReadAll(BodyReader& body, std::string& out) {
    char buffer[64 * 1024];
    for (;;) {
        auto n = body.Read(buffer, sizeof buffer);
        if (!n) return n.error();
        if (*n == 0) return Ok();
        out.append(buffer, *n);
    }
}

// The document is parsed once, on the first call, as a function-local static. Each call returns
// its own copy, so every default-constructed record holds an independent document.
ordered_json SystemInfo::EmptyDocument() {
    static const ordered_json empty = ordered_json::parse(kEmptySystemInfo);
    return empty;
}

// Uses the same once-parsed, copied-per-call scheme for the version record.
ordered_json SystemVersion::EmptyDocument() {
    static const ordered_json empty = ordered_json::parse(kEmptySystemVersion);
    return empty;
}

// Only a non-object document is an error. Any member of an unexpected type reads as empty. A
// non-object entry in "Ports" still adds a Port, with empty text and 0 ports.
Result<ContainerSummary> ContainerSummaryFromJSON(const ordered_json& d) {
    if (!d.is_object()) return shapeError("container summary", "object");
    ContainerSummary c;
    c.Id = str(d, "Id");
    c.Names = strings(d, "Names");
    c.Image = str(d, "Image");
    c.ImageID = str(d, "ImageID");
    c.Command = str(d, "Command");
    c.Created = num(d, "Created");
    if (const auto* ports = member(d, "Ports"); ports && ports->is_array()) {
        for (const auto& p : *ports) {
            c.Ports.push_back(Port{str(p, "IP"), port(p, "PrivatePort"), port(p, "PublicPort"), str(p, "Type")});
        }
    }
    c.Labels = stringMap(d, "Labels");
    c.State = str(d, "State");
    c.Status = str(d, "Status");
    // `ns` may be any non-null type. `member(*ns, ...)` returns null when `ns` is not an object,
    // so an odd "NetworkSettings" leaves the map empty.
    if (const auto* ns = member(d, "NetworkSettings")) {
        if (const auto* nets = member(*ns, "Networks"); nets && nets->is_object()) {
            for (const auto& [name, e] : nets->items()) c.NetworkSettings.Networks[name] = endpointFromJSON(e);
        }
    }
    // A non-object mount entry becomes a MountPoint with every field empty and `RW` false.
    if (const auto* mounts = member(d, "Mounts"); mounts && mounts->is_array()) {
        for (const auto& m : *mounts) {
            c.Mounts.push_back(MountPoint{str(m, "Type"), str(m, "Name"), str(m, "Source"), str(m, "Destination"),
                                          str(m, "Driver"), str(m, "Mode"), flag(m, "RW"), str(m, "Propagation")});
        }
    }
    // Keeps the whole input, including members not read above, so the record can be written out
    // unchanged.
    c.Document = d;
    return c;
}

// Follows the same rules as the container summary: a non-object is an error, and members read
// tolerantly.
Result<ImageSummary> ImageSummaryFromJSON(const ordered_json& d) {
    if (!d.is_object()) return shapeError("image summary", "object");
    ImageSummary i;
    i.Id = str(d, "Id");
    i.ParentId = str(d, "ParentId");
    i.RepoTags = strings(d, "RepoTags");
    i.RepoDigests = strings(d, "RepoDigests");
    i.Created = num(d, "Created");
    i.Size = num(d, "Size");
    i.Labels = stringMap(d, "Labels");
    i.Document = d;
    return i;
}

// Only the fields listed here are pulled out. Everything else remains reachable through
// `Document`.
Result<SystemInfo> SystemInfoFromJSON(const ordered_json& d) {
    if (!d.is_object()) return shapeError("system information", "object");
    SystemInfo s;
    s.ID = str(d, "ID");
    s.Name = str(d, "Name");
    s.ServerVersion = str(d, "ServerVersion");
    s.OperatingSystem = str(d, "OperatingSystem");
    s.KernelVersion = str(d, "KernelVersion");
    s.Architecture = str(d, "Architecture");
    s.Driver = str(d, "Driver");
    s.DockerRootDir = str(d, "DockerRootDir");
    s.Containers = num(d, "Containers");
    s.ContainersRunning = num(d, "ContainersRunning");
    s.Images = num(d, "Images");
    s.NCPU = num(d, "NCPU");
    s.MemTotal = num(d, "MemTotal");
    s.Document = d;
    return s;
}

Result<SystemVersion> SystemVersionFromJSON(const ordered_json& d) {
    if (!d.is_object()) return shapeError("version", "object");
    SystemVersion v;
    // A "Platform" member that is present but not an object leaves `PlatformName` empty.
    if (const auto* platform = member(d, "Platform")) v.PlatformName = str(*platform, "Name");
    v.Version = str(d, "Version");
    v.ApiVersion = str(d, "ApiVersion");
    v.MinAPIVersion = str(d, "MinAPIVersion");
    v.GitCommit = str(d, "GitCommit");
    v.GoVersion = str(d, "GoVersion");
    v.Os = str(d, "Os");
    v.Arch = str(d, "Arch");
    v.KernelVersion = str(d, "KernelVersion");
    v.BuildTime = str(d, "BuildTime");
    v.Document = d;
    return v;
}

// No `Document` is kept here, since this record has none. A non-array row in "Processes" becomes
// an empty row rather than being skipped, so row indices still match the input.
Result<ContainerTopResponse> ContainerTopFromJSON(const ordered_json& d) {
    if (!d.is_object()) return shapeError("process list", "object");
    ContainerTopResponse t;
    t.Titles = strings(d, "Titles");
    if (const auto* procs = member(d, "Processes"); procs && procs->is_array()) {
        for (const auto& p : *procs) t.Processes.push_back(strings(&p));
    }
    return t;
}

// `ordered_json` keeps insertion order, so members are written in the order of these steps.
// "Image" and "HostConfig" are always present, even when empty. All other members appear only when
// set.
ordered_json ContainerCreateBody(const ContainerConfig& config, const HostConfig& hostConfig,
                                 const NetworkingConfig* networkingConfig) {
    ordered_json body = ordered_json::object();
    putIfSet(body, "Hostname", config.Hostname);
    putIfSet(body, "User", config.User);
    putIfSet(body, "AttachStdout", config.AttachStdout);
    putIfSet(body, "AttachStderr", config.AttachStderr);
    putIfSet(body, "Tty", config.Tty);
    putIfSet(body, "Env", config.Env);
    putIfSet(body, "Cmd", config.Cmd);
    // The body gives exposed ports as an object keyed by port with empty-object values, e.g.
    // {"2181/tcp": {}}. A port listed twice collapses to one key.
    if (!config.ExposedPorts.empty()) {
        auto exposed = ordered_json::object();
        for (const auto& p : config.ExposedPorts) exposed[p] = ordered_json::object();
        body["ExposedPorts"] = exposed;
    }
    body["Image"] = config.Image;
    // Anonymous volumes use the same shape: container path mapped to {}.
    if (!config.Volumes.empty()) {
        auto volumes = ordered_json::object();
        for (const auto& v : config.Volumes) volumes[v] = ordered_json::object();
        body["Volumes"] = volumes;
    }
    putIfSet(body, "WorkingDir", config.WorkingDir);
    putIfSet(body, "Entrypoint", config.Entrypoint);
    putIfSet(body, "NetworkDisabled", config.NetworkDisabled);
    // The Labels map becomes a JSON object, keeping the map's sorted key order.
    if (!config.Labels.empty()) body["Labels"] = config.Labels;

    ordered_json host = ordered_json::object();
    putIfSet(host, "Binds", hostConfig.Binds);
    putIfSet(host, "NetworkMode", hostConfig.NetworkMode);
    // Each port maps to an array of {HostIp, HostPort} objects. A port with no bindings is still
    // sent, with [].
    if (!hostConfig.PortBindings.empty()) {
        auto bindings = ordered_json::object();
        for (const auto& [port, hostPorts] : hostConfig.PortBindings) {
            auto list = ordered_json::array();
            for (const auto& b : hostPorts) list.push_back({{"HostIp", b.HostIp}, {"HostPort", b.HostPort}});
            bindings[port] = list;
        }
        host["PortBindings"] = bindings;
    }
    // The policy is sent only when it has a name. `MaximumRetryCount` then always goes with it,
    // even when it is 0.
    if (!hostConfig.RestartPolicy.Name.empty()) {
        host["RestartPolicy"] = {{"Name", hostConfig.RestartPolicy.Name},
                                 {"MaximumRetryCount", hostConfig.RestartPolicy.MaximumRetryCount}};
    }
    putIfSet(host, "AutoRemove", hostConfig.AutoRemove);
    putIfSet(host, "Privileged", hostConfig.Privileged);
    putIfSet(host, "ReadonlyRootfs", hostConfig.ReadonlyRootfs);
    // `Type`, `Source` and `Target` are always written for each mount. `ReadOnly` is written only
    // when true.
    if (!hostConfig.Mounts.empty()) {
        auto mounts = ordered_json::array();
        for (const auto& m : hostConfig.Mounts) {
            ordered_json mount = {{"Type", m.Type}, {"Source", m.Source}, {"Target", m.Target}};
            if (m.ReadOnly) mount["ReadOnly"] = true;
            mounts.push_back(mount);
        }
        host["Mounts"] = mounts;
    }
    body["HostConfig"] = host;

    // This member is left out when `networkingConfig` is null or has no endpoints. For each
    // endpoint, only NetworkID, IPAddress and MacAddress are sent, and when set.
    if (networkingConfig && !networkingConfig->EndpointsConfig.empty()) {
        auto endpoints = ordered_json::object();
        for (const auto& [name, e] : networkingConfig->EndpointsConfig) {
            ordered_json endpoint = ordered_json::object();
            putIfSet(endpoint, "NetworkID", e.NetworkID);
            putIfSet(endpoint, "IPAddress", e.IPAddress);
            putIfSet(endpoint, "MacAddress", e.MacAddress);
            endpoints[name] = endpoint;
        }
        body["NetworkingConfig"] = {{"EndpointsConfig", endpoints}};
    }
    return body;
}

}  // namespace gvx::world
