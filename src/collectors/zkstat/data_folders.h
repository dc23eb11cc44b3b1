#pragma once
// The search for ZooKeeper data folders below the platform's storage folder.

#include <string>
#include <vector>

#include "logging/logging.h"
#include "world/file_system.h"

namespace gvx::collectors::zkstat {

// Every folder below (and including) `root` whose path ends with "zookeeper/data", in walk
// order (depth first, names in byte order); the walk also goes on below a found folder. Entries
// that cannot be read are logged as warnings and passed over; the walk never stops early.
std::vector<std::string> findDataFolders(world::FileSystem& fs, const std::string& root, const logging::Logger& logger);

}  // namespace gvx::collectors::zkstat
