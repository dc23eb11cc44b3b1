#include "discovery/storage_path.h"

#include "helpers/path.h"
#include "world/fs_util.h"

namespace gvx::discovery {

Result<std::string> CheckStoragePath(world::FileSystem& fs, const std::string& path) {
    auto matches = world::Glob(fs, JoinPath({path, "*", "services", "runners", "containers", "docker"}));
    if (!matches) return Errorf("Error while checking GVX install in {}: {}", path, matches.error().message());
    if (matches->size() != 1) return Errorf("Failed to find GVX install at {}", path);
    // <storage>/<runner>/services/runners/containers/docker: the runner is the fifth element from the end.
    std::string runnerFolder = (*matches)[0];
    for (int i = 0; i < 4; ++i) runnerFolder = DirName(runnerFolder);
    return BaseName(runnerFolder);
}

}  // namespace gvx::discovery
