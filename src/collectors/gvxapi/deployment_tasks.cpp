/*
 * Turns platform answers into follow-up tasks in two steps. GVXDeploymentsTasks reads the
 * listing's deployments array and makes one deployment.json task per usable id, with
 * DeploymentDetailsTasks as its Callback. That callback reads one deployment's answer and, when
 * the run's DeploymentFilter applies to its id and health, adds a detailed document and a POST
 * diagnostics capture. Each id is checked with usableAsFolderName, since it becomes a folder in
 * the stored file names, and escaped as one URL segment for the request. Answers that are not JSON
 * objects yield no tasks rather than an error.
 */
#include "collectors/gvxapi/deployment_tasks.h"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "collectors/gvxapi/redact_keeping_order.h"
#include "collectors/path_segment.h"

namespace gvx::collectors::gvxapi {

namespace {

// The per-deployment query: plans and settings, no plan logs or history, no system alerts.
constexpr std::string_view kDeploymentQuery =
    "?show_security=false&show_metadata=false&show_plans=true&show_plan_logs=false&show_plan_history=false"
    "&show_plan_defaults=false&convert_legacy_plans=false&show_system_alerts=0&show_settings=true"
    "&enrich_with_template=false";
// Adds plan logs, plan history, system alerts and template enrichment to the per-deployment query.
constexpr std::string_view kDetailedDeploymentQuery =
    "?show_security=false&show_metadata=false&show_plans=true&show_plan_logs=true&show_plan_history=true"
    "&show_plan_defaults=false&convert_legacy_plans=false&show_system_alerts=3&show_settings=true"
    "&enrich_with_template=true";

using nlohmann::json;

// A member read as text: strings as they are, other scalars in their JSON form, nothing for a
// missing member or null.
std::string textOf(const json& object, const char* name) {
    if (!object.is_object()) return "";
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    // Other scalars come back as their JSON text, so an id of 42 reads as "42"; arrays and objects
    // give their JSON text too.
    return it->dump();
}

Result<std::string> redactDeployment(const std::string& answer) {
    // The Cleanup of both deployment document tasks.
    return DeploymentRedactorKeepingOrder{}.redact(answer);
}

// The id as one URL path segment, or nothing (logged) when it cannot name its own folder.
std::optional<std::string> deploymentSegment(const std::string& id, const config::Config& cfg) {
    if (!usableAsFolderName(id)) {
        cfg.NewLogger("gvx-api").Warnf("skipping deployment {}: its id cannot name a folder of its own", Quote(id));
        return std::nullopt;
    }
    // Escaped only after the folder check has passed.
    return *EscapePathSegment(id);
}

}  // namespace

bool usableAsFolderName(std::string_view id) {
    // "." or ".." would make deployments/<id>/ point at the deployments folder itself or above it.
    if (id.empty() || id == "." || id == "..") return false;
    // A backslash separates folders for some archive readers.
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Tasks GVXDeploymentsTasks(const std::string& answer, const config::Config& cfg) {
    Tasks tasks;
    // Parsed with exceptions off; a non-object or a missing or non-array deployments member gives
    // no tasks.
    const json listing = json::parse(answer, nullptr, false);
    if (!listing.is_object()) return tasks;
    auto deployments = listing.find("deployments");
    if (deployments == listing.end() || !deployments->is_array()) return tasks;
    for (const json& deployment : *deployments) {
        // A missing or null id reads as empty and is refused by the folder check, so that
        // deployment is skipped with a warning.
        const std::string id = textOf(deployment, "id");
        auto segment = deploymentSegment(id, cfg);
        if (!segment) continue;
        Task task;
        // The stored name uses the raw id, the URI its escaped form.
        task.Filename = "deployments/" + id + "/deployment.json";
        task.URI = fmt::format("/api/v1/deployments/{}{}", *segment, kDeploymentQuery);
        task.Versions = ">= 2.4.0";
        task.Callback = DeploymentDetailsTasks;
        task.Cleanup = redactDeployment;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

Tasks DeploymentDetailsTasks(const std::string& answer, const config::Config& cfg) {
    const json document = json::parse(answer, nullptr, false);
    if (!document.is_object()) return {};
    auto healthy = document.find("healthy");
    // Only a JSON true counts as healthy; a missing member, null or the string "true" all count as
    // unhealthy.
    const bool isHealthy = healthy != document.end() && healthy->is_boolean() && healthy->get<bool>();
    const std::string id = textOf(document, "id");
    std::string refID;
    if (auto resources = document.find("resources"); resources != document.end() && resources->is_object()) {
        if (auto ossidex = resources->find("ossidex");
            ossidex != resources->end() && ossidex->is_array() && !ossidex->empty()) {
            // Only the first Ossidex resource's ref_id is used.
            refID = textOf(ossidex->front(), "ref_id");
        }
    }

    // Checked before the filter is asked, so a refused id does not use up a place of it.
    auto segment = deploymentSegment(id, cfg);
    if (!segment) return {};
    // With no filter configured, no deployment gets details.
    if (!cfg.DeploymentFilter || !cfg.DeploymentFilter->AppliesTo(id, isHealthy)) return {};

    Task detailed;
    detailed.Filename = "deployments/" + id + "/deployment-detailed.json";
    detailed.URI = fmt::format("/api/v1/deployments/{}{}", *segment, kDetailedDeploymentQuery);
    detailed.Versions = ">= 2.4.0";
    detailed.Cleanup = redactDeployment;

    Task capture;
    capture.Filename = "deployments/" + id + "/ossidex/diagnostics.zip";
    capture.Method = "POST";
    // A deployment without an Ossidex resource leaves the reference id empty.
    const std::string refSegment = refID.empty() ? "" : *EscapePathSegment(refID);
    capture.URI = fmt::format("/api/v1/deployments/{}/ossidex/{}/diagnostics/_capture", *segment, refSegment);
    // The capture needs platform 2.13.0 or later, while the detailed document needs only 2.4.0.
    capture.Versions = ">= 2.13.0";

    return {std::move(detailed), std::move(capture)};
}

}  // namespace gvx::collectors::gvxapi
