/*
 * Finds the service's log files under the storage folder and adds them to the bundle. findPattern
 * walks the folder, following symbolic links while guarding against loops, and gathers the paths
 * that match the logs pattern. addToTar then maps each path to a bundle name through two path
 * patterns, drops empty and too-old files, and stores the rest. The run fails when no file was
 * added.
 */
#include "collectors/systemlogs/file_collector.h"

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "base/duration.h"
#include "console/console.h"
#include "world/fs_util.h"
#include "world/host_walk.h"

namespace gvx::collectors::systemlogs {

namespace {

Error noLogFiles() { return Error("✕ no GVX log files for host"); }

// A folder on the current walk path, identified the way the host identifies entries.
struct WalkAncestor {
    std::string path;
    uint64_t dev = 0;
    uint64_t ino = 0;
};

// Strict descent by path: /a/b is below /a, while /ab and /a itself are not; the root is above
// every other absolute path.
bool isBelow(const std::string& ancestor, const std::string& path) {
    if (ancestor == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
           path[ancestor.size()] == '/';
}

}  // namespace

RE2::Options pathMatchOptions() {
    // Latin-1 makes RE2 treat each byte as one character, so paths that are not valid UTF-8 still
    // match byte by byte; turning off log_errors stops RE2 from printing pattern errors itself.
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

void findPattern(world::FileSystem& fs, Files& files, const std::string& path, const RE2& re,
                 const logging::Logger& logger) {
    // The walk follows symbolic links, so a link back to a folder above it would repeat the
    // same subtree until the path grows too long. The folders above the current entry are kept
    // here to stop that at the first repetition.
    std::vector<WalkAncestor> ancestors;
    Status walked = world::WalkBeneath(
        fs, path, [&](const std::string& p, const world::HostEntry* entry, const Error* err) -> Status {
            const world::FileInfo* info = entry != nullptr ? &entry->info : nullptr;
            while (!ancestors.empty() && !isBelow(ancestors.back().path, p)) ancestors.pop_back();

            if (err != nullptr) {
                // Permission errors only skip: a folder is pruned and a file is passed over. Other
                // errors are logged and the walk goes on.
                if (info != nullptr && err->errnum() == EACCES) {
                    if (info->IsDir()) {
                        logger.Warnf("Permission denied for dir {}", p);
                        return world::SkipDir();
                    }
                    logger.Warnf("Permission denied for file {}", p);
                    return Ok();
                }
                logger.Errorf("Error {}", err->message());
                return Ok();
            }
            if (info == nullptr) return Ok();
            // A link leading outside the walked folder is not followed. If the link's own path
            // matches, the link itself is listed, with that path as its source and its last flag
            // set.
            if (entry->keptLink) {
                logger.Warnf("Not following symbolic link {} to {}: it leads outside {}", p, info->linkTarget, path);
                if (RE2::PartialMatch(p, re)) files.push_back({*info, p, p, true});
                return Ok();
            }

            if (info->IsDir()) {
                // A dev and ino that are both 0 identify nothing, so such folders are never
                // counted as repeats.
                if (info->dev != 0 || info->ino != 0) {
                    for (const auto& a : ancestors) {
                        if (a.dev == info->dev && a.ino == info->ino) {
                            logger.Errorf(
                                "Error walk {}: folder already visited on this path as {} (symbolic link loop)", p,
                                a.path);
                            return world::SkipDir();
                        }
                    }
                }
                // Each folder entered is pushed onto the stack, so that its descendants can
                // recognise a loop back to it.
                ancestors.push_back({p, info->dev, info->ino});
                return Ok();
            }
            // The path p is matched and named, but entry->source is what gets stored as the place
            // to read from.
            if (RE2::PartialMatch(p, re)) files.push_back({*info, p, entry->source, false});
            return Ok();
        });
    // The callback never stops the walk; anything left is logged like the walk's own errors.
    if (!walked) logger.Errorf("Error {}", walked.error().message());
}

bool zeroByteCheck(const File& file, const logging::Logger& logger, const std::string& name) {
    // True means skip; any empty file is skipped, whatever its name.
    if (file.info.size != 0) return false;
    logger.Infof("Skipping 0 byte file: {}", name);
    return true;
}

bool dateFilter(const File& file, const config::Config& cfg, const logging::Logger& logger) {
    Duration age = std::chrono::duration_cast<Duration>(cfg.StartTime - file.info.modTime);
    // A file exactly OlderThan old is kept. For example, with OlderThan at 72h, a file modified
    // 80h before StartTime is dropped and logged as 8h too old.
    if (age <= cfg.OlderThan) return true;
    std::string_view shown = file.filepath;
    // The storage folder prefix is cut only from the path shown in the log, not from anything that
    // is stored.
    if (shown.substr(0, cfg.NorvaneFolder.size()) == cfg.NorvaneFolder) shown.remove_prefix(cfg.NorvaneFolder.size());
    logger.Warnf("Ignoring file: {} threshold, {} too old, {}", FormatElapsed(cfg.OlderThan),
                 FormatElapsed(age - cfg.OlderThan), shown);
    return false;
}

Status addToTar(const Files& files, config::Config& cfg, const logging::Logger& logger) {
    RE2 clusterDiskPathRegex(kClusterDiskPathRegex, pathMatchOptions());
    RE2 gvxDiskPathRegex(kGvxDiskPathRegex, pathMatchOptions());
    int added = 0;
    for (const auto& file : files) {
        std::string prefix, name;
        bool cluster = false, fallback = false;
        // Cluster paths are tried first; a path that matches neither pattern keeps its base name
        // and goes to the service area.
        if (RE2::PartialMatch(file.filepath, clusterDiskPathRegex, &prefix, &name)) {
            cluster = true;
        } else if (!RE2::PartialMatch(file.filepath, gvxDiskPathRegex, &prefix, &name)) {
            auto slash = file.filepath.rfind('/');
            name = slash == std::string::npos ? file.filepath : file.filepath.substr(slash + 1);
            fallback = true;
        }
        // zeroByteCheck logs the mapped name, which is why naming comes before filtering.
        if (zeroByteCheck(file, logger, name) || !dateFilter(file, cfg, logger)) continue;
        if (fallback) logger.Warnf("THIS SHOULD NOT HAPPEN, {}", file.filepath);

        // An empty source means the file is read from its own path.
        const std::string& source = file.source.empty() ? file.filepath : file.source;
        Status stored = cluster ? cfg.Store.AddClusterFile(cfg, source, file.info, name)
                                : cfg.Store.AddServiceFile(cfg, source, file.info, name);
        // A file that did not make it into the bundle is reported and not counted, so that a
        // run whose every addition failed does not claim success.
        if (!stored) {
            logger.Errorf("Error {}", stored.error().message());
            continue;
        }
        logger.Infof("Adding log file: {}", name);
        ++added;
    }
    // Zero added covers an empty list, every file filtered out and every addition failing, and all
    // of them are reported the same way.
    if (added == 0) return noLogFiles();
    return Ok();
}

Outcome FileCollector::Run(config::Config cfg) {
    logging::Logger logger = cfg.NewLogger("logs");
    logger.Info("Collecting GVX log files");
    RE2 norvaneLogsPattern(kNorvaneLogsPattern, pathMatchOptions());
    Files files;
    // Problems during the walk are only logged; the run's result depends on addToTar alone.
    findPattern(cfg, files, cfg.NorvaneFolder, norvaneLogsPattern, logger);
    Status stored = addToTar(files, cfg, logger);
    if (!stored) {
        return Outcome::Failed(fmt::format("failed to collect host logs: {}", stored.error().message()),
                               stored.error());
    }
    return Outcome::Collected("collected host logs for GVX");
}

}  // namespace gvx::collectors::systemlogs
