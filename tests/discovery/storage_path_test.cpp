/*
 * Checks DiscoverStoragePath and CheckStoragePath against a FakeHost that acts both as the world
 * and as the Docker factory, with CapturedConsole holding what the operator would read. Each table
 * case builds runner folders and an optional Docker client in setUp, then runs discovery with its
 * configured folder. It then compares the found folder and runner, or else the error text, plus
 * the exact console text, whether a Docker client was requested, and the options sent to Docker.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "discovery/storage_path.h"
#include "testsupport/captured_console.h"
#include "testsupport/fake_host.h"

namespace gvx::discovery {
namespace {

using testsupport::Container;
using testsupport::FakeDockerClient;
using testsupport::FakeHost;

// The text FakeHost::NewClientWithOpts returns when no client was set, so cases without Docker
// expect it inside their console line.
const std::string kDockerDown = "Cannot connect to the Docker daemon at unix:///var/run/docker.sock";

// One scenario: an empty error means success is expected and folder and runner are compared;
// otherwise only the error message is compared.
struct Case {
    std::string name;
    std::function<void(FakeHost&)> setUp;
    std::string configured;  // the --gvxHomeFolder value
    std::string folder;      // expected on success
    std::string runner;
    std::string error;    // expected on failure
    std::string console;  // every line shown
    // Read back from FakeHost's recorded client options, so it is true exactly when discovery
    // asked for a Docker client, whether or not that request succeeded.
    bool dockerAsked;
};

// Each case gets a fresh host and console, so no folders, clients or console text carry over from
// an earlier case.
TEST(DiscoverStoragePath, FindsTheFolderOrExplainsWhyNot) {
    const std::vector<Case> cases = {
        {"configured folder with one runner", [](FakeHost& h) { h.AddRunner("/data/one", "r7"); }, "/data/one",
         "/data/one", "r7", "", "", false},
        {"configured folder with a trailing separator", [](FakeHost& h) { h.AddRunner("/data/one", "r7"); },
         "/data/one/", "/data/one/", "r7", "", "", false},
        {"configured folder with two runners is refused; Docker is not consulted",
         [](FakeHost& h) {
             h.AddRunner("/data/two", "r1");
             h.AddRunner("/data/two", "r2");
             // Both the default folder and the Docker mount would lead somewhere, so the expected
             // error and the false dockerAsked show that a refused configured folder stops
             // discovery outright.
             h.AddRunner("/mnt/data/norvane", "fallback");
             h.docker = std::make_shared<FakeDockerClient>(
                 std::vector{Container("/frc-proxy", {{"/data/x/r1/services/proxy/logs", "/app/logs"}})});
         },
         "/data/two", "", "",
         "configured path does not appear to be an GVX storage folder: Failed to find GVX install at /data/two",
         "    ✕ Failed to find GVX install at /data/two\n", false},
        {"log mount of a platform container",
         [](FakeHost& h) {
             // The source of a log mount ends in /<runner>/services/<name>/logs; the part before
             // the runner is the folder, here "/data/x/r1/services/proxy/logs" gives /data/x and
             // r1.
             h.AddRunner("/data/x", "r1");
             h.docker = std::make_shared<FakeDockerClient>(
                 std::vector{Container("/frc-proxies-proxy", {{"/data/x/r1/services/proxy/logs", "/app/logs"}})});
         },
         "", "/data/x", "r1", "", "", true},
        {"a failing candidate is tried once, later containers still count",
         [](FakeHost& h) {
             // /bad has no runner folder, so it fails with one console line even though two
             // containers point at it; the third container's non-log mount is passed over and its
             // log mount yields /good.
             h.AddRunner("/good", "r9");
             h.docker = std::make_shared<FakeDockerClient>(
                 std::vector{Container("/frc-a", {{"/bad/r1/services/a/logs", "/app/logs"}}),
                             Container("/frc-b", {{"/bad/r1/services/b/logs", "/app/logs"}}),
                             Container("/frc-c", {{"/var/c", "/data"}, {"/good/r9/services/c/logs", "/app/logs"}})});
         },
         "", "/good", "r9", "", "    ✕ Failed to find GVX install at /bad\n", true},
        {"containers of others, other destinations and other sources are not looked at",
         [](FakeHost& h) {
             // A name outside the /frc- prefix, a destination of /app/log and a source with /old
             // after logs are each passed over, so only the default folder remains.
             h.AddRunner("/data/x", "r1");
             h.AddRunner("/mnt/data/norvane", "default-runner");
             h.docker = std::make_shared<FakeDockerClient>(
                 std::vector{Container("/proxy", {{"/data/x/r1/services/proxy/logs", "/app/logs"}}),
                             Container("/frc-a", {{"/data/x/r1/services/a/logs", "/app/log"}}),
                             Container("/frc-b", {{"/data/x/r1/services/b/logs/old", "/app/logs"}})});
         },
         "", "/mnt/data/norvane", "default-runner", "",
         "    ⚠ Unable to detect base path from docker mount paths. Trying default\n", true},
        {"Docker not running, the default folder holds one runner",
         [](FakeHost& h) { h.AddRunner("/mnt/data/norvane", "myrunner"); }, "", "/mnt/data/norvane", "myrunner", "",
         "    ✕ Unable to connect to docker for autodetection of base path: " + kDockerDown +
             "\n\n"
             "    ⚠ Unable to detect base path from docker mount paths. Trying default\n",
         true},
        {"Docker lists nothing and there is no default folder",
         [](FakeHost& h) { h.docker = std::make_shared<FakeDockerClient>(std::vector<world::ContainerSummary>{}); }, "",
         "", "", "Failed to find GVX install at /mnt/data/norvane",
         "    ⚠ Unable to detect base path from docker mount paths. Trying default\n", true},
        {"Docker refuses the listing",
         [](FakeHost& h) {
             // The daemon's text, angle brackets and percent sign included, must appear unchanged
             // in the console line.
             h.docker = std::make_shared<FakeDockerClient>(Error("Error response from daemon: <forbidden> 100%"));
         },
         "", "", "", "Failed to find GVX install at /mnt/data/norvane",
         "    ✕ Unable to connect to docker for autodetection of base path: Error response from daemon: "
         "<forbidden> 100%\n\n"
         "    ⚠ Unable to detect base path from docker mount paths. Trying default\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        c.setUp(host);
        testsupport::CapturedConsole console;
        // No deadline is passed here; the host's client answers at once.
        auto found = DiscoverStoragePath(host, host, c.configured, console.Logger());
        if (c.error.empty()) {
            ASSERT_TRUE(found) << found.error().message();
            EXPECT_EQ(found->Folder, c.folder);
            EXPECT_EQ(found->RunnerName, c.runner);
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().message(), c.error);
        }
        EXPECT_EQ(console.Text(), c.console);
        // Only whether Docker was asked is compared; each request must name API version v1.24.
        EXPECT_EQ(!host.DockerOptions().empty(), c.dockerAsked);
        for (const auto& options : host.DockerOptions()) EXPECT_EQ(options.apiVersion, "v1.24");
        // Listing options are checked only when a client existed; each listing asks for running
        // containers and sets no filters.
        if (host.docker) {
            for (const auto& options : host.docker->listOptions) {
                EXPECT_FALSE(options.All);  // running containers only
                EXPECT_TRUE(options.Filters.empty());
            }
        }
    }
}

// A folder counts as a runner only if it holds services/runners/containers/docker, so
// not-a-runner, which has just services/proxy/logs, is ignored and runner-1 is the only name.
TEST(CheckStoragePath, NamesTheOnlyRunnerFolder) {
    FakeHost host;
    host.AddRunner("/s", "runner-1");
    (void)host.fs.MkdirAll("/s/not-a-runner/services/proxy/logs", 0755);
    EXPECT_EQ(CheckStoragePath(host, "/s").value_or(""), "runner-1");

    // "[" opens a bracket that is never closed, so the pattern built from the folder is rejected
    // and the error names that folder.
    auto bad = CheckStoragePath(host, "/s/[");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Error while checking GVX install in /s/[: syntax error in pattern");
}

}  // namespace
}  // namespace gvx::discovery
