#pragma once
// The canned documents of the simulated coordinator API, one group per source file. Built once,
// never changed afterwards.

#include <string>

namespace gvx::world::virtualapi {

// The deployment listing: logging-and-metrics and unhealthy-deployment.
const std::string& DeploymentListing();
// The deployment documents; null when the id is none of the two listed deployments.
const std::string* DeploymentDocument(const std::string& id);
// The snapshot repository list, with plain-text access and secret keys.
const std::string& SnapshotRepositories();
// The container-set documents: "proxies", "allocators" or "zookeeper-servers"; null otherwise.
const std::string* ContainerSet(const std::string& name);

}  // namespace gvx::world::virtualapi
