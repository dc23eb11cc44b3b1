#pragma once
// Finding the platform's storage folder on this host and this host's runner name.

#include <chrono>
#include <string>

#include "base/result.h"
#include "console/console.h"
#include "world/docker_client.h"
#include "world/file_system.h"

namespace gvx::discovery {

inline constexpr const char* DefaultStorageFolder = "/mnt/data/norvane";
// How long preparation waits for the Docker Engine's container list before going on as if the
// Engine were absent.
inline constexpr std::chrono::milliseconds DockerDiscoveryTimeout{30'000};

// The platform's storage folder and the name of this host's runner folder inside it.
struct StorageLocation {
    std::string Folder;
    std::string RunnerName;
};

// The runner name of the one runner folder below `path` (a folder holding
// services/runners/containers/docker); an error when there is none or more than one.
Result<std::string> CheckStoragePath(world::FileSystem& fs, const std::string& path);

// The storage folder given by the operator (`storageFolder`, checked and nothing else), else the
// one the platform's own service containers mount their logs from, else the default folder.
// Reports its sub-steps through `console`. The container list has `dockerTimeout` to arrive.
Result<StorageLocation> DiscoverStoragePath(world::FileSystem& fs, world::Docker& docker,
                                            const std::string& storageFolder, console::ConsoleLogger& console,
                                            std::chrono::milliseconds dockerTimeout = DockerDiscoveryTimeout);

}  // namespace gvx::discovery
