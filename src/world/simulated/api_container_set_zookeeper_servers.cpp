// The simulated platform's zookeeper-servers container set: the one ZooKeeper server of runner
// abc.

#include "world/simulated/internal/api_container_sets.h"

namespace gvx::world::virtualapi {

// Builds the single ZooKeeper spec and returns the serialized "zookeeper-servers" set, which
// ContainerSet caches on first use.
std::string ZookeeperServersContainerSet() {
    ContainerSpec zookeeper;
    zookeeper.name = "zookeeper";
    zookeeper.containerId = "ba1971637247805e58fe99f9033e50d5354aa939faf42e37cf22c5ef74f7d595";
    zookeeper.imageId = "sha256:d800dbb6fc9a3dc592d136e4ea1af87263f0ceee6fb15f835d961bb37e8fb84f";
    zookeeper.hostname = "abc";
    zookeeper.user = "gvx";
    zookeeper.workingDir = "/gvx/services/zookeeper";
    zookeeper.entrypoint = {"/sbin/tini", "--", "/gvx/services/zookeeper/bin/zkServer.sh"};
    // Together with the entrypoint tail this gives inspect Args of "--", the zkServer.sh path and
    // "start-foreground".
    zookeeper.cmd = {"start-foreground"};
    // ZOO_CLIENT_PORT 2191 is the port that the allocator and proxy specs name in
    // TORVE_ZK_SERVERS. The two ports in ZOO_SERVERS are the other two exposed ports below.
    zookeeper.env = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "LANG=C.UTF-8",
        "JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64",
        "GVX_VERSION=3.7.0-latest",
        "HOST_IP=192.168.44.10",
        "TORVE_RUNNER_ID=abc",
        "ZOO_MY_ID=1",
        "ZOO_SERVERS=server.1=192.168.44.10:2192:2193",
        "ZOO_CLIENT_PORT=2191",
        "ZOO_DATA_DIR=/app/data",
        "ZOO_DATA_LOG_DIR=/app/data/log",
        "ZOO_LOG_DIR=/app/logs",
        "ZOO_4LW_COMMANDS_WHITELIST=mntr,ruok,stat,srvr",
        "ZOO_AUTOPURGE_PURGEINTERVAL=24",
        "ZOO_AUTOPURGE_SNAPRETAINCOUNT=10",
        "TORVE_ZK_ROOT=/gvx",
        "TORVE_ZK_READWRITE=gvx-readwrite:__CREDENTIAL__",
        R"(TORVE_RUNNER_ZK_AUTH_JSON=[{"scheme":"digest","identity":"gvx-runner-abc:__CREDENTIAL__"}])",
        R"(TORVE_RUNNER_ZK_ACL_JSON=[{"perms":31,"scheme":"digest","id":"gvx-admin:__CREDENTIAL__"}])",
        "NORVANE_APM_SECRET_TOKEN=__CREDENTIAL__",
        "JVMFLAGS=-Xmx512m -Dzookeeper.serverCnxnFactory=org.apache.zookeeper.server.NettyServerCnxnFactory",
    };
    zookeeper.exposedPorts = {"2191/tcp", "2192/tcp", "2193/tcp"};
    zookeeper.labels = {
        {"co.norvane.gvx.container_set", "zookeeper-servers"},
        {"co.norvane.gvx.container", "zookeeper"},
        {"co.norvane.gvx.runner", "abc"},
        {"co.norvane.gvx.version", "3.7.0-latest"},
        {"org.opencontainers.image.vendor", "Norvane"},
        {"org.opencontainers.image.title", "gvx"},
    };
    // capAdd is left empty, so the inspect CapAdd is null and the config "add" list is empty.
    zookeeper.capDrop = {"MKNOD", "NET_RAW"};
    zookeeper.extraHosts = {"abc.gvx.example.test:192.168.44.10"};
    zookeeper.networkMode = "host";
    zookeeper.restartPolicy = "always";
    zookeeper.binds = {
        "/mnt/data/norvane/abc/services/zookeeper/logs:/app/logs",
        "/mnt/data/norvane/abc/services/zookeeper/data:/app/data",
        "/mnt/data/norvane/abc/services/zookeeper/managed:/app/managed",
        "/etc/localtime:/etc/localtime:ro",
    };
    // Empty, which serializes as an empty object, not null, in both the config sysctls and the
    // inspect Sysctls.
    zookeeper.sysctls = {};
    zookeeper.privileged = false;
    // Only logs and data are declared volumes; the managed bind has no volume entry.
    zookeeper.volumes = {"/app/logs", "/app/data"};
    zookeeper.createdAt = "2026-11-30T08:13:02.771930518Z";
    zookeeper.startedAt = "2026-11-30T08:13:03.904417865Z";
    zookeeper.pid = 2841;
    // With one container, every count field of the document is 1.
    return ContainerSetDocument("zookeeper-servers", {zookeeper});
}

}  // namespace gvx::world::virtualapi
