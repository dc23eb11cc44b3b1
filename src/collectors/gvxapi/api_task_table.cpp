/*
 * Builds the platform API task table. row fills a task's file name, URI and version range.
 * redacted also sets a Cleanup that runs removeSensitiveInformation on the answer. GVXtasks
 * returns the rows in start order, with the deployments row carrying GVXDeploymentsTasks as its
 * Callback so that its answer yields further tasks. GVXversionTask is the probe stored as
 * platform.json and has no version range.
 */
#include "collectors/gvxapi/api_task_table.h"

#include <string>

#include "collectors/gvxapi/deployment_tasks.h"
#include "collectors/gvxapi/redact_fields.h"

namespace gvx::collectors::gvxapi {

namespace {

// The first 100 clusters, without the heavy parts of each.
constexpr const char* kClusterListingQuery =
    "?from=0&size=100&show_security=false&show_metadata=false&show_plans=false&show_plan_defaults=false"
    "&convert_legacy_plans=false&enrich_with_template=false&show_system_alerts=3&show_hidden=false"
    "&show_settings=false";

// Versions is a range text such as ">= 2.0.0, < 2.4.0", stored as given; an empty string is passed
// for rows without a range.
Task row(std::string filename, std::string uri, std::string versions) {
    Task task;
    task.Filename = std::move(filename);
    task.URI = std::move(uri);
    task.Versions = std::move(versions);
    return task;
}

// Answers that carry access keys and containers' environment.
Task redacted(std::string filename, std::string uri) {
    // Redacted rows get an empty Versions, like the version probe.
    Task task = row(std::move(filename), std::move(uri), "");
    // The Cleanup gets the raw answer text, and a failed redaction comes back as the Result's
    // error.
    task.Cleanup = [](const std::string& answer) { return removeSensitiveInformation(answer); };
    return task;
}

}  // namespace

Task GVXversionTask() { return row("platform.json", "/api/v1/platform", ""); }

Tasks GVXtasks() {
    // Made apart so its Callback can be set before it takes its place among the rows.
    Task deployments = row("deployments.json", "/api/v1/deployments", ">= 2.4.0");
    deployments.Callback = GVXDeploymentsTasks;
    // The two cluster listings carry a range ending before 2.4.0, the version from which the
    // deployments row applies.
    return {
        row("license.json", "/api/v1/platform/license", ">= 2.0.0"),
        row("allocators.json", "/api/v1/platform/infrastructure/allocators", ">= 2.0.0"),
        row("blueprinter_roles.json", "/api/v1/platform/infrastructure/blueprinter/roles", ">= 2.3.0"),
        row("constructors.json", "/api/v1/platform/infrastructure/constructors", ">= 2.2.0"),
        row("proxies.json", "/api/v1/platform/infrastructure/proxies", ">= 2.2.0"),
        row("runners.json", "/api/v1/platform/infrastructure/runners", ">= 2.0.0"),
        row("instances.json", "/api/v1/platform/configuration/instances?show_deleted=false", ">= 2.0.0"),
        row("templates.json", "/api/v1/deployments/templates?region=gvx-region", ">= 2.0.0"),
        row("store.json", "/api/v1/platform/configuration/store", ">= 2.2.0"),
        row("realms.json", "/api/v1/platform/configuration/realms", ">= 2.2.0"),
        redacted("repositories.json", "/api/v1/platform/configuration/snapshots/repositories"),
        row("stack-versions.json", "/api/v1/stack/versions", ">= 2.0.0"),
        row("users.json", "/api/v1/users", ">= 2.4.0"),
        std::move(deployments),
        row("ox_clusters.json", std::string("/api/v1/clusters/ossidex") + kClusterListingQuery, ">= 2.0.0, < 2.4.0"),
        row("vistrel_clusters.json", std::string("/api/v1/clusters/vistrel") + kClusterListingQuery,
            ">= 2.0.0, < 2.4.0"),
        redacted("container_sets/allocators.json",
                 "/api/v1/platform/infrastructure/container-sets/allocators?include=containers,events,inspect"),
        redacted("container_sets/proxies.json",
                 "/api/v1/platform/infrastructure/container-sets/proxies?include=containers,events,inspect"),
        redacted("container_sets/zookeeper-servers.json",
                 "/api/v1/platform/infrastructure/container-sets/zookeeper-servers?include=containers,events,inspect"),
    };
}

}  // namespace gvx::collectors::gvxapi
