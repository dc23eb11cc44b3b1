// The canned documents by name, on top of the data files embedded at build time.

#include <string>

#include "embedded_data.h"
#include "world/simulated/internal/api_documents.h"
#include "world/simulated/internal/virtual_world.h"

namespace gvx::world {

namespace virtualapi {

// A view into the embedded data, returned unchanged.
std::string_view DeploymentListing() { return embedded::deployments_json(); }

std::optional<std::string_view> DeploymentDocument(std::string_view id) {
    // Ids are matched exactly, byte for byte, and any other id gives nullopt.
    if (id == "lm-deployment-id") return embedded::deployments_lm_deployment_id_json();
    if (id == "unhealthy-deployment-id") return embedded::deployments_unhealthy_deployment_id_json();
    return std::nullopt;
}

std::string_view SnapshotRepositories() { return embedded::snapshot_repositories_json(); }

std::optional<std::string_view> ContainerSet(std::string_view name) {
    // Only these three set names are known, and every other name gives nullopt.
    if (name == "proxies") return embedded::container_sets_proxies_json();
    if (name == "allocators") return embedded::container_sets_allocators_json();
    if (name == "zookeeper-servers") return embedded::container_sets_zookeeper_servers_json();
    return std::nullopt;
}

}  // namespace virtualapi

const std::string& SampleCertificatePEM() {
    // The embedded text is copied into a std::string once, on the first call. Later calls return
    // that same object, so the reference stays valid for the rest of the program.
    static const std::string pem(virtualapi::embedded::sample_certificate_pem());
    return pem;
}

}  // namespace gvx::world
