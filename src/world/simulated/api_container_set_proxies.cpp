// The simulated platform's proxies container set: the HTTP proxy and the route server of
// runner abc.

#include "world/simulated/internal/api_container_sets.h"

namespace gvx::world::virtualapi {

namespace {

// The one container of this set that uses bridge networking with published ports, so it is the one
// that fills the inspect document's port, IP and gateway fields.
ContainerSpec proxyv2() {
    ContainerSpec c;
    c.name = "proxyv2";
    c.containerId = "4dea01a877b4ac3d45a48c5e0b982404f08b7d0f676ad30b0e52723aab205525";
    c.imageId = "sha256:d800dbb6fc9a3dc592d136e4ea1af87263f0ceee6fb15f835d961bb37e8fb84f";
    c.hostname = "abc";
    c.user = "gvx";
    c.workingDir = "/gvx/services/proxyv2";
    c.entrypoint = {"/sbin/tini", "--", "/gvx/services/proxyv2/bin/proxyv2"};
    // Appended after the entrypoint tail, which gives inspect Args of "--", the binary path,
    // "--config" and the YAML path.
    c.cmd = {"--config", "/app/config/proxyv2.yml"};
    // The route-server port named here, 9210, is the port routeServer below listens on and
    // exposes.
    c.env = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "LANG=C.UTF-8",
        "GVX_VERSION=3.7.0-latest",
        "HOST_IP=192.168.44.10",
        "PUBLIC_HOSTNAME=abc.gvx.example.test",
        "TORVE_RUNNER_ID=abc",
        "TORVE_ZONE=gvx-zone-1",
        "TORVE_REGION=gvx-region",
        "TORVE_ZK_SERVERS=192.168.44.10:2191",
        "TORVE_ZK_ROOT=/gvx",
        "TORVE_ZK_READWRITE=gvx-proxies:__CREDENTIAL__",
        R"(TORVE_RUNNER_ZK_AUTH_JSON=[{"scheme":"digest","identity":"gvx-proxy-abc:__CREDENTIAL__"}])",
        "PROXY_HTTP_PORT=9200",
        "PROXY_HTTPS_PORT=9243",
        "PROXY_TRANSPORT_PORT=9300",
        "PROXY_TRANSPORT_TLS_PORT=9400",
        "PROXY_ROUTE_SERVER=127.0.0.1:9210",
        "PROXY_MAX_CONNECTIONS=20000",
        "PROXY_IDLE_TIMEOUT=60s",
        "PROXY_TLS_CERTIFICATE=/app/managed/tls/proxy.pem",
        "NORVANE_APM_ENABLED=true",
        "NORVANE_APM_SERVER_URL=https://192.168.44.10:8200",
        "NORVANE_APM_SECRET_TOKEN=__CREDENTIAL__",
        "NORVANE_APM_SERVICE_NAME=proxyv2",
        "GOMAXPROCS=4",
    };
    c.exposedPorts = {"9200/tcp", "9243/tcp", "9300/tcp", "9400/tcp"};
    c.labels = {
        {"co.norvane.gvx.container_set", "proxies"},
        {"co.norvane.gvx.container", "proxyv2"},
        {"co.norvane.gvx.runner", "abc"},
        {"co.norvane.gvx.version", "3.7.0-latest"},
        {"org.opencontainers.image.vendor", "Norvane"},
        {"org.opencontainers.image.title", "gvx"},
    };
    // Non-empty, so the inspect CapAdd is a list. routeServer leaves it empty and gets null there.
    c.capAdd = {"NET_BIND_SERVICE"};
    c.capDrop = {"MKNOD", "NET_RAW"};
    c.extraHosts = {"abc.gvx.example.test:192.168.44.10"};
    // Bridge mode selects the "bridge" network entry in inspect, with ipAddress, a /16 prefix and
    // a gateway. Its SandboxKey is cut from the container id instead of "default".
    c.networkMode = "bridge";
    c.restartPolicy = "always";
    // Each exposed port is published on the same host port. These fill the config port_bindings,
    // HostConfig.PortBindings and NetworkSettings.Ports. For example, "9200/tcp" maps to one
    // binding with HostPort "9200" on the wildcard host IP.
    c.portBindings = {{"9200/tcp", "9200"}, {"9243/tcp", "9243"}, {"9300/tcp", "9300"}, {"9400/tcp", "9400"}};
    c.binds = {
        "/mnt/data/norvane/abc/services/proxyv2/logs:/app/logs",
        "/mnt/data/norvane/abc/services/proxyv2/managed:/app/managed",
        "/mnt/data/norvane/abc/services/proxyv2/config:/app/config:ro",
        "/etc/localtime:/etc/localtime:ro",
    };
    // Written as a key-value object in both the config sysctls and the inspect Sysctls. A repeated
    // key would keep its last value.
    c.sysctls = {{"net.core.somaxconn", "65535"}, {"net.ipv4.tcp_keepalive_time", "300"},
                 {"net.ipv4.ip_local_port_range", "1024 65000"}};
    c.privileged = false;
    c.volumes = {"/app/logs", "/app/managed"};
    c.createdAt = "2026-11-30T08:15:47.203318904Z";
    c.startedAt = "2026-11-30T08:15:48.660152731Z";
    c.pid = 3490;
    // Read only when networking is not "host"; the host-mode specs leave it unset.
    c.ipAddress = "172.17.0.2";
    return c;
}

// Spec of the route server, which runs with host networking and no command arguments.
ContainerSpec routeServer() {
    ContainerSpec c;
    c.name = "route-server";
    c.containerId = "a09ccd397cdb725d154e406fb8c2cf400806eb6ef9813894715958461cd25c0e";
    c.imageId = "sha256:d800dbb6fc9a3dc592d136e4ea1af87263f0ceee6fb15f835d961bb37e8fb84f";
    c.hostname = "abc";
    c.user = "gvx";
    c.workingDir = "/gvx/services/route-server";
    c.entrypoint = {"/sbin/tini", "--", "/gvx/services/route-server/bin/route-server"};
    // Empty, so the inspect Config.Cmd is null and Args hold only the entrypoint's last two
    // entries.
    c.cmd = {};
    c.env = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "LANG=C.UTF-8",
        "GVX_VERSION=3.7.0-latest",
        "HOST_IP=192.168.44.10",
        "TORVE_RUNNER_ID=abc",
        "TORVE_ZK_SERVERS=192.168.44.10:2191",
        "TORVE_ZK_ROOT=/gvx",
        "TORVE_ZK_READWRITE=gvx-proxies:__CREDENTIAL__",
        "ROUTE_SERVER_PORT=9210",
        "ROUTE_SERVER_REFRESH_INTERVAL=5s",
        "NORVANE_APM_SECRET_TOKEN=__CREDENTIAL__",
        "GOMAXPROCS=2",
    };
    c.exposedPorts = {"9210/tcp"};
    c.labels = {
        {"co.norvane.gvx.container_set", "proxies"},
        {"co.norvane.gvx.container", "route-server"},
        {"co.norvane.gvx.runner", "abc"},
        {"co.norvane.gvx.version", "3.7.0-latest"},
    };
    // No capAdd or extraHosts are set. Inspect therefore reports CapAdd and ExtraHosts as null,
    // while the platform config shows empty lists.
    c.capDrop = {"MKNOD", "NET_RAW"};
    // In host mode NetworkSettings.Ports is an empty object and IPAddress is empty, so no
    // portBindings or ipAddress are needed.
    c.networkMode = "host";
    c.restartPolicy = "always";
    c.binds = {
        "/mnt/data/norvane/abc/services/route-server/logs:/app/logs",
        "/mnt/data/norvane/abc/services/route-server/managed:/app/managed",
        "/etc/localtime:/etc/localtime:ro",
    };
    c.privileged = false;
    c.volumes = {"/app/logs"};
    c.createdAt = "2026-11-30T08:15:44.918230677Z";
    c.startedAt = "2026-11-30T08:15:45.371004219Z";
    c.pid = 3442;
    return c;
}

}  // namespace

// The vector's order is the order of the "containers" array, and every count field of the document
// comes out as 2.
std::string ProxiesContainerSet() { return ContainerSetDocument("proxies", {proxyv2(), routeServer()}); }

}  // namespace gvx::world::virtualapi
