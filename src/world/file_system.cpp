#include "world/file_system.h"

#include <fcntl.h>

namespace gvx::world {

Status FileSystem::RenameNoReplace(const std::string& oldPath, const std::string& newPath) {
    // O_PATH opens nothing for reading, so a device or pipe at the name is not disturbed;
    // with O_NOFOLLOW a link (even a dangling one) counts as taken.
    auto there = OpenFile(newPath, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (there) {
        (void)(*there)->Close();
        return SystemError("rename", oldPath + " " + newPath, EEXIST);
    }
    if (there.error().errnum() == ELOOP) return SystemError("rename", oldPath + " " + newPath, EEXIST);
    if (!there.error().IsNotExist()) return there.error();
    return Rename(oldPath, newPath);
}

}  // namespace gvx::world
