/*
 * Collects ZooKeeper statistics. It finds the data folders on the host, picks an image from the
 * Docker image list, then handles each folder in turn: it prepares a fresh host folder, runs the
 * tool three times in containers and stores two result files. Two Docker clients are made at
 * different API versions, one for listing images and one for the containers. Both share one
 * context bounded at ten minutes, which is cancelled when Run returns. The HostFolders object
 * lives through the whole loop, so its destructor removes "zk-stats" only after the last folder.
 */
#include "collectors/zkstat/zkstat.h"

#include <chrono>
#include <string_view>

#include <fmt/format.h>

#include "collectors/zkstat/data_folders.h"
#include "collectors/zkstat/host_folder.h"
#include "collectors/zkstat/image_choice.h"
#include "collectors/zkstat/tool_run.h"

namespace gvx::collectors::zkstat {

namespace {

constexpr std::string_view kName = "zkstat";
// The Engine API version of the image listing.
constexpr const char* kDockerAPIVersion = "v1.24";
// The tool's containers need the Engine to remove them on exit (honoured from API 1.25) and to
// wait for that removal (1.30); under older versions the Engine leaves every container behind.
constexpr const char* kContainerAPIVersion = "v1.30";
// One bound for all Docker requests of the run together, not per call: the image listing and every
// tool run draw on the same ten minutes.
constexpr auto kDockerTimeout = std::chrono::minutes(10);

constexpr const char* kNodeStatsFile = "zk-stats.csv";
constexpr const char* kNodeTypeStatsFile = "zk-nodetype-stats.csv";
constexpr const char* kTranslogFile = "translog.ndjson";

// Cancels the Docker requests' context on every way out.
struct CancelOnExit {
    ContextPtr ctx;
    ~CancelOnExit() { ctx->Cancel(); }
};

// Stores one result file of folder n as gvx/zk-stats/<n>/<file>.
Status addResult(config::Config& cfg, const std::string& hostFolder, int n, const char* file) {
    // The file is looked up on the host side, where the tool wrote it through its mount. Since the
    // tool's exit status is not checked, a file the tool failed to produce surfaces here as the
    // Stat error.
    const std::string path = hostFolder + "/" + file;
    auto info = cfg.Stat(path);
    if (!info) return info.error();
    return cfg.Store.AddGVXFile(cfg, path, *info, fmt::format("zk-stats/{}/{}", n, file));
}

// Runs the tool over data folder n and stores its two result files.
Status analyseFolder(config::Config& cfg, world::DockerClient& containers, const ContextPtr& ctx,
                     const std::string& image, HostFolders& folders, int n, const std::string& dataFolder,
                     const logging::Logger& logger) {
    if (Status prepared = folders.Prepare(n); !prepared) return prepared;
    // Removed on every way out.
    struct RemoveOnExit {
        HostFolders& folders;
        int n;
        ~RemoveOnExit() { folders.Remove(n); }
    } removeOnExit{folders, n};

    const std::string hostFolder = folders.HostPath(n);
    const std::string inContainer = HostFolders::ContainerPath(n);
    // node-stats writes this file and nodetype-stats-csv reads it back, so it is never stored
    // itself; both paths are as the container sees them.
    const std::string nodeStats = inContainer + "/" + kNodeStatsFile;
    auto run = [&](std::vector<std::string> arguments) {
        // Each call builds a fresh container over the same two mounts; only the arguments differ.
        return runTool(containers, ctx, toolContainer(image, cfg.Basepath, dataFolder, arguments));
    };

    logger.Infof("Collecting ZooKeeper nodes stats from [{}]", dataFolder);
    if (Status ran = run({"node-stats", kDataMountPoint, nodeStats}); !ran) return ran;
    if (Status ran = run({"nodetype-stats-csv", nodeStats, inContainer + "/" + kNodeTypeStatsFile}); !ran) return ran;
    // Stored only after both runs succeeded, because the second run reads what the first one
    // wrote.
    if (Status added = addResult(cfg, hostFolder, n, kNodeTypeStatsFile); !added) return added;

    logger.Infof("Collecting ZooKeeper translog from [{}]", dataFolder);
    if (Status ran = run({"logs-stats", kDataMountPoint, inContainer + "/" + kTranslogFile}); !ran) return ran;
    return addResult(cfg, hostFolder, n, kTranslogFile);
}

}  // namespace

std::string ZkstatCollector::Name() const { return std::string(kName); }

Outcome ZkstatCollector::Run(config::Config cfg) {
    logging::Logger logger = cfg.NewLogger(fmt::format("{} logger", kName));
    logger.Info("Collecting ZooKeeper statistics");

    auto docker = cfg.NewClientWithOpts(world::DockerClientOptions{kDockerAPIVersion});
    if (!docker) return Outcome::Failed(docker.error());
    auto containers = cfg.NewClientWithOpts(world::DockerClientOptions{kContainerAPIVersion});
    if (!containers) return Outcome::Failed(containers.error());
    CancelOnExit ctx{Context::WithTimeout(Context::Background(), kDockerTimeout)};

    // cfg serves as the file system here, so the search goes through the run's world abstraction.
    const std::vector<std::string> dataFolders = findDataFolders(cfg, cfg.NorvaneFolder, logger);
    if (dataFolders.empty()) return Outcome::Skipped("this host doesn't contain ZooKeeper data to analyze");

    auto images = (*docker)->ImageList(ctx.ctx, {});
    if (!images) {
        return Outcome::Skipped(
            fmt::format("can NOT get a list of available docker images, skipping zkstat collection: {}",
                        images.error().message()),
            images.error());
    }
    auto image = chooseImage(*images);
    if (!image) return Outcome::Failed(image.error());
    if (!*image) {
        return Outcome::Skipped("an available GVX 3.0+ image is required for the `zkstats` to be collected in a host");
    }

    // Constructed only after every skip check, and only Prepare creates anything, so a skipped run
    // never touches the temporary folder.
    HostFolders folders(cfg, cfg.Basepath);
    // The index doubles as the folder number: data folder i goes to zk-stats/i on the host and in
    // the bundle. The first failure ends the run as Failed, without analysing the folders after
    // it.
    for (size_t i = 0; i < dataFolders.size(); ++i) {
        Status analysed =
            analyseFolder(cfg, **containers, ctx.ctx, **image, folders, static_cast<int>(i), dataFolders[i], logger);
        if (!analysed) return Outcome::Failed(analysed.error());
    }
    return Outcome::Collected("collected ZooKeeper stats");
}

}  // namespace gvx::collectors::zkstat
