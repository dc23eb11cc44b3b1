/*
 * Runs the preparation steps in a fixed order and reports each one on the console. Storage
 * discovery supplies the runner name that DiagnosticFilename needs, that name must exist before
 * the log can be opened, and the endpoint must be known before the credentials can be probed. An
 * unusable endpoint only turns off API collection; a missing storage folder, a log that cannot be
 * opened or a credential failure stop the run.
 */
#include <fmt/format.h>

#include "config/config.h"
#include "console/console.h"
#include "discovery/api_endpoint.h"
#include "discovery/storage_path.h"

namespace gvx::config {

namespace {

constexpr const char* kStorageFolderHint =
    "\n        please set the -f, --gvxHomeFolder argument to the appropriate\n        folder path where GVX is "
    "installed, or check that the user\n        running this diagnostic utility has the appropriate permissions\n"
    "        to that location\n\t\t";

constexpr const char* kAuthenticationBanner =
    "\n/*******************************************************/\n"
    "/* If you are having trouble authenticating, you can   */\n"
    "/* skip collection of the API based support data by    */\n"
    "/* using the --disableApiCalls flag. Please understand */\n"
    "/* this will severely limit Norvane Support's ability  */\n"
    "/* to provide timely help.                             */\n"
    "/*******************************************************/\n";

}  // namespace

std::optional<Halt> Config::Initialize(world::WorldPtr host) {
    // Initialize installs the default filter itself, so a filter already present halts the run
    // with a fatal message.
    if (DeploymentFilter) return Halt{"The deployment filter has been set before initialization"};
    auto reporter = console::NewConsoleLogger();

    reporter->LogHeader("Configuring GVX home folder");
    auto storage = discovery::DiscoverStoragePath(*host, *host, NorvaneFolder, *reporter);
    if (!storage) {
        reporter->LogFailure("{}", storage.error().message());
        reporter->LogInfo("{}", kStorageFolderHint);
        // An empty Halt: the console has already printed the reason and the hint.
        return Halt{};
    }
    NorvaneFolder = storage->Folder;
    RunnerName = storage->RunnerName;
    reporter->LogSuccess("found {} for runner {}", NorvaneFolder, RunnerName);

    reporter->LogHeader("Checking 'sar' command");
    HasSar = host->ExecWithCombinedOutput("/bin/sh", {"-c", "command -v sar"}).status.has_value();
    if (!HasSar) {
        reporter->LogFailure("not found");
        reporter->LogInfo("Please install package 'sysstat' to collect extended system stats");
    }

    // For runner r1 this gives gvxdiag-r1 followed by diagDate's -YYYYMMDD-hhmmss suffix, the name
    // shared by the bundle and the log.
    DiagnosticFilename = "gvxdiag-" + RunnerName + diagDate();
    HTTPclient = host->HTTPClient();
    DeploymentFilter = config::DefaultDeploymentFilter();
    World = host;

    // The log is opened through host directly; World is already set, so later forwarded calls
    // reach the same host.
    if (auto opened = SetupLogging(*host); !opened) {
        return Halt{
            fmt::format("could not open the diagnostic log {}: {}", DiagnosticLogFilePath(), opened.error().message())};
    }
    reporter->LogHeader("Log file: {}", DiagnosticLogFilePath());
    // Attaching the logger replays the headers and sub-lines printed so far into the diagnostic
    // log.
    reporter->SetLogger(NewLogger("init"));

    if (DisableRest) return std::nullopt;

    // An endpoint given by the operator is only verified; an empty one is discovered from the
    // storage folder.
    auto endpoint = APIendpoint.empty() ? discovery::DiscoverAPI(*host, NorvaneFolder, *HTTPclient, *reporter)
                                        : discovery::VerifyAPI(*HTTPclient, APIendpoint, *reporter);
    if (!endpoint) {
        APIendpoint.clear();
        reporter->LogFailure("could not determine coordinator API endpoint to use: {}", endpoint.error().message());
        reporter->LogInfo("⚠ ⚠ ⚠ API support data will be skipped ⚠ ⚠ ⚠");
        DisableRest = true;
        return std::nullopt;
    }
    APIendpoint = *endpoint;
    reporter->LogSuccess("using {} for API calls", APIendpoint);

    auto accepted = InitializeCredentials(*reporter);
    if (!accepted) return Halt{accepted.error().message()};
    // A refusal prints the banner and returns an empty Halt, so no second error message follows.
    if (!*accepted) {
        console::PrintLocked(stdout, "\n⚠  ⚠  ⚠  ⚠  ⚠    authentication failed    ⚠  ⚠  ⚠  ⚠  ⚠\n");
        console::PrintLocked(stdout, kAuthenticationBanner);
        return Halt{};
    }
    return std::nullopt;
}

}  // namespace gvx::config
