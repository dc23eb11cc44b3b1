#pragma once
// Copies the platform's own log files, and a few configuration and state files of its services,
// from the platform's home folder into the bundle.

#include <string>
#include <vector>

#include <re2/re2.h>

#include "base/result.h"
#include "collectors/collector.h"
#include "config/config.h"
#include "logging/logging.h"
#include "world/file_system.h"

namespace gvx::collectors::systemlogs {

// One selected host file: its status as the walk saw it and its full host path.
struct File {
    world::FileInfo info;
    std::string filepath;
    // Where its content is read (the resolved path when the walk followed a link to it); the
    // full host path when empty.
    std::string source;
    // A link leading outside the home folder: stored as a link entry, never read.
    bool keptLink = false;
};

using Files = std::vector<File>;

class FileCollector : public Collector {
public:
    std::string Name() const override { return "system-logs"; }
    Outcome Run(config::Config cfg) override;
};

// The selection and the two mapping expressions, as the collector uses them.
inline constexpr const char* kNorvaneLogsPattern =
    R"(\/logs\/|ensemble-state-file.json$|stunnel.conf$|replicated.cfg.dynamic$)";
inline constexpr const char* kClusterDiskPathRegex =
    R"((.*\/services\/allocator\/containers\/)((?:ossidex|vistrel).*))";
inline constexpr const char* kGvxDiskPathRegex = R"((.*(?:\/services\/|bootstrap-logs\/))(.*)$)";

// Compiled the way the collector matches paths: byte-wise, so that any file name, valid UTF-8 or
// not, matches as it reads.
RE2::Options pathMatchOptions();

// Walks the tree under `path` (depth first, names in ascending byte order) and appends every
// non-folder entry whose full path matches `re`. A symbolic link is followed only when it leads
// to a place inside `path`; any other link is logged as a warning and, when selected, kept as a
// link. Errors are logged and passed over. A folder that is already on the current walk path (a
// link loop) is logged as an error and not entered again.
void findPattern(world::FileSystem& fs, Files& files, const std::string& path, const RE2& re,
                 const logging::Logger& logger);

// Maps each file to its bundle path and adds it; fails with "✕ no GVX log files for host" when
// not a single file was added.
Status addToTar(const Files& files, config::Config& cfg, const logging::Logger& logger);

// Whether the file is recent enough: its age at the run's start is at most cfg.OlderThan.
bool dateFilter(const File& file, const config::Config& cfg, const logging::Logger& logger);

// Whether the file is empty and must be skipped; `name` is the name it would have in the bundle.
bool zeroByteCheck(const File& file, const logging::Logger& logger, const std::string& name);

}  // namespace gvx::collectors::systemlogs
