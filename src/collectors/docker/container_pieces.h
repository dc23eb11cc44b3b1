#pragma once
// Where the pieces of one container's data (standard output log, standard error log, process
// list) go in the bundle. Three cases, by the container's labels:
//
//   platform service (runner label C):  services/C/C_<version>_<id12><suffix>
//   user's instance (kind label K):     K/<cluster_id>/<instance_id>/<id12>_K-<type_version>.log<suffix>
//                                       (the instance's file name is the stem and each piece's
//                                       suffix is appended to it, so every piece is a file of
//                                       its own beside the others in the instance folder)
//   other platform container:           services/E/E_<version>_<id12>/<suffix>
//                                       (E: the service word of the container name)
//
// Names and labels come from the Engine; an entry that would leave the bundle's base folder is
// refused.

#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "base/result.h"
#include "store/tar/sugared_tarwriter.h"
#include "world/docker_client.h"

namespace gvx::collectors::docker {

inline constexpr const char* kRunnerNameLabel = "co.norvane.cloud.runner.container_name";
inline constexpr const char* kVersionLabel = "org.label-schema.version";
inline constexpr const char* kKindLabel = "co.norvane.cloud.allocator.kind";
inline constexpr const char* kClusterIDLabel = "co.norvane.cloud.allocator.cluster_id";
inline constexpr const char* kTypeVersionLabel = "co.norvane.cloud.allocator.type_version";
inline constexpr const char* kInstanceIDLabel = "co.norvane.cloud.allocator.instance_id";

// Group 1: the container set, group 2: the service.
inline constexpr const char* kContainerNamePattern = R"(\/f[r|a]c-(\w+(?:-\w+)?)-(\w+))";

// The container's first name ("" when it has none).
std::string firstName(const world::ContainerSummary& container);

class ContainerPieces {
public:
    enum class Case { PlatformService, UserInstance, OtherPlatform };

    // `re` is the compiled kContainerNamePattern.
    static ContainerPieces For(const world::ContainerSummary& container, const RE2& re);

    Case Kind() const { return case_; }
    // The piece's entry path relative to the bundle's base folder, or an error when it would lie
    // outside that folder.
    Result<std::string> EntryPath(const std::string& suffix) const;
    // Adds the piece; refuses it (with EntryPath's error) when it would leave the base folder.
    Status Write(const store::tar::SugaredTarwriter& store, const std::string& suffix, std::string_view data) const;
    // The same for a piece held in the file `path` of `fs` (whose status is `info`).
    Status WriteFile(const store::tar::SugaredTarwriter& store, const std::string& suffix, world::FileSystem& fs,
                     const std::string& path, const world::FileInfo& info) const;

private:
    std::vector<std::string> parts(const std::string& suffix) const;

    Case case_ = Case::OtherPlatform;
    std::string service_;  // services/<service_>/ for the two platform cases
    std::string kind_, clusterID_, instanceID_;
    std::string stem_;
};

}  // namespace gvx::collectors::docker
