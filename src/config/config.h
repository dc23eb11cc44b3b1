#pragma once
// The run configuration: what the operator asked for, what preparation found, and the shared
// services of the run. A plain value: copies share the services (held by shared_ptr), so a
// collector may change its copy's plain fields without effect elsewhere. A Config also stands
// in for the host: it forwards every World operation to its World member.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/deployment_filter.h"
#include "logging/logging.h"
#include "store/tar/sugared_tarwriter.h"
#include "world/host_reader.h"
#include "world/world.h"

namespace gvx::console {
class ConsoleLogger;
}

namespace gvx::config {

// Why preparation stops the run. The command layer ends the process with status 1, reporting
// `fatal` first as a fatal start-up error when it is set; otherwise the console has said why.
struct Halt {
    std::string fatal;
};

struct Credentials {
    std::string User;
    std::string Pass;
};

class Config : public world::World, public world::HostReader {
public:
    std::chrono::system_clock::time_point StartTime;
    std::chrono::nanoseconds OlderThan{0};
    std::string Basepath;
    std::string NorvaneFolder;
    bool DisableRest = false;
    std::string UploadUID;
    store::tar::SugaredTarwriter Store;
    std::string DiagnosticFilename;
    std::string RunnerName;
    std::string APIendpoint;
    Credentials Auth;
    bool HasSar = false;
    world::HttpClientPtr HTTPclient;
    std::shared_ptr<config::DeploymentFilter> DeploymentFilter;
    world::WorldPtr World;
    logging::LoggingPtr Logging;

    // Every field empty except StartTime, set to now.
    static Config New();

    // Basepath joined with DiagnosticFilename + ".tar.gz" / ".log".
    std::string DiagnosticTarFilePath() const;
    std::string DiagnosticLogFilePath() const;
    // "-YYYYMMDD-hhmmss" of StartTime in local time.
    std::string diagDate() const;

    // Opens the diagnostic log at DiagnosticLogFilePath() through `fs`.
    Status SetupLogging(world::FileSystem& fs);
    // Creates the bundle at DiagnosticTarFilePath() through this Config.
    Status InitializeTar();
    // Adds the diagnostic log as the bundle's last entry and closes the bundle; an error when
    // the bundle could not be finished (nothing is then left at its final name).
    Status FinalizeTar();

    // Prepares the run on `host`: storage folder and runner name, the sar check, bundle and log
    // names, the diagnostic log, the API endpoint and credentials. Returns why the run cannot go
    // on: no storage folder, no diagnostic log, credentials that cannot be checked or are refused.
    [[nodiscard]] std::optional<Halt> Initialize(world::WorldPtr host);
    // Completes Auth (environment or terminal) and probes it against APIendpoint: whether the
    // platform accepts it, or the error (its text a fatal start-up error) when the password cannot
    // be read or the probe cannot be sent.
    Result<bool> InitializeCredentials(console::ConsoleLogger& logger);

    // A sub-logger of the diagnostic log (a discarding one before the log exists).
    logging::Logger NewLogger(std::string name) const;

    // World, forwarded to the World member.
    Status Chmod(const std::string& path, uint32_t mode) override;
    Status Chown(const std::string& path, int uid, int gid) override;
    Status Chtimes(const std::string& path, world::TimePoint atime, world::TimePoint mtime) override;
    Result<world::FilePtr> Create(const std::string& path) override;
    world::CommandOutput ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) override;
    world::CommandOutput ExecWithCombinedOutputTimeout(const std::string& name, const std::vector<std::string>& args,
                                                       std::chrono::nanoseconds timeout) override;
    world::HttpClientPtr HTTPClient() override;
    Status Mkdir(const std::string& path, uint32_t perm) override;
    Status MkdirAll(const std::string& path, uint32_t perm) override;
    std::string Name() const override;
    Result<world::DockerClientPtr> NewClientWithOpts(const world::DockerClientOptions& options) override;
    Result<world::FilePtr> Open(const std::string& path) override;
    Result<world::FilePtr> OpenFile(const std::string& path, int flags, uint32_t perm) override;
    Status Remove(const std::string& path) override;
    Status RemoveAll(const std::string& path) override;
    Status Rename(const std::string& oldPath, const std::string& newPath) override;
    Status RenameNoReplace(const std::string& oldPath, const std::string& newPath) override;
    Result<world::FileInfo> Stat(const std::string& path) override;
    // The host reading rules of the World member (see world/host_reader.h).
    Result<world::FileInfo> Lstat(const std::string& path) override;
    Result<std::string> Readlink(const std::string& path) override;
    Result<std::string> RealPath(const std::string& path) override;
    Result<world::FilePtr> OpenRegular(const std::string& path, const world::FileInfo& seen) override;
    // Flushes the diagnostic log.
    void Sync() const;
};

}  // namespace gvx::config
