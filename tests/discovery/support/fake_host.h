/*
 * Gives preparation tests a world::World whose file calls go to one MemMapFs, whose commands are
 * looked up by their full command line, and whose Docker factory hands out one shared
 * FakeDockerClient or fails. Every Docker request and command line is recorded before it is
 * answered, so tests can assert what was asked even when it failed. FakeDockerClient returns the
 * same prepared listing, or error, on each ContainerList call and records the listing options. Its
 * other Docker calls fail. Container builds the summaries such a listing holds.
 */
#pragma once
// A host for preparation tests: an in-memory file system, scripted commands, a Docker client
// that lists prepared containers, and a real HTTP client (for stand-in servers on loopback).

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "world/curl_transport.h"
#include "world/fs_util.h"
#include "world/mem_fs.h"
#include "world/world.h"

namespace gvx::testsupport {

// Lists the prepared containers (or fails); every other request fails.
class FakeDockerClient : public world::DockerClient {
public:
    // Takes a Result so that one prepared list, or one error, is what every listing call returns.
    explicit FakeDockerClient(Result<std::vector<world::ContainerSummary>> containers)
        : containers_(std::move(containers)) {}

    // A fixed value; it does not depend on the options the client was created with.
    std::string ClientVersion() override { return "v1.24"; }
    Result<std::vector<world::ContainerSummary>> ContainerList(const ContextPtr&,
                                                               const world::ContainerListOptions& options) override {
        // Serialises appends to listOptions when several callers list at once.
        std::lock_guard lock(mutex_);
        listOptions.push_back(options);
        // Returns a copy of the prepared result, so repeated listings see the same containers.
        return containers_;
    }
    Result<world::ContainerCreateResponse> ContainerCreate(const ContextPtr&, const world::ContainerConfig&,
                                                           const world::HostConfig&, const world::NetworkingConfig*,
                                                           const world::Platform*, const std::string&) override {
        // Each call other than listing ends in the same "not available in this test" error.
        return unavailable();
    }
    Result<world::BodyReaderPtr> ContainerLogs(const ContextPtr&, const std::string&,
                                               const world::ContainerLogsOptions&) override {
        return unavailable();
    }
    Status ContainerStart(const ContextPtr&, const std::string&, const world::ContainerStartOptions&) override {
        return unavailable();
    }
    Result<world::ContainerStatsResponse> ContainerStats(const ContextPtr&, const std::string&, bool) override {
        return unavailable();
    }
    Result<world::ContainerTopResponse> ContainerTop(const ContextPtr&, const std::string&,
                                                     const std::vector<std::string>&) override {
        return unavailable();
    }
    // The promise is already fulfilled with the error, so a caller waiting on the future returns
    // at once instead of blocking.
    world::ContainerWaitFuture ContainerWait(const ContextPtr&, const std::string&, const std::string&) override {
        std::promise<Result<world::ContainerWaitResponse>> p;
        p.set_value(unavailable());
        return p.get_future();
    }
    Result<std::vector<world::ImageSummary>> ImageList(const ContextPtr&, const world::ImageListOptions&) override {
        return unavailable();
    }
    Result<world::SystemInfo> Info(const ContextPtr&) override { return unavailable(); }
    Result<world::SystemVersion> ServerVersion(const ContextPtr&) override { return unavailable(); }

    // Every option set passed to ContainerList, in call order; public so tests can inspect it.
    std::vector<world::ContainerListOptions> listOptions;

private:
    static Error unavailable() { return Error("not available in this test"); }
    std::mutex mutex_;
    Result<std::vector<world::ContainerSummary>> containers_;
};

// A running container with the given first name and (source, destination) mounts.
inline world::ContainerSummary Container(std::string name,
                                         std::vector<std::pair<std::string, std::string>> mounts) {
    // The Id is the name plus "-id" and each mount is a bind mount, so Container("/frc-a",
    // {{"/bad/r1/services/a/logs", "/app/logs"}}) has Id "/frc-a-id" and one mount.
    world::ContainerSummary c;
    c.Id = name + "-id";
    c.Names = {std::move(name)};
    for (auto& [source, destination] : mounts) {
        world::MountPoint m;
        m.Type = "bind";
        m.Source = source;
        m.Destination = destination;
        c.Mounts.push_back(m);
    }
    return c;
}

// Also a Lstater, forwarding LstatIfPossible to the same in-memory file system.
class FakeHost : public world::World, public world::Lstater {
public:
    // Timeouts are bounded at 5 s for connecting and for the TLS handshake, and 10 s for response
    // headers and for the whole request, so a silent server cannot hold a test indefinitely.
    FakeHost() : http_(world::NewHTTPClient({.connectTimeout = std::chrono::seconds(5),
                                              .tlsHandshakeTimeout = std::chrono::seconds(5),
                                              .responseHeaderTimeout = std::chrono::seconds(10),
                                              .requestTimeout = std::chrono::seconds(10)})) {}

