/*
 * Checks how API answers become download tasks. A deployments listing yields one deployment
 * document task for each entry with an id. A deployment's details yield its detailed document plus
 * a diagnostics capture for its ossidex resource, subject to the configured deployment filter.
 */
#include "collectors/gvxapi/deployment_tasks.h"

#include <gtest/gtest.h>

#include "config/deployment_filter.h"

namespace gvx::collectors::gvxapi {
namespace {

// Filenames in task order, so the tests check order as well as content.
std::vector<std::string> filenames(const Tasks& tasks) {
    std::vector<std::string> out;
    for (const auto& t : tasks) out.push_back(t.Filename);
    return out;
}

TEST(GVXDeploymentsTasks, OneDocumentPerListedDeploymentInListingOrder) {
    config::Config cfg = config::Config::New();
    // The entry without an id is skipped and the rest keep the listing's order; names and other
    // top-level fields are ignored.
    const Tasks tasks = GVXDeploymentsTasks(
        R"({"deployments":[{"id":"c"},{"id":"a","name":"x"},{"name":"no id"},{"id":"b"}],"other":1})", cfg);
    EXPECT_EQ(filenames(tasks),
              (std::vector<std::string>{"deployments/c/deployment.json", "deployments/a/deployment.json",
                                        "deployments/b/deployment.json"}));
    for (const auto& t : tasks) {
        EXPECT_EQ(t.Versions, ">= 2.4.0");
        EXPECT_TRUE(t.Callback);
        EXPECT_TRUE(t.Cleanup);
    }
    // Empty text, bad JSON, a top-level array, a deployments field that is not an array, and a
    // document without deployments all yield no tasks.
    for (const char* notAListing : {"", "not json", "[]", R"({"deployments":{"id":"a"}})", R"({"errors":[]})"}) {
        EXPECT_TRUE(GVXDeploymentsTasks(notAListing, cfg).empty()) << notAListing;
    }
}

TEST(DeploymentDetailsTasks, RefusedIdsDoNotUseUpPlacesOfTheDefaultFilter) {
    config::Config cfg = config::Config::New();
    cfg.DeploymentFilter = config::DefaultDeploymentFilter();
    // Ids that would climb out of the deployments folder are refused each time; the later call for
    // u shows they took no place from the filter.
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(DeploymentDetailsTasks(R"({"id":"../up","healthy":false})", cfg).empty());
    }
    // Healthy deployments never count either.
    EXPECT_TRUE(DeploymentDetailsTasks(R"({"id":"h","healthy":true})", cfg).empty());
    // With no healthy field, u is not treated as healthy, so it is accepted.
    const Tasks tasks = DeploymentDetailsTasks(R"({"id":"u","resources":{"ossidex":[{"ref_id":"r 1"}]}})", cfg);
    ASSERT_EQ(filenames(tasks), (std::vector<std::string>{"deployments/u/deployment-detailed.json",
                                                          "deployments/u/ossidex/diagnostics.zip"}));
    EXPECT_EQ(tasks[0].Versions, ">= 2.4.0");
    EXPECT_TRUE(tasks[0].Cleanup);
    EXPECT_FALSE(tasks[0].Callback);
    EXPECT_EQ(tasks[1].Method, "POST");
    // The space in the ref_id "r 1" is percent-encoded as %20 in the capture path.
    EXPECT_EQ(tasks[1].URI, "/api/v1/deployments/u/ossidex/r%201/diagnostics/_capture");
    EXPECT_EQ(tasks[1].Versions, ">= 2.13.0");
    EXPECT_TRUE(tasks[1].RequestBody.empty());
}

}  // namespace
}  // namespace gvx::collectors::gvxapi
