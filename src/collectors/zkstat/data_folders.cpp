/*
 * Walks the storage tree once and collects every folder whose path ends in "zookeeper/data",
 * letting the walk callback sort the errors: a folder that cannot be opened for lack of permission
 * is skipped with everything below it, other errors are only logged, and the callback always tells
 * the walk to go on.
 */
#include "collectors/zkstat/data_folders.h"

#include <cerrno>
#include <string_view>

#include "world/fs_util.h"

namespace gvx::collectors::zkstat {

namespace {

constexpr std::string_view kDataFolderSuffix = "zookeeper/data";

bool isPermissionError(const Error& err) { return err.errnum() == EACCES || err.errnum() == EPERM; }

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<std::string> findDataFolders(world::FileSystem& fs, const std::string& root,
                                         const logging::Logger& logger) {
    std::vector<std::string> folders;
    Status walked = world::Walk(fs, root, [&](const std::string& path, const world::FileInfo* info, const Error* err) {
        if (err != nullptr) {
            if (isPermissionError(*err)) {
                // SkipDir keeps the walk from descending into a folder it cannot read, while a
                // file falls through to Ok and the walk moves to the next entry.
                if (info != nullptr && info->IsDir()) {
                    logger.Warnf("Permission denied for dir {}", path);
                    return Status(world::SkipDir());
                }
                logger.Warnf("Permission denied for file {}", path);
                return Ok();
            }
            logger.Warnf("Error {}", err->message());
            return Ok();
        }
        // A suffix test on the path text, not on whole names, so /a/myzookeeper/data matches as
        // well as /a/zookeeper/data.
        if (info->IsDir() && endsWith(path, kDataFolderSuffix)) folders.push_back(path);
        return Ok();
    });
    // The callback never stops the walk, so nothing is expected here; keep it visible anyway.
    if (!walked) logger.Warnf("Error {}", walked.error().message());
    return folders;
}

}  // namespace gvx::collectors::zkstat