    // A runner folder <storage>/<runner>/services/runners/containers/docker.
    void AddRunner(const std::string& storage, const std::string& runner) {
        (void)fs.MkdirAll(storage + "/" + runner + "/services/runners/containers/docker", 0755);
    }
    // Creates the parent folders first; errors from either step are ignored.
    void AddFile(const std::string& path, const std::string& content) {
        auto slash = path.rfind('/');
        (void)fs.MkdirAll(path.substr(0, slash), 0755);
        (void)world::WriteFile(fs, path, content, 0644);
    }

    // Docker: the client handed out, or an error when none was set.
    std::shared_ptr<FakeDockerClient> docker;
    // Appended before the nil check in NewClientWithOpts, so a failed request for a client is
    // still recorded.
    std::vector<world::DockerClientOptions> dockerOptions;
    // Commands by their whole command line ("/bin/sh -c command -v sar"); others fail to start.
    std::map<std::string, world::CommandOutput> commands;
    // Every command line asked for, in order, including those absent from commands.
    std::vector<std::string> commandsRun;

    // The single backing store for all the file-system methods below and for AddRunner and
    // AddFile.
    world::MemMapFs fs;

    // Each file-system method forwards one-to-one to fs with the same arguments.
    Status Chmod(const std::string& p, uint32_t m) override { return fs.Chmod(p, m); }
    Status Chown(const std::string& p, int u, int g) override { return fs.Chown(p, u, g); }
    Status Chtimes(const std::string& p, world::TimePoint a, world::TimePoint m) override { return fs.Chtimes(p, a, m); }
    Result<world::FilePtr> Create(const std::string& p) override { return fs.Create(p); }
    Status Mkdir(const std::string& p, uint32_t m) override { return fs.Mkdir(p, m); }
    Status MkdirAll(const std::string& p, uint32_t m) override { return fs.MkdirAll(p, m); }
    std::string Name() const override { return fs.Name(); }
    Result<world::FilePtr> Open(const std::string& p) override { return fs.Open(p); }
    Result<world::FilePtr> OpenFile(const std::string& p, int f, uint32_t m) override { return fs.OpenFile(p, f, m); }
    Status Remove(const std::string& p) override { return fs.Remove(p); }
    Status RemoveAll(const std::string& p) override { return fs.RemoveAll(p); }
    Status Rename(const std::string& a, const std::string& b) override { return fs.Rename(a, b); }
    Result<world::FileInfo> Stat(const std::string& p) override { return fs.Stat(p); }
    Result<world::FileInfo> LstatIfPossible(const std::string& p) override { return fs.LstatIfPossible(p); }

    // The lookup key is the name and arguments joined by single spaces, so ("/bin/sh", {"-c",
    // "command -v sar"}) becomes "/bin/sh -c command -v sar"; a key must be written the same way.
    world::CommandOutput ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) override {
        std::string line = name;
        for (const auto& a : args) line += " " + a;
        commandsRun.push_back(line);
        auto it = commands.find(line);
        // An unknown command yields empty output with an exec-style not-found error.
        if (it == commands.end()) return {"", Error("exec: \"" + name + "\": executable file not found in $PATH")};
        return it->second;
    }
    world::HttpClientPtr HTTPClient() override { return http_; }
    // Every successful call hands out the same shared client, so listing options from all of them
    // gather in one place.
    Result<world::DockerClientPtr> NewClientWithOpts(const world::DockerClientOptions& options) override {
        dockerOptions.push_back(options);
        if (!docker) return Error("Cannot connect to the Docker daemon at unix:///var/run/docker.sock");
        return world::DockerClientPtr(docker);
    }

private:
    // Shared by every HTTPClient call, so all callers use the same timeouts.
    world::HttpClientPtr http_;
};

}  // namespace gvx::testsupport
