/*
 * Finds the platform's storage folder. DiscoverStoragePath tries the operator's folder alone, else
 * the candidates taken from Docker, else the default folder. A folder is accepted only when
 * CheckStoragePath finds exactly one runner folder inside it. candidatesFromDocker takes its
 * candidates from the source paths of /app/logs mounts on containers whose first name starts with
 * /frc-.
 */
#include "discovery/storage_path.h"

#include <set>

#include <re2/re2.h>

#include "base/context.h"
#include "base/path.h"
#include "world/fs_util.h"

namespace gvx::discovery {

namespace {

// Platform service containers are named "/frc-<service>" and mount
// <storage>/<runner>/services/<service>/logs at /app/logs.
constexpr std::string_view kPlatformContainerPrefix = "/frc-";
constexpr std::string_view kLogsMountDestination = "/app/logs";

const RE2& logsMountSource() {
    // FullMatch captures everything before the last runner/services/service/logs part, e.g.
    // "/mnt/x/r1/services/api/logs" gives "/mnt/x".
    static const RE2 re("^(.*)/[^/]+/services/[^/]+/logs$");
    return re;
}

// The storage folders the platform's running service containers point at, in the order the
// Engine lists containers and mounts, each once. Empty with an error when Docker is not usable.
Result<std::vector<std::string>> candidatesFromDocker(world::Docker& docker, std::chrono::milliseconds timeout) {
    auto client = docker.NewClientWithOpts({.apiVersion = "v1.24"});
    if (!client) return client.error();
    // The timeout bounds the container list request. Its error goes back to DiscoverStoragePath,
    // which reports it and falls back to the default folder.
    auto containers = (*client)->ContainerList(Context::WithTimeout(Context::Background(), timeout), {});
    if (!containers) return containers.error();

    std::vector<std::string> candidates;
    std::set<std::string> seen;
    for (const auto& container : *containers) {
        // Only a container's first name is checked; a container with no names is skipped.
        if (container.Names.empty() || !container.Names[0].starts_with(kPlatformContainerPrefix)) continue;
        for (const auto& mount : container.Mounts) {
            std::string folder;
            if (mount.Destination != kLogsMountDestination) continue;
            if (!RE2::FullMatch(mount.Source, logsMountSource(), &folder)) continue;
            // Services of one runner share a storage folder, so seen keeps each folder to a single
            // candidate, checked once.
            if (seen.insert(folder).second) candidates.push_back(folder);
        }
    }
    return candidates;
}

}  // namespace

Result<std::string> CheckStoragePath(world::FileSystem& fs, const std::string& path) {
    auto matches = world::Glob(fs, JoinPath({path, "*", "services", "runners", "containers", "docker"}));
    if (!matches) return Errorf("Error while checking GVX install in {}: {}", path, matches.error().message());
    // Both zero and several matches fail, so a storage folder holding two runners is refused.
    if (matches->size() != 1) return Errorf("Failed to find GVX install at {}", path);
    // <storage>/<runner>/services/runners/containers/docker: the runner is the fifth element from the end.
    std::string runnerFolder = (*matches)[0];
    // For example, "/s/r1/services/runners/containers/docker" loses four parts to become "/s/r1",
    // whose base name "r1" is returned.
    for (int i = 0; i < 4; ++i) runnerFolder = DirName(runnerFolder);
    return BaseName(runnerFolder);
}

Result<StorageLocation> DiscoverStoragePath(world::FileSystem& fs, world::Docker& docker,
                                            const std::string& storageFolder, console::ConsoleLogger& console,
                                            std::chrono::milliseconds dockerTimeout) {
    // A folder given by the operator is final: when it fails, neither Docker nor the default
    // folder is tried.
    if (!storageFolder.empty()) {
        auto runner = CheckStoragePath(fs, storageFolder);
        if (runner) return StorageLocation{storageFolder, *runner};
        console.LogFailure("{}", runner.error().message());
        return Errorf("configured path does not appear to be an GVX storage folder: {}", runner.error().message());
    }

    auto candidates = candidatesFromDocker(docker, dockerTimeout);
    if (!candidates) {
        console.LogFailure("Unable to connect to docker for autodetection of base path: {}\n",
                           candidates.error().message());
    } else {
        for (const auto& candidate : *candidates) {
            auto runner = CheckStoragePath(fs, candidate);
            if (runner) return StorageLocation{candidate, *runner};
            // Each failing candidate is reported and the next one tried, in Engine listing order.
            console.LogFailure("{}", runner.error().message());
        }
    }

    console.LogWarning("Unable to detect base path from docker mount paths. Trying default");
    // The default folder is the last resort, and its error is returned unwrapped.
    auto runner = CheckStoragePath(fs, DefaultStorageFolder);
    if (!runner) return runner.error();
    return StorageLocation{DefaultStorageFolder, *runner};
}

}  // namespace gvx::discovery
