/*
 * Integration tests of Config::InitializeCredentials and Config::Initialize against a
 * StandInCoordinator server and a FakeHost. InitializeCredentials is checked for which passwords
 * the licence resource accepts, for a request that cannot be sent, and for a password that cannot
 * be read. Initialize is checked end to end: it finds the storage folder and runner, checks for
 * sar, names the log, verifies the API endpoint and validates the credentials, reporting each step
 * on standard error and in the diagnostic log. Further cases cover going on without the API and
 * the reasons Initialize gives for halting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "config/config.h"
#include "config/credentials.h"
#include "config/support/stand_in_coordinator.h"
#include "testsupport/captured_console.h"
#include "testsupport/fake_host.h"
#include "testsupport/stalled_listener.h"
#include "world/fs_util.h"
#include "world/real/curl_transport.h"

namespace gvx::config {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The Authorization header expected when the user is admin and the password is secret; the
// coordinator records it with each request.
const std::string kAdminSecret = "Basic YWRtaW46c2VjcmV0";  // admin:secret

// A host with one runner in the default storage folder, Docker without platform containers,
// sar installed (unless told otherwise) and a temporary folder.
std::shared_ptr<testsupport::FakeHost> platformHost(bool withSar = true) {
    auto host = std::make_shared<testsupport::FakeHost>();
    host->AddRunner("/mnt/data/norvane", "myrunner");
    host->docker = std::make_shared<testsupport::FakeDockerClient>(std::vector<world::ContainerSummary>{});
    // Initialize looks for sar by running this exact shell command; a host without this entry
    // reports sar as not found.
    if (withSar) host->commands["/bin/sh -c command -v sar"] = {"/usr/bin/sar\n", Ok()};
    (void)host->fs.MkdirAll("/tmp", 0777);
    return host;
}

// A new Config whose base path is /tmp, the folder platformHost creates.
Config runConfig() {
    auto cfg = Config::New();
    cfg.Basepath = "/tmp";
    return cfg;
}

std::string diagnosticLog(Config& cfg, testsupport::FakeHost& host) {
    // Calls Sync before reading the log file from the host; a log that cannot be read yields "<no
    // log>" so the checks fail with readable text.
    cfg.Sync();
    return world::ReadFile(host, cfg.DiagnosticLogFilePath()).value_or("<no log>");
}

TEST(InitializeCredentials, AcceptsWhatTheLicenceResourceAccepts) {
    testsupport::StandInCoordinator coordinator;
    struct Case {
        std::string password;
        bool accepted;
    };
    // Both secret and bad-request count as accepted and only wrong is refused; in every case the
    // call itself succeeds, and its value tells whether the credentials were accepted.
    for (const auto& c : std::vector<Case>{{"secret", true}, {"bad-request", true}, {"wrong", false}}) {
        SCOPED_TRACE(c.password);
        auto cfg = runConfig();
        cfg.HTTPclient = world::NewHTTPClient();
        cfg.APIendpoint = coordinator.server.BaseUrl();
        cfg.Auth = {"admin", c.password};
        testsupport::CapturedConsole console;
        auto done = cfg.InitializeCredentials(console.Logger());
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(*done, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(console.Text(), "- Validating credentials\n    ✓ authenticated (admin)\n");
        } else {
            EXPECT_EQ(console.Text(), "- Validating credentials\n");
        }
        // The password must stay out of the console text, whichever way the check went.
        EXPECT_THAT(console.Text(), Not(HasSubstr(c.password)));
    }
    auto requests = coordinator.Requests();
    // One licence request per case, three in all; the first one carries the expected Basic
    // authorization header.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "GET /api/v1/platform/license " + kAdminSecret);
}

TEST(InitializeCredentials, AProbeThatCannotBeSentIsTheError) {
    auto cfg = runConfig();
    cfg.HTTPclient = world::NewHTTPClient();
    testsupport::ClosedPort closed;
    // The probe to this address cannot be sent, so InitializeCredentials returns an error naming
    // the endpoint rather than false, and the password stays out of the message.
    cfg.APIendpoint = "https://" + closed.Address();
    cfg.Auth = {"admin", "secret"};
    testsupport::CapturedConsole console;
    auto done = cfg.InitializeCredentials(console.Logger());
    ASSERT_FALSE(done);
    EXPECT_THAT(
        done.error().message(),
        AllOf(StartsWith("could not validate the credentials with the GVX API at https://" + closed.Address() + ": "),
              Not(HasSubstr("secret"))));
}

TEST(InitializeCredentials, AnUnreadablePasswordIsTheError) {
    // With the threadsafe style the death test re-runs the test binary for the child, so the child
    // starts as a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::unsetenv(PasswordVariable);
    auto cfg = runConfig();
    cfg.HTTPclient = world::NewHTTPClient();
    testsupport::ClosedPort closed;
    cfg.APIendpoint = "https://" + closed.Address();
    cfg.Auth = {"admin", ""};
    testsupport::CapturedConsole console;
    // In a child, as it takes standard input away.
    auto fromNullDevice = [&] {
        ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
        auto done = cfg.InitializeCredentials(console.Logger());
        std::fprintf(stderr, "%s\n", done ? "no error" : done.error().message().c_str());
        std::_Exit(done ? 0 : 1);
    };
    EXPECT_EXIT(fromNullDevice(), ::testing::ExitedWithCode(1),
                HasSubstr("could not read the password: standard input is not a terminal"));
}

TEST(Initialize, PreparesTheRunAndValidatesTheCredentials) {
    testsupport::StandInCoordinator coordinator;
    auto host = platformHost();
    auto cfg = runConfig();
    cfg.APIendpoint = coordinator.HostAndPort();
    cfg.Auth = {"admin", "secret"};

    ::testing::internal::CaptureStderr();
    const auto halt = cfg.Initialize(host);
    const std::string shown = ::testing::internal::GetCapturedStderr();

    // An empty halt value means the run may go on.
    EXPECT_FALSE(halt);
    EXPECT_EQ(cfg.NorvaneFolder, "/mnt/data/norvane");
    EXPECT_EQ(cfg.RunnerName, "myrunner");
    EXPECT_TRUE(cfg.HasSar);
    // The start time in local time, written out by strftime rather than by the program.
    std::time_t started = std::chrono::system_clock::to_time_t(cfg.StartTime);
    std::tm local{};
    ASSERT_NE(localtime_r(&started, &local), nullptr);
    char stamp[32];
    ASSERT_GT(std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local), 0u);
    EXPECT_EQ(cfg.DiagnosticFilename, std::string("gvxdiag-myrunner-") + stamp);
    // The endpoint given as host and port is replaced by the full base URL that the verification
    // settled on.
    EXPECT_EQ(cfg.APIendpoint, coordinator.server.BaseUrl());
    EXPECT_FALSE(cfg.DisableRest);
    EXPECT_EQ(cfg.World, host);
    // After Initialize the HTTP client is the host's own, shared with the host rather than
    // separately made.
    EXPECT_EQ(cfg.HTTPclient, host->HTTPClient());
    EXPECT_TRUE(cfg.DeploymentFilter);
    EXPECT_EQ(shown,
              "- Configuring GVX home folder\n"
              "    ⚠ Unable to detect base path from docker mount paths. Trying default\n"
              "    ✓ found /mnt/data/norvane for runner myrunner\n"
              "- Checking 'sar' command\n"
              "- Log file: " +
                  cfg.DiagnosticLogFilePath() +
                  "\n"
                  "- Verifying GVX API endpoint " +
                  coordinator.HostAndPort() +
                  "\n"
                  "    ✓ using " +
                  coordinator.server.BaseUrl() +
                  " for API calls\n"
                  "- Validating credentials\n"
                  "    ✓ authenticated (admin)\n");
    // Exactly two requests: first the probe of /api/v1 with no Authorization header, then the
    // licence request with the credentials.
    EXPECT_THAT(coordinator.Requests(), ElementsAre("GET /api/v1 ", "GET /api/v1/platform/license " + kAdminSecret));

    const std::string log = diagnosticLog(cfg, *host);
    // In the log each detail line is prefixed by its step title and a colon, unlike the indented
    // lines on the console.
    for (const std::string line :
         {"\tinit\tConfiguring GVX home folder\n",
          "\tinit\tConfiguring GVX home folder: ⚠ Unable to detect base path from docker mount paths. Trying default\n",
          "\tinit\tConfiguring GVX home folder: ✓ found /mnt/data/norvane for runner myrunner\n",
          "\tinit\tValidating credentials: ✓ authenticated (admin)\n"}) {
        EXPECT_THAT(log, HasSubstr(line));
    }
    EXPECT_THAT(log, Not(HasSubstr("secret")));
}

TEST(Initialize, GoesOnWithoutTheAPIWhenItIsSwitchedOffOrNotFound) {
    struct Case {
        std::string name;
        bool disableApiCalls;
        int probeStatus;
        std::string tail;  // what follows the "Log file" line
    };
    // A probe answered with 200 is not taken as the platform, so the endpoint is cleared and API
    // data is skipped; {0} in the tail is filled with the coordinator's host and port.
    const std::vector<Case> cases = {
        {"--disableApiCalls", true, 401, ""},
        {"an endpoint that is not the platform", false, 200,
         "- Verifying GVX API endpoint {0}\n"
         "    ✕ could not determine coordinator API endpoint to use: Endpoint https://{0} not valid\n"
         "    ⚠ ⚠ ⚠ API support data will be skipped ⚠ ⚠ ⚠\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::StandInCoordinator coordinator(c.probeStatus);
        auto host = platformHost(/*withSar=*/false);
        auto cfg = runConfig();
        cfg.DisableRest = c.disableApiCalls;
        cfg.APIendpoint = coordinator.HostAndPort();

        ::testing::internal::CaptureStderr();
        const auto halt = cfg.Initialize(host);  // no user name: any prompt would fail the test by waiting
        const std::string shown = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(halt);
        EXPECT_TRUE(cfg.DisableRest);
        EXPECT_FALSE(cfg.HasSar);
        EXPECT_TRUE(cfg.Auth.User.empty());
        EXPECT_EQ(shown,
                  "- Configuring GVX home folder\n"
                  "    ⚠ Unable to detect base path from docker mount paths. Trying default\n"
                  "    ✓ found /mnt/data/norvane for runner myrunner\n"
                  "- Checking 'sar' command\n"
                  "    ✕ not found\n"
                  "    Please install package 'sysstat' to collect extended system stats\n"
                  "- Log file: " +
                      cfg.DiagnosticLogFilePath() + "\n" +
                      fmt::format(fmt::runtime(c.tail), coordinator.HostAndPort()));
        if (c.disableApiCalls) {
            // With API calls switched off, no request reaches the coordinator, not even the probe.
            EXPECT_TRUE(coordinator.Requests().empty());
        } else {
            // A failed verification empties APIendpoint after one probe request.
            EXPECT_TRUE(cfg.APIendpoint.empty());
            EXPECT_THAT(coordinator.Requests(), ElementsAre("GET /api/v1 "));
        }
    }
}

