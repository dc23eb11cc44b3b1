#include "collectors/zkstat/zkstat.h"

#include <chrono>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "collectors/zkstat/data_folders.h"
#include "collectors/zkstat/host_folder.h"
#include "collectors/zkstat/image_choice.h"
#include "collectors/zkstat/tool_run.h"
#include "helpers/console.h"

namespace gvx::collectors::zkstat {

namespace {

constexpr std::string_view kName = "zkstat";
// The Engine API version of the image listing.
constexpr const char* kDockerAPIVersion = "v1.24";
// The tool's containers need the Engine to remove them on exit (honoured from API 1.25) and to
// wait for that removal (1.30); under older versions the Engine leaves every container behind.
constexpr const char* kContainerAPIVersion = "v1.30";
constexpr auto kDockerTimeout = std::chrono::minutes(10);

constexpr const char* kNodeStatsFile = "zk-stats.csv";
constexpr const char* kNodeTypeStatsFile = "zk-nodetype-stats.csv";
constexpr const char* kTranslogFile = "translog.ndjson";

// Ends the collector; the timed step turns this into its failure line.
[[noreturn]] void fail(const Error& err) { throw std::runtime_error(err.message()); }

template <typename T>
T valueOrFail(Result<T> result) {
    if (!result) fail(result.error());
    return std::move(*result);
}

void orFail(const Status& status) {
    if (!status) fail(status.error());
}

// Cancels the Docker requests' context on every way out.
struct CancelOnExit {
    ContextPtr ctx;
    ~CancelOnExit() { ctx->Cancel(); }
};

// Stores one result file of folder n as gvx/zk-stats/<n>/<file>.
void addResult(config::Config& cfg, const std::string& hostFolder, int n, const char* file) {
    const std::string path = hostFolder + "/" + file;
    world::FileInfo info = valueOrFail(cfg.Stat(path));
    orFail(cfg.Store.AddGVXFile(cfg, path, info, fmt::format("zk-stats/{}/{}", n, file)));
}

}  // namespace

std::string zkstatCollector::Name() const { return std::string(kName); }

std::string zkstatCollector::Run(config::Config cfg) {
    logging::Logger logger = cfg.NewLogger(fmt::format("{} logger", kName));
    logger.Info("Collecting ZooKeeper statistics");

    world::DockerClientPtr docker = valueOrFail(cfg.NewClientWithOpts(world::DockerClientOptions{kDockerAPIVersion}));
    world::DockerClientPtr containers =
        valueOrFail(cfg.NewClientWithOpts(world::DockerClientOptions{kContainerAPIVersion}));
    CancelOnExit ctx{Context::WithTimeout(Context::Background(), kDockerTimeout)};

    const std::vector<std::string> dataFolders = findDataFolders(cfg, cfg.NorvaneFolder, logger);
    if (dataFolders.empty()) return helpers::Skipped("this host doesn't contain ZooKeeper data to analyze");

    auto images = docker->ImageList(ctx.ctx, {});
    if (!images) {
        return helpers::Skipped(fmt::format(
            "can NOT get a list of available docker images, skipping zkstat collection: {}", images.error().message()));
    }
    std::optional<std::string> image = valueOrFail(chooseImage(*images));
    if (!image) return helpers::Skipped("an available GVX 3.0+ image is required for the `zkstats` to be collected in a host");

    HostFolders folders(cfg, cfg.Basepath);
    for (size_t i = 0; i < dataFolders.size(); ++i) {
        const int n = static_cast<int>(i);
        const std::string& dataFolder = dataFolders[i];
        orFail(folders.Prepare(n));
        // Removed on every way out, also when a step below ends the collector.
        struct RemoveOnExit {
            HostFolders& folders;
            int n;
            ~RemoveOnExit() { folders.Remove(n); }
        } removeOnExit{folders, n};

        const std::string hostFolder = folders.HostPath(n);
        const std::string inContainer = HostFolders::ContainerPath(n);
        const std::string nodeStats = inContainer + "/" + kNodeStatsFile;
        auto run = [&](std::vector<std::string> arguments) {
            orFail(runTool(*containers, ctx.ctx, toolContainer(*image, cfg.Basepath, dataFolder, arguments)));
        };

        logger.Infof("Collecting ZooKeeper nodes stats from [{}]", dataFolder);
        run({"node-stats", kDataMountPoint, nodeStats});
        run({"nodetype-stats-csv", nodeStats, inContainer + "/" + kNodeTypeStatsFile});
        addResult(cfg, hostFolder, n, kNodeTypeStatsFile);

        logger.Infof("Collecting ZooKeeper translog from [{}]", dataFolder);
        run({"logs-stats", kDataMountPoint, inContainer + "/" + kTranslogFile});
        addResult(cfg, hostFolder, n, kTranslogFile);
    }
    return helpers::Succeeded("collected ZooKeeper stats");
}

}  // namespace gvx::collectors::zkstat
