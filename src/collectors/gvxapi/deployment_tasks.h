#pragma once
// Follow-up tasks made from the platform's deployment documents: one document per listed
// deployment, and for the deployments the run's filter chooses a detailed document and a
// server-side diagnostics capture.

#include <string>
#include <string_view>

#include "collectors/gvxapi/task.h"
#include "config/config.h"

namespace gvx::collectors::gvxapi {

// Callback of the deployment listing: a "deployment.json" task per element of "deployments",
// in listing order.
Tasks GVXDeploymentsTasks(const std::string& answer, const config::Config& cfg);

// Callback of one deployment's document: the detailed document and the capture when the run's
// deployment filter chooses the deployment, else nothing.
Tasks DeploymentDetailsTasks(const std::string& answer, const config::Config& cfg);

// Whether an id taken from an API answer can name the deployment's own folder under
// gvx/deployments/: exactly one path segment that is not "." or "..".
bool usableAsFolderName(std::string_view id);

}  // namespace gvx::collectors::gvxapi
