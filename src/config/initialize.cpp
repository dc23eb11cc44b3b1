#include <fmt/format.h>

#include "config/config.h"
#include "discovery/storage_path.h"
#include "helpers/console.h"
#include "helpers/exit.h"

namespace gvx::config {

namespace {

constexpr const char* kStorageFolderHint =
    "\n        please set the -f, --gvxHomeFolder argument to the appropriate\n        folder path where GVX is "
    "installed, or check that the user\n        running this diagnostic utility has the appropriate permissions\n"
    "        to that location\n\t\t";

// The storage folder given by flag, else the default folder.
Result<std::pair<std::string, std::string>> findStoragePath(world::FileSystem& fs, const std::string& given,
                                                            helpers::ConsoleLogger& reporter) {
    if (!given.empty()) {
        auto runner = discovery::CheckStoragePath(fs, given);
        if (runner) return std::make_pair(given, *runner);
        reporter.LogFailure("{}", runner.error().message());
        return Errorf("configured path does not appear to be an GVX storage folder: {}", runner.error().message());
    }
    auto runner = discovery::CheckStoragePath(fs, discovery::DefaultStorageFolder);
    if (!runner) return runner.error();
    return std::make_pair(std::string(discovery::DefaultStorageFolder), *runner);
}

}  // namespace

void Config::Initialize(world::WorldPtr host) {
    if (DeploymentFilter) helpers::Fatal("The deployment filter has been set before initialization");
    auto reporter = helpers::NewConsoleLogger();

    reporter->LogHeader("Configuring GVX home folder");
    auto storage = findStoragePath(*host, NorvaneFolder, *reporter);
    if (!storage) {
        reporter->LogFailure("{}", storage.error().message());
        reporter->LogInfo("{}", kStorageFolderHint);
        helpers::ExitProcess(1);
    }
    NorvaneFolder = storage->first;
    RunnerName = storage->second;
    reporter->LogSuccess("found {} for runner {}", NorvaneFolder, RunnerName);

    reporter->LogHeader("Checking 'sar' command");
    HasSar = host->ExecWithCombinedOutput("/bin/sh", {"-c", "command -v sar"}).status.has_value();
    if (!HasSar) {
        reporter->LogFailure("not found");
        reporter->LogInfo("Please install package 'sysstat' to collect extended system stats");
    }

    DiagnosticFilename = "gvxdiag-" + RunnerName + diagDate();
    HTTPclient = host->HTTPClient();
    DeploymentFilter = helpers::DefaultDeploymentFilter();
    World = host;

    if (auto opened = SetupLogging(*host); !opened) {
        helpers::Fatal(fmt::format("could not open the diagnostic log {}: {}", DiagnosticLogFilePath(),
                                   opened.error().message()));
    }
    reporter->LogHeader("Log file: {}", DiagnosticLogFilePath());
    reporter->SetLogger(NewLogger("init"));

    if (DisableRest) return;
    // The platform API is not reachable from this build yet: the run goes on without API data.
    APIendpoint.clear();
    reporter->LogFailure("could not determine coordinator API endpoint to use: {}", "no valid GVX API endpoint found");
    reporter->LogInfo("⚠ ⚠ ⚠ API support data will be skipped ⚠ ⚠ ⚠");
    DisableRest = true;
}

}  // namespace gvx::config
