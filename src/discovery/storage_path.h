#pragma once
// Finding the platform's storage folder on this host and this host's runner name.

#include <string>

#include "helpers/result.h"
#include "world/file_system.h"

namespace gvx::discovery {

inline constexpr const char* DefaultStorageFolder = "/mnt/data/norvane";

// The runner name of the one runner folder below `path` (a folder holding
// services/runners/containers/docker); an error when there is none or more than one.
Result<std::string> CheckStoragePath(world::FileSystem& fs, const std::string& path);

}  // namespace gvx::discovery
