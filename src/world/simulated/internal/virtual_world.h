#pragma once
// The simulated host's composition, private to the simulated host and its tests: a World made
// of four parts (files, commands, HTTP, Docker), each of which counts what the program asked of
// it, so that whoever holds the parts can see it.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "world/simulated/internal/round_trippers.h"
#include "world/simulated/mem_fs.h"
#include "world/simulated/simulated_world.h"
#include "world/world.h"

namespace gvx::world {

// ---------------------------------------------------------------------------------------------
// The four parts of a VirtualWorld

// Commands answer from `responses`, keyed by the command line text: the name, one blank and the
// arguments joined with single blanks (so a command without arguments ends in a blank). Every
// run is counted, answered or not; an unknown command line gives no output and the error
// "cmd result not configured for <command line>".
class VirtualCmdExec final : public CmdExec {
public:
    explicit VirtualCmdExec(std::map<std::string, std::string> responses) : responses_(std::move(responses)) {}

    CommandOutput ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) override;

    // Command line text -> number of runs, as of now.
    std::map<std::string, int> CalledCmds() const;

private:
    const std::map<std::string, std::string> responses_;
    mutable std::mutex mutex_;
    std::map<std::string, int> calledCmds_;
};

std::shared_ptr<VirtualCmdExec> newVirtualCmdExec(std::map<std::string, std::string> commands);

// The HTTP part: every request goes through a WrappingRoundTripper that counts it before
// handing it to the given round tripper.
class VirtualHttp {
public:
    // Header text -> count.
    using HeaderCounts = std::map<std::string, int>;

    explicit VirtualHttp(std::shared_ptr<RoundTripper> roundTripper);

    // The transport every HTTP client of this host uses (the counting wrapper).
    const std::shared_ptr<RoundTripper>& roundTripper() const { return roundTripper_; }

    // Full URL text -> number of requests, as of now.
    std::map<std::string, int> CalledURLs() const;
    // Full URL text -> header text -> count, as of now. A header text is the header's name in
    // its canonical form (as HTTP/1.1 servers see it: "X-Management-Request"), ": " and its
    // values as a bracketed, blank-separated list: "Accept: [application/json]". Basic
    // authentication counts as its Authorization header.
    std::map<std::string, HeaderCounts> IncludedHeaders() const;

    // The counters, shared with the counting wrapper so that a client which outlives this part
    // still has them to count into.
    struct Counters;

private:
    std::shared_ptr<RoundTripper> roundTripper_;
    std::shared_ptr<Counters> counters_;
};

std::shared_ptr<VirtualHttp> newVirtualHTTP(std::shared_ptr<RoundTripper> roundTripper);

// Answers every request with an empty result and no error: ClientVersion "1.2.3"; empty
// records, lists and log stream; statistics "{}". ContainerWait answers at once with an error
// (nothing ever runs here), so no caller is left waiting.
class VirtualDockerClient final : public DockerClient {
public:
    std::string ClientVersion() override;
    Result<ContainerCreateResponse> ContainerCreate(const ContextPtr& ctx, const ContainerConfig& config,
                                                    const HostConfig& hostConfig,
                                                    const NetworkingConfig* networkingConfig, const Platform* platform,
                                                    const std::string& name) override;
    Result<std::vector<ContainerSummary>> ContainerList(const ContextPtr& ctx,
                                                        const ContainerListOptions& options) override;
    Result<BodyReaderPtr> ContainerLogs(const ContextPtr& ctx, const std::string& container,
                                        const ContainerLogsOptions& options) override;
    Status ContainerStart(const ContextPtr& ctx, const std::string& container,
                          const ContainerStartOptions& options) override;
    Status ContainerRemove(const ContextPtr&, const std::string&, bool) override { return Ok(); }
    Result<ContainerStatsResponse> ContainerStats(const ContextPtr& ctx, const std::string& container,
                                                  bool stream) override;
    Result<ContainerTopResponse> ContainerTop(const ContextPtr& ctx, const std::string& container,
                                              const std::vector<std::string>& psArguments) override;
    ContainerWaitFuture ContainerWait(const ContextPtr& ctx, const std::string& container,
                                      const std::string& condition) override;
    Result<std::vector<ImageSummary>> ImageList(const ContextPtr& ctx, const ImageListOptions& options) override;
    Result<SystemInfo> Info(const ContextPtr& ctx) override;
    Result<SystemVersion> ServerVersion(const ContextPtr& ctx) override;
};

// The Docker part: hands out `client`, or the error "client unavailable" when there is none.
class VirtualDocker final : public Docker {
public:
    explicit VirtualDocker(DockerClientPtr client = nullptr) : client_(std::move(client)) {}
    // The options are ignored.
    Result<DockerClientPtr> NewClientWithOpts(const DockerClientOptions& options) override;
    const DockerClientPtr& client() const { return client_; }

private:
    DockerClientPtr client_;
};

// ---------------------------------------------------------------------------------------------

