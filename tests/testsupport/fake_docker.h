#pragma once
// A Docker client played by the test: each operation the program uses answers from what the
// test set up, or fails with the error the test chose, and what was asked is remembered. An
// operation left unset answers as an empty Engine would (no containers, no images, empty logs);
// creating and starting containers succeed unless told to fail, and a started container can be
// played by the test (onStart).

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "world/docker_client.h"

namespace gvx::testsupport {

struct CreatedContainer {
    std::string name;
    world::ContainerConfig config;
    world::HostConfig hostConfig;
};

class FakeDockerClient : public world::DockerClient {
public:
    FakeDockerClient() = default;
    // Lists these containers, or fails the listing with this error.
    explicit FakeDockerClient(Result<std::vector<world::ContainerSummary>> listed) {
        if (listed) {
            containers = std::move(*listed);
        } else {
            listError = listed.error();
        }
    }

    // --- What the test sets up (before the program runs; read-only while it runs).
    std::vector<world::ContainerSummary> containers;
    std::optional<Error> listError;
    std::vector<world::ImageSummary> images;
    std::optional<Error> imageError, infoError, versionError;
    std::optional<Error> createError, startError, waitError;
    // Per container id: the multiplexed log stream, or an error for the request.
    std::map<std::string, std::string> logs;
    std::map<std::string, Error> logErrors;
    // The log stream given out for a container (default: its entry of `logs`); lets a test hand
    // out a body that never ends.
    std::function<world::BodyReaderPtr(const std::string&, const ContextPtr&)> logBody;
    // Per container id: the process list, or (absent) an error.
    std::map<std::string, world::ContainerTopResponse> tops;
    // Answers one statistics request: (container id, 1-based request number for that container).
    std::function<Result<std::string>(const std::string&, int)> stats = [](const std::string& id, int n) {
        return Result<std::string>("{\"id\":\"" + id + "\",\"n\":" + std::to_string(n) + "}");
    };
    // Plays the program of a container when it is started.
    std::function<void(const CreatedContainer&)> onStart;
    // The exit status a wait reports.
    int64_t exitStatus = 0;

    static world::ImageSummary Image(std::vector<std::string> tags) {
        world::ImageSummary i;
        i.RepoTags = std::move(tags);
        return i;
    }

    // --- What the program asked (read under `mutex` while it runs, freely afterwards).
    std::mutex mutex;
    // Container life and image requests in order: "create <name>", "start <id>", "wait <id>
    // <condition>", "remove <id>[ force]", "images".
    std::vector<std::string> calls;
    std::vector<CreatedContainer> created;
    std::vector<world::ContainerListOptions> listOptions;
    std::map<std::string, world::ContainerLogsOptions> logOptions;
    std::map<std::string, int> statsRequests;
    bool streamed = false;

    std::string ClientVersion() override { return "v1.24"; }

    Result<std::vector<world::ContainerSummary>> ContainerList(const ContextPtr&,
                                                               const world::ContainerListOptions& options) override {
        std::lock_guard lock(mutex);
        listOptions.push_back(options);
        if (listError) return *listError;
        return containers;
    }

    Result<world::ContainerCreateResponse> ContainerCreate(const ContextPtr&, const world::ContainerConfig& config,
                                                           const world::HostConfig& hostConfig,
                                                           const world::NetworkingConfig* networking,
                                                           const world::Platform* platform,
                                                           const std::string& name) override {
        std::lock_guard lock(mutex);
        EXPECT_EQ(networking, nullptr);
        EXPECT_EQ(platform, nullptr);
        calls.push_back("create " + name);
        if (createError) return *createError;
        created.push_back({name, config, hostConfig});
        return world::ContainerCreateResponse{"id" + std::to_string(created.size()), {}};
    }

    Status ContainerStart(const ContextPtr&, const std::string& id, const world::ContainerStartOptions&) override {
        std::lock_guard lock(mutex);
        calls.push_back("start " + id);
        if (startError) return *startError;
        if (onStart && !created.empty()) onStart(created.back());
        return Ok();
    }

    Status ContainerRemove(const ContextPtr&, const std::string& id, bool force) override {
        std::lock_guard lock(mutex);
        calls.push_back("remove " + id + (force ? " force" : ""));
        return Ok();
    }

    world::ContainerWaitFuture ContainerWait(const ContextPtr&, const std::string& id,
                                             const std::string& condition) override {
        std::lock_guard lock(mutex);
        calls.push_back("wait " + id + " " + condition);
        std::promise<Result<world::ContainerWaitResponse>> p;
        if (waitError) {
            p.set_value(*waitError);
        } else {
            p.set_value(world::ContainerWaitResponse{exitStatus, std::nullopt});
        }
        return p.get_future();
    }

    Result<world::BodyReaderPtr> ContainerLogs(const ContextPtr& ctx, const std::string& id,
                                               const world::ContainerLogsOptions& options) override {
        {
            std::lock_guard lock(mutex);
            logOptions[id] = options;
        }
        if (auto it = logErrors.find(id); it != logErrors.end()) return it->second;
        if (logBody) return logBody(id, ctx);
        auto it = logs.find(id);
        return world::StringBody(it == logs.end() ? std::string() : it->second);
    }

    Result<world::ContainerStatsResponse> ContainerStats(const ContextPtr&, const std::string& id,
                                                         bool stream) override {
        int n;
        {
            std::lock_guard lock(mutex);
            n = ++statsRequests[id];
            if (stream) streamed = true;
        }
        auto answer = stats(id, n);
        if (!answer) return answer.error();
        return world::ContainerStatsResponse{world::StringBody(*answer), "linux"};
    }

    Result<world::ContainerTopResponse> ContainerTop(const ContextPtr&, const std::string& id,
                                                     const std::vector<std::string>&) override {
        auto it = tops.find(id);
        if (it == tops.end()) return Error("no such process list");
        return it->second;
    }

    Result<std::vector<world::ImageSummary>> ImageList(const ContextPtr&, const world::ImageListOptions&) override {
        std::lock_guard lock(mutex);
        calls.push_back("images");
        if (imageError) return *imageError;
        return images;
    }

    Result<world::SystemInfo> Info(const ContextPtr&) override {
        if (infoError) return *infoError;
        world::SystemInfo info;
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
};

// A running container with the given first name and (source, destination) bind mounts.
inline world::ContainerSummary Container(std::string name, std::vector<std::pair<std::string, std::string>> mounts) {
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

}  // namespace gvx::testsupport
