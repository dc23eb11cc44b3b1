#pragma once
// The folders in the run's temporary folder where the statistics tool leaves its results:
// <temporary folder>/zk-stats/<n>, one per data folder.
//
// The temporary folder is usually shared with other users (/tmp), so "zk-stats" might have been
// planted there as a symbolic link or as someone else's folder. It is therefore removed (a link
// itself, never what it points to) and made afresh with a call that fails when the name exists
// again, so that nothing below it can be redirected while the tool writes and the collector
// reads and removes its results.

#include <optional>
#include <string>

#include "base/result.h"
#include "runtime/cleanup.h"
#include "world/file_system.h"

namespace gvx::collectors::zkstat {

class HostFolders {
public:
    // `basepath`: the run's temporary folder.
    HostFolders(world::FileSystem& fs, std::string basepath);
    // Removes the "zk-stats" folder when this object made it.
    ~HostFolders();
    HostFolders(const HostFolders&) = delete;
    HostFolders& operator=(const HostFolders&) = delete;

    // The host path of folder n and the same folder as seen through the temporary folder's
    // mount point inside the tool's containers.
    std::string HostPath(int n) const;
    static std::string ContainerPath(int n);

    // Makes folder n empty and fresh (and "zk-stats" on first use).
    Status Prepare(int n);
    // Removes folder n with everything in it; errors are of no consequence.
    void Remove(int n);

private:
    Status prepareRoot();

    world::FileSystem& fs_;
    std::string basepath_;
    std::string root_;
    bool rootMade_ = false;
    std::optional<runtime::ScopedCleanup> onInterrupt_;
};

}  // namespace gvx::collectors::zkstat