// A World made of four parts: the in-memory file system ("MemMapFS"), the command part, the
// HTTP part and the Docker part. The With... builders give a new world with one part replaced
// and the other three shared with this one. Safe for concurrent use.
class VirtualWorld final : public World, public Lstater, public HostReader {
public:
    VirtualWorld(std::shared_ptr<MemMapFs> fs, std::shared_ptr<VirtualCmdExec> cmdExec,
                 std::shared_ptr<VirtualHttp> http, std::shared_ptr<VirtualDocker> docker);

    std::shared_ptr<VirtualWorld> WithRoundTripper(std::shared_ptr<RoundTripper> roundTripper) const;
    std::shared_ptr<VirtualWorld> WithDockerClient(DockerClientPtr dockerClient) const;
    std::shared_ptr<VirtualWorld> WithCmdExec(std::map<std::string, std::string> commands) const;

    const std::shared_ptr<MemMapFs>& FileSystemPart() const { return fs_; }
    const std::shared_ptr<VirtualCmdExec>& CmdExecPart() const { return cmdExec_; }
    const std::shared_ptr<VirtualHttp>& HTTPPart() const { return http_; }
    const std::shared_ptr<VirtualDocker>& DockerPart() const { return docker_; }

    // --- File-system group: the in-memory file system, unchanged.
    Status Chmod(const std::string& path, uint32_t mode) override { return fs_->Chmod(path, mode); }
    Status Chown(const std::string& path, int uid, int gid) override { return fs_->Chown(path, uid, gid); }
    Status Chtimes(const std::string& path, TimePoint atime, TimePoint mtime) override {
        return fs_->Chtimes(path, atime, mtime);
    }
    Result<FilePtr> Create(const std::string& path) override { return fs_->Create(path); }
    Status Mkdir(const std::string& path, uint32_t perm) override { return fs_->Mkdir(path, perm); }
    Status MkdirAll(const std::string& path, uint32_t perm) override { return fs_->MkdirAll(path, perm); }
    std::string Name() const override { return fs_->Name(); }
    Result<FilePtr> Open(const std::string& path) override { return fs_->Open(path); }
    Result<FilePtr> OpenFile(const std::string& path, int flags, uint32_t perm) override {
        return fs_->OpenFile(path, flags, perm);
    }
    Status Remove(const std::string& path) override { return fs_->Remove(path); }
    Status RemoveAll(const std::string& path) override { return fs_->RemoveAll(path); }
    Status Rename(const std::string& oldPath, const std::string& newPath) override {
        return fs_->Rename(oldPath, newPath);
    }
    Status RenameNoReplace(const std::string& oldPath, const std::string& newPath) override {
        return fs_->RenameNoReplace(oldPath, newPath);
    }
    Result<FileInfo> Stat(const std::string& path) override { return fs_->Stat(path); }
    // The in-memory tree has no symbolic links: the Stat result.
    Result<FileInfo> LstatIfPossible(const std::string& path) override { return fs_->Stat(path); }
    // The reading rules of the real host, on the in-memory tree.
    Result<FileInfo> Lstat(const std::string& path) override { return fs_->Lstat(path); }
    Result<std::string> Readlink(const std::string& path) override { return fs_->Readlink(path); }
    Result<std::string> RealPath(const std::string& path) override { return fs_->RealPath(path); }
    Result<FilePtr> OpenRegular(const std::string& path, const FileInfo& seen) override {
        return fs_->OpenRegular(path, seen);
    }

    // --- Command group.
    CommandOutput ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) override {
        return cmdExec_->ExecWithCombinedOutput(name, args);
    }

    // --- HTTP group: a new client on the HTTP part's round tripper, each request limited to 30 s.
    HttpClientPtr HTTPClient() override;

    // --- Docker group.
    Result<DockerClientPtr> NewClientWithOpts(const DockerClientOptions& options) override {
        return docker_->NewClientWithOpts(options);
    }

private:
    std::shared_ptr<MemMapFs> fs_;
    std::shared_ptr<VirtualCmdExec> cmdExec_;
    std::shared_ptr<VirtualHttp> http_;
    std::shared_ptr<VirtualDocker> docker_;
};

using VirtualWorldPtr = std::shared_ptr<VirtualWorld>;

// A world with an empty in-memory file system, no canned commands, no Docker client, and an
// HTTP part whose requests fail with "no HTTP answer configured for <URL>" until a round
// tripper is given.
VirtualWorldPtr NewVirtualWorld();

// The pre-filled simulated host of SimulatedWorldWithConf, with its parts open to inspection.
VirtualWorldPtr PrefilledVirtualWorld(const SimulatedWorldConfiguration& configuration);

// The sample certificate of the simulated host (self-signed CA, RSA 4096, SHA-256; C=XY,
// ST=Some-State, O=Some Imaginary Company; valid 2022-01-19 15:28:55 to 2023-01-19 15:28:55
// UTC) in PEM form.
const std::string& SampleCertificatePEM();

// The ensemble state file content of the simulated host (78 bytes).
const std::string& SimulatedEnsembleStateFile();

}  // namespace gvx::world
