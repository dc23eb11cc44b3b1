/*
 * Places the bundle's kinds of content at fixed folders under basePath_ and hands each to the
 * attached Tarball, either as in-memory data through AddData or as a host file through AddFile.
 * Each Add method lists its path parts, and entryPath joins them after the base and refuses any
 * result not strictly below it. addAt then checks attachment and the path before calling the add.
 * The path is built before addAt runs, but an unattached writer still reports notAttached first.
 * WriteJSON serialises a value and stores it as system data.
 */
#include "store/tar/sugared_tarwriter.h"

#include "base/json.h"
#include "base/path.h"
#include "store/tar/internal/entry_path.h"

namespace gvx::store::tar {

namespace {

Error notAttached() { return Error("the bundle writer is not attached to a bundle"); }

}  // namespace

// Checks the joined result rather than the parts, so the rule holds whatever the join makes of
// each part; the error names both paths.
Result<std::string> SugaredTarwriter::entryPath(const std::vector<std::string_view>& parts) const {
    std::vector<std::string_view> elements;
    elements.reserve(parts.size() + 1);
    elements.push_back(basePath_);
    elements.insert(elements.end(), parts.begin(), parts.end());
    std::string joined = JoinPath(elements);
    // An empty basePath_ stays empty instead of going through CleanPath. isBelow reads that as the
    // archive root and accepts any relative path that does not climb out.
    std::string base = basePath_.empty() ? std::string() : CleanPath(basePath_);
    // Parts come from host data (service and file names, API answers); none of them may place
    // an entry outside the bundle's folder or over the folder itself.
    if (!internal::isBelow(base, joined)) {
        return Errorf("refusing bundle entry '{}': it lies outside the bundle folder '{}'", joined, base);
    }
    return joined;
}

namespace {

// Shared shape of the operations: resolve the entry path, then add.
template <typename Add>
Status addAt(const TarballPtr& tarball, const Result<std::string>& path, Add&& add) {
    if (!tarball) return notAttached();
    if (!path) return path.error();
    return add(*tarball, *path);
}

}  // namespace

Status SugaredTarwriter::AddManifest(std::string_view data) const {
    return addAt(tarball_, entryPath({"manifest.json"}),
                 [&](tar::Tarball& t, const std::string& p) { return t.AddData(p, data); });
}

// relPath is passed as a single part after services and serviceName.
Status SugaredTarwriter::AddServiceData(const std::string& serviceName, const std::string& relPath,
                                        std::string_view data) const {
    return addAt(tarball_, entryPath({"services", serviceName, relPath}),
                 [&](tar::Tarball& t, const std::string& p) { return t.AddData(p, data); });
}

Status SugaredTarwriter::AddServiceFile(world::FileSystem& fs, const std::string& filePath, const world::FileInfo& info,
                                        const std::string& serviceName, const std::vector<std::string>& relPath) const {
    // The views refer into serviceName and the strings of relPath, which outlive the call; each
    // relPath element becomes its own part.
    std::vector<std::string_view> parts{"services", serviceName};
    parts.insert(parts.end(), relPath.begin(), relPath.end());
    return addAt(tarball_, entryPath(parts),
                 [&](tar::Tarball& t, const std::string& p) { return t.AddFile(fs, filePath, info, p); });
}

// There is no fixed prefix here: kind picks the top folder, which is still checked to lie below
// the base.
Status SugaredTarwriter::AddClusterData(const std::string& kind, const std::string& clusterID,
                                        const std::string& instanceName, const std::string& fileName,
                                        std::string_view data) const {
    return addAt(tarball_, entryPath({kind, clusterID, instanceName, fileName}),
                 [&](tar::Tarball& t, const std::string& p) { return t.AddData(p, data); });
}

// relPath goes directly under the base, with no folder of its own in front.
Status SugaredTarwriter::AddClusterFile(world::FileSystem& fs, const std::string& filePath, const world::FileInfo& info,
                                        const std::string& relPath) const {
    return addAt(tarball_, entryPath({relPath}),
                 [&](tar::Tarball& t, const std::string& p) { return t.AddFile(fs, filePath, info, p); });
}

Status SugaredTarwriter::AddGVXData(const std::string& fileName, std::string_view data) const {
    return addAt(tarball_, entryPath({"gvx", fileName}),
                 [&](tar::Tarball& t, const std::string& p) { return t.AddData(p, data); });
}

Status SugaredTarwriter::AddGVXFile(world::FileSystem& fs, const std::string& filePath, const world::FileInfo& info,
                                    const std::string& relPath) const {
    return addAt(tarball_, entryPath({"gvx", relPath}),
                 [&](tar::Tarball& t, const std::string& p) { return t.AddFile(fs, filePath, info, p); });
}

Status SugaredTarwriter::AddSystemData(const std::string& relPath, std::string_view data) const {
    return addAt(tarball_, entryPath({"system", relPath}),
                 [&](tar::Tarball& t, const std::string& p) { return t.AddData(p, data); });
}

Status SugaredTarwriter::AddSystemFile(world::FileSystem& fs, const std::string& filePath, const world::FileInfo& info,
                                       const std::string& relPath) const {
    return addAt(tarball_, entryPath({"system", relPath}),
                 [&](tar::Tarball& t, const std::string& p) { return t.AddFile(fs, filePath, info, p); });
}

// Any JSON exception from DumpJSON becomes an Error carrying its message, so the caller gets a
// Status instead of a throw. The text is stored at system/path.
Status SugaredTarwriter::WriteJSON(const std::string& path, const nlohmann::ordered_json& value) const {
    std::string text;
    try {
        text = DumpJSON(value);
    } catch (const nlohmann::json::exception& e) {
        return Error(e.what());
    }
    return AddSystemData(path, text);
}

// Empty when no tarball is attached.
std::string SugaredTarwriter::Filepath() const { return tarball_ ? tarball_->Filename() : std::string(); }

}  // namespace gvx::store::tar
