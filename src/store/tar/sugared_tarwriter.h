#pragma once
// The handle collectors add bundle entries through: every entry lands under the bundle's base
// folder, and the bundle's layout is decided here. A small value; copies share one Tarball.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/tar/tarball.h"

namespace gvx::store::tar {

class SugaredTarwriter {
public:
    SugaredTarwriter() = default;  // not attached to a bundle: every addition fails
    SugaredTarwriter(TarballPtr tarball, std::string basePath)
        : tarball_(std::move(tarball)), basePath_(std::move(basePath)) {}

    Status AddManifest(std::string_view data) const;
    Status AddServiceData(const std::string& serviceName, const std::string& relPath, std::string_view data) const;
    Status AddServiceFile(world::FileSystem& fs, const std::string& filePath, const world::FileInfo& info,
                          const std::string& serviceName, const std::vector<std::string>& relPath = {}) const;
    Status AddClusterData(const std::string& kind, const std::string& clusterID, const std::string& instanceName,
                          const std::string& fileName, std::string_view data) const;
    Status AddClusterFile(world::FileSystem& fs, const std::string& filePath, const world::FileInfo& info,
                          const std::string& relPath) const;
    Status AddGVXData(const std::string& fileName, std::string_view data) const;
    Status AddGVXFile(world::FileSystem& fs, const std::string& filePath, const world::FileInfo& info,
                      const std::string& relPath) const;
    Status AddSystemData(const std::string& relPath, std::string_view data) const;
    Status AddSystemFile(world::FileSystem& fs, const std::string& filePath, const world::FileInfo& info,
                         const std::string& relPath) const;
    // Stores the value as system/<path> with two-space indentation. The error is the
    // marshalling's or the addition's; callers end their step with it.
    Status WriteJSON(const std::string& path, const nlohmann::ordered_json& value) const;

    // The bundle file's name as created (not made absolute); empty when not attached.
    std::string Filepath() const;
    const std::string& BasePath() const { return basePath_; }
    const TarballPtr& Tarball() const { return tarball_; }

private:
    // basePath joined with the parts, dot segments resolved; an error when the result would
    // leave the base folder.
    Result<std::string> entryPath(const std::vector<std::string_view>& parts) const;

    TarballPtr tarball_;
    std::string basePath_;
};

}  // namespace gvx::store::tar
