#include "discovery/api_endpoint.h"

#include <charconv>

#include "base/path.h"
#include "discovery/ensemble_state.h"
#include "world/fs_util.h"

namespace gvx::discovery {

namespace {

// A host name or address only: the host comes from the command line or from a file on the
// host, and must not be able to add user information, a path, a query or a fragment to the URL.
bool plainHost(const std::string& host) {
    if (host.empty()) return false;
    for (unsigned char c : host) {
        if (c <= ' ' || c == 0x7f) return false;
        switch (c) {
            case '/':
            case '\\':
            case '?':
            case '#':
            case '@': return false;
            default: break;
        }
    }
    return true;
}

// A decimal port number, with an optional sign as the operator may type it; 0 stands for the
// default port. Anything that cannot be a TCP port is refused.
bool parsePort(std::string_view text, int& port) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    if (value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

// An IPv6 address (the only host that holds a colon) goes into a URL in brackets.
std::string urlHost(const std::string& host) {
    if (host.find(':') == std::string::npos || host.front() == '[') return host;
    return "[" + host + "]";
}

}  // namespace

Result<std::string> checkEndpoint(const world::HttpClient& client, const std::string& host, int port) {
    const std::string endpoint =
        fmt::format("https://{}:{}", host.empty() ? host : urlHost(host), port == 0 ? DefaultAPIPort : port);
    if (!plainHost(host)) return Errorf("Endpoint {} not valid", endpoint);
    world::HttpRequest probe;
    probe.url = endpoint + "/api/v1";
    auto answer = client.Do(probe);
    if (!answer) return answer.error();
    if (answer->status != 401) return Errorf("Endpoint {} not valid", endpoint);
    return endpoint;
}

Result<std::string> VerifyAPI(const world::HttpClient& client, const std::string& hostAndPort,
                              console::ConsoleLogger& console) {
    console.LogHeader("Verifying GVX API endpoint {}", hostAndPort);
    std::string host = hostAndPort;
    std::string portText = std::to_string(DefaultAPIPort);
    // "[address]" or "[address]:port" for an IPv6 address, else "host" or "host:port".
    const auto close = !hostAndPort.empty() && hostAndPort.front() == '[' ? hostAndPort.find(']') : std::string::npos;
    const auto colon = hostAndPort.find(':', close == std::string::npos ? 0 : close);
    if (close != std::string::npos && colon != close + 1 && close + 1 != hostAndPort.size()) {
        return Errorf("coordinator API port should be an int in [{}]", hostAndPort);
    }
    if (colon != std::string::npos) {
        host = hostAndPort.substr(0, colon);
        portText = hostAndPort.substr(colon + 1);
    } else if (close != std::string::npos) {
        host = hostAndPort;
    }
    int port = 0;
    if (!parsePort(portText, port)) return Errorf("coordinator API port should be an int in [{}]", hostAndPort);
    return checkEndpoint(client, host, port);
}

Result<std::string> DiscoverAPI(world::FileSystem& fs, const std::string& installFolder,
                                const world::HttpClient& client, console::ConsoleLogger& console) {
    console.LogHeader("Discovering GVX API endpoint");
    auto matches = world::Glob(
        fs, JoinPath({installFolder, "*", "services", "client-forwarder", "managed", "ensemble-state-file.json"}));
    if (!matches || matches->empty()) return Errorf("couldn't find the client-forwarder ensemble-state-file.json");

    // An unreadable or malformed file lists no coordinators.
    auto state = ReadEnsembleStateFile(fs, matches->front());
    if (state) {
        for (const auto& skipped : state->Skipped) console.LogWarning("{}", skipped);
        for (const auto& coordinator : state->Coordinators) {
            auto endpoint = checkEndpoint(client, coordinator.PublicHostname, 0);
            if (endpoint) return endpoint;
            console.LogFailure("error connecting to {}: {}", coordinator.PublicHostname, endpoint.error().message());
        }
    }
    return Errorf("no valid GVX API endpoint found");
}

}  // namespace gvx::discovery