TEST(Initialize, SaysWhyTheRunCannotGoOn) {
    testsupport::StandInCoordinator coordinator;
    {
        SCOPED_TRACE("no storage folder");
        // A bare FakeHost has no runner under the default folder /mnt/data/norvane, so the home
        // folder step fails.
        auto host = std::make_shared<testsupport::FakeHost>();
        auto cfg = runConfig();
        ::testing::internal::CaptureStderr();
        const auto halt = cfg.Initialize(host);
        const std::string shown = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(halt);
        EXPECT_EQ(halt->fatal, "") << "the console already says why";
        EXPECT_THAT(shown,
                    AllOf(HasSubstr("    ✕ Failed to find GVX install at /mnt/data/norvane\n"),
                          HasSubstr("\n            please set the -f, --gvxHomeFolder argument to the appropriate\n")));
    }
    {
        SCOPED_TRACE("deployment filter set too early");
        auto cfg = runConfig();
        // The first Initialize test shows that the filter is set after a normal run; a filter
        // already present beforehand makes Initialize halt with this fatal message.
        cfg.DeploymentFilter = config::DefaultDeploymentFilter();
        const auto halt = cfg.Initialize(platformHost());
        ASSERT_TRUE(halt);
        EXPECT_EQ(halt->fatal, "The deployment filter has been set before initialization");
    }
    {
        SCOPED_TRACE("credentials refused");
        auto cfg = runConfig();
        cfg.APIendpoint = coordinator.HostAndPort();
        // The coordinator refuses this password, so Initialize halts with an empty fatal text once
        // the authentication-failed banner has been printed; both streams are captured because the
        // banner and the steps go to different streams.
        cfg.Auth = {"admin", "hunter2"};
        ::testing::internal::CaptureStdout();  // the banner goes to standard output
        ::testing::internal::CaptureStderr();
        const auto halt = cfg.Initialize(platformHost());
        const std::string shown = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(halt);
        EXPECT_EQ(halt->fatal, "");
        EXPECT_THAT(shown, AllOf(HasSubstr("\n⚠  ⚠  ⚠  ⚠  ⚠    authentication failed    ⚠  ⚠  ⚠  ⚠  ⚠\n"
                                           "\n/*******************************************************/\n"
                                           "/* If you are having trouble authenticating, you can   */\n"),
                                 HasSubstr("/* to provide timely help.                             */\n"
                                           "/*******************************************************/\n"),
                                 Not(HasSubstr("hunter2"))));
    }
}

}  // namespace
}  // namespace gvx::config
