#include "world/host_walk.h"

#include "world/fs_util.h"
#include "world/host_reader.h"
#include "world/internal/fs_path.h"

namespace gvx::world {

namespace {

struct Walker {
    FileSystem& fs;
    const HostWalkFunc& fn;
    std::string rootReal;

    // The entry whose content lies at `source`, as the walk hands it over. `listed` is the
    // entry's own status as its folder's listing took it (a final link not followed): asking
    // again would only cost a second call per entry. An entry the listing could not examine
    // (no inode) is asked about here, which reports why.
    Result<HostEntry> examine(const std::string& source, const FileInfo& listed) {
        auto own = listed.ino != 0 ? Result<FileInfo>(listed) : Lstat(fs, source);
        if (!own) return own.error();
        if (!own->IsSymlink()) return HostEntry{std::move(*own), source, false};
        HostEntry entry{*own, source, false};
        auto target = Readlink(fs, source);
        if (!target) return target.error();
        auto resolved = RealPath(fs, source);
        if (resolved && IsWithin(rootReal, *resolved)) {
            auto followed = fs.Stat(*resolved);
            if (followed) {
                followed->name = own->name;
                return HostEntry{std::move(*followed), std::move(*resolved), false};
            }
        }
        entry.info.linkTarget = std::move(*target);
        entry.keptLink = true;
        return entry;
    }

    Status walk(const std::string& path, const HostEntry& entry) {
        Status s = fn(path, &entry, nullptr);
        if (!s) {
            if (entry.info.IsDir() && IsSkipDir(s.error())) return Ok();
            return s;
        }
        if (!entry.info.IsDir() || entry.keptLink) return Ok();
        auto listed = ReadDir(fs, entry.source);
        if (!listed) return fn(path, &entry, &listed.error());
        // Below no followed link, an entry's content lies at its walked path: one join will do.
        const bool throughLink = entry.source != path;
        for (const auto& seen : *listed) {
            std::string child = internal::Join(path, seen.name);
            auto childEntry = examine(throughLink ? internal::Join(entry.source, seen.name) : child, seen);
            if (!childEntry) {
                Status r = fn(child, nullptr, &childEntry.error());
                if (!r && !IsSkipDir(r.error())) return r;
                continue;
            }
            Status r = walk(child, *childEntry);
            if (!r) {
                if (!childEntry->info.IsDir() || !IsSkipDir(r.error())) return r;
            }
        }
        return Ok();
    }
};

}  // namespace

bool IsWithin(const std::string& folder, const std::string& path) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

Status WalkBeneath(FileSystem& fs, const std::string& root, const HostWalkFunc& fn) {
    // The folder itself may be reached through links (the operator named it).
    auto info = fs.Stat(root);
    Result<std::string> rootReal = info ? RealPath(fs, root) : Result<std::string>(info.error());
    Status s;
    if (!rootReal) {
        s = fn(root, nullptr, &rootReal.error());
    } else {
        Walker w{fs, fn, *rootReal};
        s = w.walk(root, HostEntry{std::move(*info), *rootReal, false});
    }
    if (!s && IsSkipDir(s.error())) return Ok();
    return s;
}

}  // namespace gvx::world
