#pragma once
// Walking a folder of the host (the platform's storage folder) under the reading rules of
// host_reader.h: a symbolic link is examined before anything else is done with it. A link that
// resolves inside the folder walked is followed (the platform links its own folders); any other
// link, and one that resolves nowhere, is handed over as a link with its target text, never
// followed or read.

#include <functional>
#include <string>

#include "world/file_system.h"

namespace gvx::world {

// One entry of such a walk.
struct HostEntry {
    // Status of what `source` names; for a kept link the link's own status, with
    // info.linkTarget holding its target text.
    FileInfo info;
    // Where the entry's content is read: the walked path itself, or, for a followed link and
    // everything below one, the resolved path inside the folder walked.
    std::string source;
    // A link leading out of the folder walked: to be stored as a link, never read.
    bool keptLink = false;
};

// Called like WalkFunc (fs_util.h) with the walked path (the root as given, below it the
// folder's path joined with the name), the entry (null when its status could not be had) and
// the error met on it (null when none).
using HostWalkFunc = std::function<Status(const std::string& path, const HostEntry* entry, const Error* err)>;

// Walks the tree at `root` like Walk (root first, depth first, names in ascending byte order,
// the same error calls and SkipDir handling), examining each entry without following a final
// link, and following a link only when its resolved target lies inside the resolved root.
Status WalkBeneath(FileSystem& fs, const std::string& root, const HostWalkFunc& fn);

// Whether `path` is `folder` itself or lies below it (both clean and absolute).
bool IsWithin(const std::string& folder, const std::string& path);

}  // namespace gvx::world
