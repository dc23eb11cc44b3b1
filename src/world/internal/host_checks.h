#pragma once
// The checks of the host reading rules that every file system's opening routine shares.

#include <string>
#include <string_view>

#include "world/file_system.h"

namespace gvx::world::internal {

// "open <path>: <why>", recognised by IsNotRegularContent.
Error NotRegularError(const std::string& path, std::string_view why);

// The opened `file` is a regular file and, when `seen` carries an identity, the same entry.
Status CheckOpened(File& file, const std::string& path, const FileInfo& seen);

}  // namespace gvx::world::internal
