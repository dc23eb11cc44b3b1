#pragma once
// The canned documents of the simulated coordinator API and the sample certificate of the
// simulated host: the files under data/, compiled in as they are and served byte for byte.

#include <optional>
#include <string_view>

namespace gvx::world::virtualapi {

// The deployment listing: logging-and-metrics and unhealthy-deployment.
std::string_view DeploymentListing();
// The deployment document of one of the two listed deployments; none for any other id.
std::optional<std::string_view> DeploymentDocument(std::string_view id);
// The snapshot repository list, with plain-text access and secret keys.
std::string_view SnapshotRepositories();
// The container-set documents: "proxies", "allocators" or "zookeeper-servers"; none otherwise.
std::optional<std::string_view> ContainerSet(std::string_view name);

}  // namespace gvx::world::virtualapi
