#pragma once
// Reading the host's files directly (not through the host access layer); errors keep errno so
// that callers can tell absence from other failures.

#include <string>
#include <vector>

#include "base/result.h"

namespace gvx::sysinfo::providers::shared {

// The whole file; works for /proc files that report a size of 0.
Result<std::string> ReadFile(const std::string& path);
// The target text of a symbolic link.
Result<std::string> ReadLink(const std::string& path);
// Entry names of a folder (without "." and ".."), in the order the system lists them.
Result<std::vector<std::string>> ListDir(const std::string& path);
// Whether `path` exists (following links); other failures of stat count as existing so that
// the following read reports them.
bool Exists(const std::string& path);

}  // namespace gvx::sysinfo::providers::shared
