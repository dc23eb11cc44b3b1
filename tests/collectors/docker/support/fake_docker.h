/*
 * Plays the Docker Engine for collector tests through two classes. A DockerClient gives answers
 * that tests set as public fields before a run. A World passes file calls to the real file system
 * and hands out a client through a function the test sets. The client records what it was asked
 * (log options per container, statistics request counts, whether a stream was wanted) under a
 * mutex so concurrent requests are counted correctly, and tests read those records after the run.
 * Container creation, start and wait always fail with "not played".
 */
#pragma once
// A DockerClient played by the test, and a host whose Docker group hands it out (files go to the
// real file system). Every operation the collectors use can be answered or failed per container.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "world/docker_client.h"
#include "world/os_fs.h"
#include "world/world.h"

namespace gvx::collectors::dockertest {

class FakeDockerClient : public world::DockerClient {
public:
    std::vector<world::ContainerSummary> containers;
    std::optional<Error> listError;
    // Each one, when set, makes the matching query fail instead of giving its canned answer.
    std::optional<Error> imageError, infoError, versionError;
    std::vector<world::ImageSummary> images;
    // Per container id: the multiplexed log stream, or an error for the request.
    std::map<std::string, std::string> logs;
    // Checked before logBody and logs, so an error here wins even when a body is also set.
    std::map<std::string, Error> logErrors;
    // Per container id: the process list, or (absent) an error.
    std::map<std::string, world::ContainerTopResponse> tops;
    // Answers one statistics request: (container id, 1-based request number for that container).
    std::function<Result<std::string>(const std::string&, int)> stats = [](const std::string& id, int n) {
        return Result<std::string>("{\"id\":\"" + id + "\",\"n\":" + std::to_string(n) + "}");
    };
    // The log stream given out for a container (default: the whole of `logs`); lets a test hand
    // out a body that never ends.
    std::function<world::BodyReaderPtr(const std::string&, const ContextPtr&)> logBody;

    // A fixed API version that a test can compare against the client options and the log lines.
    std::string ClientVersion() override { return "v1.24"; }
    Result<world::ContainerCreateResponse> ContainerCreate(const ContextPtr&, const world::ContainerConfig&,
                                                           const world::HostConfig&, const world::NetworkingConfig*,
                                                           const world::Platform*, const std::string&) override {
        return Error("not played");
    }
    Result<std::vector<world::ContainerSummary>> ContainerList(const ContextPtr&,
                                                               const world::ContainerListOptions&) override {
        if (listError) return *listError;
        return containers;
    }
    Result<world::BodyReaderPtr> ContainerLogs(const ContextPtr& ctx, const std::string& id,
                                               const world::ContainerLogsOptions& options) override {
        {
            // Options are recorded before any error is returned, so a refused request still shows
            // as asked.
            std::lock_guard lock(mutex);
            logOptions[id] = options;
        }
        if (auto it = logErrors.find(id); it != logErrors.end()) return it->second;
        if (logBody) return logBody(id, ctx);
        auto it = logs.find(id);
        // A container with no stream set gets an empty body, not an error.
        return world::StringBody(it == logs.end() ? std::string() : it->second);
    }
    Status ContainerStart(const ContextPtr&, const std::string&, const world::ContainerStartOptions&) override {
        return Error("not played");
    }
    Result<world::ContainerStatsResponse> ContainerStats(const ContextPtr&, const std::string& id,
                                                         bool stream) override {
        int n;
        {
            std::lock_guard lock(mutex);
            // Counted from 1 per container under the lock. The answer is made outside the lock, so
            // a slow stats function doesn't block other requests.
            n = ++statsRequests[id];
            if (stream) streamed = true;
        }
        auto answer = stats(id, n);
        // A refused answer becomes the request's error; otherwise the text becomes the body,
        // whether or not it is JSON.
        if (!answer) return answer.error();
        return world::ContainerStatsResponse{world::StringBody(*answer), "linux"};
    }
    Result<world::ContainerTopResponse> ContainerTop(const ContextPtr&, const std::string& id,
                                                     const std::vector<std::string>&) override {
        auto it = tops.find(id);
        // A container missing from tops fails the request.
        if (it == tops.end()) return Error("no such process list");
        return it->second;
    }
    world::ContainerWaitFuture ContainerWait(const ContextPtr&, const std::string&, const std::string&) override {
        // The future is ready at once with an error, so a caller's wait never blocks.
        std::promise<Result<world::ContainerWaitResponse>> p;
        p.set_value(Error("not played"));
        return p.get_future();
    }
    Result<std::vector<world::ImageSummary>> ImageList(const ContextPtr&, const world::ImageListOptions&) override {
        if (imageError) return *imageError;
        return images;
    }
    Result<world::SystemInfo> Info(const ContextPtr&) override {
        if (infoError) return *infoError;
        world::SystemInfo info;
        // Canned facts: Document is the raw record written to the bundle, and Name is the parsed
        // field.
        info.Name = "fake-engine";
        info.Document = {{"Name", "fake-engine"}, {"NCPU", 2}};
        return info;
    }
    Result<world::SystemVersion> ServerVersion(const ContextPtr&) override {
        if (versionError) return *versionError;
        world::SystemVersion v;
        v.Version = "99.0";
        v.Document = {{"Version", "99.0"}, {"ApiVersion", "1.24"}};
        return v;
    }

