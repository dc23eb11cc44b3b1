// The simulated platform's allocators container set: the allocator service of runner abc.

#include "world/simulated/internal/api_container_sets.h"

namespace gvx::world::virtualapi {

// Builds one ContainerSpec and passes it to ContainerSetDocument under the set id "allocators",
// which turns it into the platform container entry and the Docker inspect document. ContainerSet
// caches the returned string for the "allocators" path.
std::string AllocatorsContainerSet() {
    ContainerSpec allocator;
    allocator.name = "allocator";
    // Becomes the instance's container_id and the inspect Id. Prefixes of it seed the overlay2
    // layer path and the SandboxID in the inspect document.
    allocator.containerId = "704d29e8fd74e4b964056c5de005016c54f2a9098a0593adf5b2074731eabd73";
    // Every spec shown uses this same image id. The inspect LowerDir uses its characters after the
    // 7-character "sha256:" prefix.
    allocator.imageId = "sha256:d800dbb6fc9a3dc592d136e4ea1af87263f0ceee6fb15f835d961bb37e8fb84f";
    allocator.hostname = "abc";
    allocator.user = "gvx";
    allocator.workingDir = "/gvx/services/allocator";
    // The inspect document splits this list. Path becomes "/sbin/tini", and Args become the
    // remaining two entries followed by cmd, so there are four args here.
    allocator.entrypoint = {"/sbin/tini", "--", "/gvx/services/allocator/bin/allocator"};
    allocator.cmd = {"--config", "/app/config/allocator.conf"};
    // Copied verbatim into both the platform config "env" and the inspect Config.Env. The
    // credential-bearing variables hold placeholders, not values.
    allocator.env = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "LANG=C.UTF-8",
        "JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64",
        "GVX_VERSION=3.7.0-latest",
        "HOST_IP=192.168.44.10",
        "PUBLIC_HOSTNAME=abc.gvx.example.test",
        "TORVE_RUNNER_ID=abc",
        "TORVE_ALLOCATOR_ID=192.168.44.10",
        "TORVE_ZONE=gvx-zone-1",
        "TORVE_REGION=gvx-region",
        "TORVE_ROOT=/mnt/data/norvane",
        "TORVE_HOST_STORAGE_PATH=/mnt/data/norvane/abc",
        "TORVE_CAPACITY=65536",
        "TORVE_ALLOCATOR_FEATURES=instance-capacity-overcommit,disk-quota",
        "TORVE_ZK_SERVERS=192.168.44.10:2191",
        "TORVE_ZK_ROOT=/gvx",
        "TORVE_ALLOCATORS_SHARED_ZK=gvx-allocators:__CREDENTIAL__",
        "TORVE_ALLOCATORS_SHARED_ZK_ENCODED=__CREDENTIAL__",
        "TORVE_ZK_READWRITE=gvx-readwrite:__CREDENTIAL__",
        R"(TORVE_RUNNER_ZK_AUTH_JSON=[{"scheme":"digest","identity":"gvx-runner-abc:__CREDENTIAL__"}])",
        R"(TORVE_RUNNER_ZK_ACL_JSON=[{"perms":31,"scheme":"digest","id":"gvx-admin:__CREDENTIAL__"},{"perms":1,"scheme":"digest","id":"gvx-readonly:__CREDENTIAL__"}])",
        "TORVE_DOCKER_SOCKET=/var/run/docker.sock",
        "TORVE_DOCKER_NETWORK=bridge",
        "TORVE_DOCKER_IMAGE_REPOSITORY=docker.norvane.test/gvx",
        "TORVE_METRICS_ENABLED=true",
        "TORVE_LOG_LEVEL=INFO",
        "TORVE_LOG_DIR=/app/logs",
        "NORVANE_APM_ENABLED=true",
        "NORVANE_APM_SERVER_URL=https://192.168.44.10:8200",
        "NORVANE_APM_SECRET_TOKEN=__CREDENTIAL__",
        "NORVANE_APM_SERVICE_NAME=allocator",
        "NORVANE_APM_ENVIRONMENT=gvx",
        "JVM_HEAP_SIZE=1g",
        "JAVA_TOOL_OPTIONS=-XX:+UseG1GC -XX:MaxGCPauseMillis=200 -Djava.net.preferIPv4Stack=true",
    };
    // Each port becomes a key in the inspect Config.ExposedPorts. With host networking and no
    // portBindings, NetworkSettings.Ports stays an empty object.
    allocator.exposedPorts = {"2112/tcp", "12400/tcp", "12401/tcp"};
    // The container_set label matches the set id passed to ContainerSetDocument below, and the
    // container label matches name.
    allocator.labels = {
        {"co.norvane.gvx.container_set", "allocators"},
        {"co.norvane.gvx.container", "allocator"},
        {"co.norvane.gvx.runner", "abc"},
        {"co.norvane.gvx.version", "3.7.0-latest"},
        {"org.opencontainers.image.vendor", "Norvane"},
        {"org.opencontainers.image.title", "gvx"},
    };
    allocator.capAdd = {"NET_ADMIN", "SYS_RESOURCE"};
    allocator.capDrop = {"MKNOD"};
    allocator.extraHosts = {"abc.gvx.example.test:192.168.44.10", "coordinator1.test:192.168.44.10"};
    // Host mode makes the inspect SandboxKey end in "default" and gives Networks a single "host"
    // entry with empty IP fields, so no ipAddress is set.
    allocator.networkMode = "host";
    allocator.restartPolicy = "always";
    // Each bind is split on ':' into a mount. Only the config bind carries ":ro", so it is the
    // only mount with RW false.
    allocator.binds = {
        "/mnt/data/norvane/abc/services/allocator/logs:/app/logs",
        "/mnt/data/norvane/abc/services/allocator/managed:/app/managed",
        "/mnt/data/norvane/abc/services/allocator/config:/app/config:ro",
        "/mnt/data/norvane/abc/services/allocator/data:/app/data",
        "/mnt/data/norvane/abc/allocator/containers:/app/containers",
        "/var/run/docker.sock:/var/run/docker.sock",
        "/etc/localtime:/etc/localtime:ro",
    };
    allocator.sysctls = {{"net.core.somaxconn", "4096"}};
    allocator.privileged = false;
    // These become keys of the inspect Config.Volumes, which are declared apart from the binds.
    allocator.volumes = {"/app/logs", "/app/managed", "/app/data"};
    allocator.createdAt = "2026-11-30T08:14:21.508127342Z";
    allocator.startedAt = "2026-11-30T08:14:23.112904127Z";
    // Reported both as the instance pid and as the inspect State.Pid.
    allocator.pid = 3127;
    return ContainerSetDocument("allocators", {allocator});
}

}  // namespace gvx::world::virtualapi
