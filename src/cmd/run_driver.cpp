#include <fcntl.h>
#include <unistd.h>
#ifndef GVX_NO_CPU_PROFILER
#include <gperftools/profiler.h>
#endif

#include <cerrno>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "base/duration.h"
#include "base/json.h"
#include "cmd/collectors.h"
#include "cmd/exit.h"
#include "cmd/options.h"
#include "cmd/result_line.h"
#include "config/credentials.h"
#include "config/deployment_filter.h"
#include "console/console.h"
#include "console/spinner.h"
#include "runtime/cleanup.h"
#include "runtime/handoff_queue.h"
#include "uploader/signal_watcher.h"
#include "uploader/uploader.h"
#include "world/real/real_world.h"
#include "world/simulated/simulated_world.h"
#include "world/world.h"

namespace gvx::cmd {

namespace {

world::WorldPtr chooseHost(const Options& o) {
    if (!o.simulated) return world::RealWorld();
    auto host = simulatedHost();
    // The in-memory host starts without the temporary folder that the bundle and log go into.
    (void)host->MkdirAll(o.cfg.Basepath, 0755);
    return host;
}

// Preparation; ends the process (status 1) when the run cannot go on. On the simulated host a
// request to any host but its coordinator (an --apiEndpoint naming another host) ends the run
// instead of crashing the process.
void initialize(config::Config& cfg, const world::WorldPtr& host) {
    std::optional<config::Halt> halt;
    try {
        halt = cfg.Initialize(host);
    } catch (const world::UnprocessedRequest& e) {
        Fatal(e.what());
    }
    if (!halt) return;
    if (!halt->fatal.empty()) Fatal(halt->fatal);
    ExitProcess(1);
}

// Starts profiling the whole process into `path`, created through the host first so that an
// unwritable path is reported before any work. Profiling stops when the process ends.
void startCPUProfile(world::World& host, const std::string& path) {
    if (path.empty()) return;
#ifdef GVX_NO_CPU_PROFILER
    // The static release leaves the profiler out: profiles are taken with the regular build.
    (void)host;
    Fatal("could not start CPU profile: not available in this build");
#else
    auto file = host.Create(path);
    if (!file) Fatal("could not create CPU profile: " + file.error().message());
    (void)(*file)->Close();
    if (!ProfilerStart(path.c_str())) Fatal("could not start CPU profile: profiler could not be started");
    OnExit([] { ProfilerStop(); });  // also when a later step ends the process
#endif
}

void createManifest(config::Config& cfg, const release::Metadata& metadata) {
    auto added = cfg.Store.AddManifest(DumpJSON(release::ToJSON(metadata)));
    if (!added) cfg.NewLogger("main").Errorf("could not add manifest.json: {}", added.error().message());
}

// Copies the bundle out of the simulated host into the real working directory; failures of
// this copy are not reported.
void exportSimulatedBundle(config::Config& cfg) {
    const std::string name = cfg.DiagnosticFilename + ".tar.gz";
    console::PrintLocked(stdout, fmt::format("Exporting tar file to local filesystem as {}\n", name));
    auto file = cfg.Open(cfg.DiagnosticTarFilePath());
    if (!file) return;
    // Never through a link planted under the bundle's name.
    int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
        (void)(*file)->Close();
        return;
    }
    char buf[64 * 1024];
    bool ok = true;
    while (ok) {
        auto n = (*file)->Read(buf, sizeof buf);
        if (!n || *n == 0) break;
        for (size_t done = 0; ok && done < *n;) {
            ssize_t written = ::write(out, buf + done, *n - done);
            if (written < 0 && errno == EINTR) continue;
            ok = written > 0;
            if (ok) done += static_cast<size_t>(written);
        }
    }
    ::close(out);
    (void)(*file)->Close();
}

// From the bundle's creation until the bundle is finished, SIGINT and SIGTERM stop the run:
// every process the run started is ended, the unfinished bundle and every temporary file and
// folder are removed, the diagnostic log is kept, and the process ends with status 130.
std::unique_ptr<uploader::SignalWatcher> watchForInterrupt(config::Config& cfg,
                                                           std::shared_ptr<console::Spinner> spinner) {
    auto watcher = uploader::SignalWatcher::Start([&cfg, spinner = std::move(spinner)] {
        spinner->Stop();
        runtime::Cleanups::Process().RunAll();
        cfg.NewLogger("main").Warn("Interrupted");
        console::PrintLocked(stdout, fmt::format("{}Interrupted\n", console::kEraseLine));
        ExitProcess(130);
    });
    if (!watcher) {
        cfg.NewLogger("main").Errorf("could not watch for interrupts: {}", watcher.error().message());
        return nullptr;
    }
    return std::move(*watcher);
}

}  // namespace

int runDriver(Options& o) {
    config::Config& cfg = o.cfg;
    // Before any program is started: none of them may inherit the password.
    config::TakePasswordFromEnvironment();
    auto host = chooseHost(o);

    startCPUProfile(*host, o.cpuProfile);

    initialize(cfg, host);

    if (o.deployments != "unhealthy") {
        auto filter = config::DeploymentFilterFromArgument(*host, o.deployments);
        if (!filter) Fatal(filter.error().message());
        cfg.DeploymentFilter = *filter;
    }

    cfg.NewLogger("main").Infof("Using {} as temporary storage location", cfg.Basepath);

    std::shared_ptr<console::Spinner> spinner = console::Spinner::NewSpinner("{} Working...");
    auto interrupts = watchForInterrupt(cfg, spinner);

    if (Status created = cfg.InitializeTar(); !created) Fatal(created.error().message());
    runtime::Cleanups::Process().Add([tarball = cfg.Store.Tarball()] { tarball->Discard(); });
    createManifest(cfg, o.metadata);

    auto results = std::make_shared<runtime::HandoffQueue<collectors::Report>>();
    auto running = std::make_shared<RunningCollectors>();
    spinner->SetStatus(
        [running, tarball = cfg.Store.Tarball()] { return ProgressStatus(tarball->BytesBundled(), running->Names()); });
    spinner->Start();

    // The collectors' reports arrive as each one finishes; the queue closes once all reported.
    std::thread(startCollectors, results, running, cfg).detach();
    while (auto report = results->Receive()) {
        console::PrintLocked(stdout, fmt::format("{}{}\n", console::kEraseLine, resultLine(*report)));
        spinner->Refresh();  // back under the line just printed, with who is still at work
    }
    spinner->Stop();

    if (Status finished = cfg.FinalizeTar(); !finished) {
        // Nothing is left at the final name: the outcome is said instead, and nothing is uploaded.
        cfg.NewLogger("main").Errorf("could not finish the bundle: {}", finished.error().message());
        console::PrintLocked(stdout, fmt::format("{}Failed creating file: {}, got error '{}'\n", console::kFailureMark,
                                                 cfg.DiagnosticTarFilePath(), finished.error().message()));
        ExitProcess(1);
    }
    console::PrintLocked(stdout, fmt::format("Finished creating file: {} (total: {})\n", cfg.DiagnosticTarFilePath(),
                                             FormatElapsed(std::chrono::system_clock::now() - cfg.StartTime)));

    if (o.simulated) exportSimulatedBundle(cfg);
    if (o.analyze) analyzeFinishedBundle(cfg);

    // The bundle is finished and kept from here on; the uploader watches the signals itself.
    interrupts.reset();
    if (!cfg.UploadUID.empty()) uploadAndExit(cfg.Store.Filepath(), cfg.UploadUID);

    spinner->Stop();
    ExitProcess(0);  // stops the CPU profile, flushes the console
}

}  // namespace gvx::cmd