    // Guards statsRequests, logOptions and streamed; the answer fields are set before a run and
    // are only read during it.
    std::mutex mutex;
    std::map<std::string, int> statsRequests;
    std::map<std::string, world::ContainerLogsOptions> logOptions;
    bool streamed = false;
};

// Files through the real file system; the Docker group gives out `docker` (or fails with
// `dockerError`), remembering the options it was asked with.
class DockerWorld : public world::World {
public:
    // Called for every client request; left unset, each request fails with "no engine".
    std::function<Result<world::DockerClientPtr>(const world::DockerClientOptions&)> docker;
    // Every option set asked for, in order, failed requests included.
    std::vector<world::DockerClientOptions> asked;

    Status Chmod(const std::string& p, uint32_t m) override { return fs_.Chmod(p, m); }
    Status Chown(const std::string& p, int u, int g) override { return fs_.Chown(p, u, g); }
    Status Chtimes(const std::string& p, world::TimePoint a, world::TimePoint m) override {
        return fs_.Chtimes(p, a, m);
    }
    Result<world::FilePtr> Create(const std::string& p) override { return fs_.Create(p); }
    Status Mkdir(const std::string& p, uint32_t m) override { return fs_.Mkdir(p, m); }
    Status MkdirAll(const std::string& p, uint32_t m) override { return fs_.MkdirAll(p, m); }
    std::string Name() const override { return fs_.Name(); }
    Result<world::FilePtr> Open(const std::string& p) override { return fs_.Open(p); }
    Result<world::FilePtr> OpenFile(const std::string& p, int f, uint32_t m) override { return fs_.OpenFile(p, f, m); }
    Status Remove(const std::string& p) override { return fs_.Remove(p); }
    Status RemoveAll(const std::string& p) override { return fs_.RemoveAll(p); }
    Status Rename(const std::string& a, const std::string& b) override { return fs_.Rename(a, b); }
    Result<world::FileInfo> Stat(const std::string& p) override { return fs_.Stat(p); }
    // Commands give empty output and the HTTP client is null, since this world only serves files
    // and Docker.
    world::CommandOutput ExecWithCombinedOutput(const std::string&, const std::vector<std::string>&) override {
        return {};
    }
    world::HttpClientPtr HTTPClient() override { return nullptr; }
    Result<world::DockerClientPtr> NewClientWithOpts(const world::DockerClientOptions& options) override {
        asked.push_back(options);
        if (!docker) return Error("no engine");
        return docker(options);
    }

private:
    world::OsFs fs_;
};

}  // namespace gvx::collectors::dockertest
