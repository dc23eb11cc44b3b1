#pragma once
// A host played by the test: files from an in-memory file system of its own or from one the
// test gives (the real one included), commands answered by a script or a table, a Docker
// client the test sets up, and a real HTTP client for stand-in servers on loopback. It
// remembers the programs started and the Docker clients asked for.

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/fake_docker.h"
#include "world/fs_util.h"
#include "world/real/curl_transport.h"
#include "world/real/os_fs.h"
#include "world/simulated/mem_fs.h"
#include "world/world.h"

namespace gvx::testsupport {

class FakeHost : public world::World, public world::Lstater {
public:
    // Whether walks see symbolic links as links (as on the real host) or follow them (as
    // through a Config, which offers no lstat).
    enum class Links { Examined, Followed };
    using Script = std::function<world::CommandOutput(const std::string& name, const std::vector<std::string>& args)>;

    // Files in `fs`, an in-memory file system of the host's own.
    explicit FakeHost(Links links = Links::Examined) : files_(&fs), links_(links) {}
    // Files in `files` (held by the test for the host's life).
    explicit FakeHost(world::FileSystem& files, Links links = Links::Followed) : files_(&files), links_(links) {}

    world::MemMapFs fs;

    // --- Files
    // A runner folder <storage>/<runner>/services/runners/containers/docker.
    void AddRunner(const std::string& storage, const std::string& runner) {
        ASSERT_TRUE(files_->MkdirAll(storage + "/" + runner + "/services/runners/containers/docker", 0755));
    }
    // Writes a file, making its folders, with the given modification time.
    void WriteFile(const std::string& path, const std::string& content,
                   world::TimePoint mtime = std::chrono::system_clock::now()) {
        auto slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            ASSERT_TRUE(files_->MkdirAll(path.substr(0, slash), 0755));
        }
        ASSERT_TRUE(world::WriteFile(*files_, path, content, 0644));
        ASSERT_TRUE(files_->Chtimes(path, mtime, mtime));
    }
    // Stat (and lstat) of these paths fail with the given error.
    std::map<std::string, Error> statErrors;

    // --- Commands: `script` answers when set, else `commands` by the whole command line
    // ("/bin/sh -c command -v sar"); any other is not found.
    Script script;
    std::map<std::string, world::CommandOutput> commands;
    // Every program started, name first, then its arguments, in the order started.
    std::vector<std::vector<std::string>> Started() const {
        std::lock_guard lock(mu_);
        return started_;
    }

    // --- Docker: `dockerError` when set, else what `newDockerClient` gives, else `docker`;
    // with none of them the Engine is absent.
    std::optional<Error> dockerError;
    std::function<Result<world::DockerClientPtr>(const world::DockerClientOptions&)> newDockerClient;
    std::shared_ptr<FakeDockerClient> docker;
    // The options of every client asked for.
    std::vector<world::DockerClientOptions> DockerOptions() const {
        std::lock_guard lock(mu_);
        return dockerOptions_;
    }

    Status Chmod(const std::string& p, uint32_t m) override { return files_->Chmod(p, m); }
    Status Chown(const std::string& p, int u, int g) override { return files_->Chown(p, u, g); }
    Status Chtimes(const std::string& p, world::TimePoint a, world::TimePoint m) override {
        return files_->Chtimes(p, a, m);
    }
    Result<world::FilePtr> Create(const std::string& p) override { return files_->Create(p); }
    Status Mkdir(const std::string& p, uint32_t m) override { return files_->Mkdir(p, m); }
    Status MkdirAll(const std::string& p, uint32_t m) override { return files_->MkdirAll(p, m); }
    std::string Name() const override { return files_->Name(); }
    Result<world::FilePtr> Open(const std::string& p) override { return files_->Open(p); }
    Result<world::FilePtr> OpenFile(const std::string& p, int f, uint32_t m) override {
        return files_->OpenFile(p, f, m);
    }
    Status Remove(const std::string& p) override { return files_->Remove(p); }
    Status RemoveAll(const std::string& p) override { return files_->RemoveAll(p); }
    Status Rename(const std::string& a, const std::string& b) override { return files_->Rename(a, b); }
    Result<world::FileInfo> Stat(const std::string& p) override {
        if (auto it = statErrors.find(p); it != statErrors.end()) return it->second;
        return files_->Stat(p);
    }
    Result<world::FileInfo> LstatIfPossible(const std::string& p) override {
        if (links_ == Links::Followed) return Stat(p);
        if (auto it = statErrors.find(p); it != statErrors.end()) return it->second;
        return world::LstatIfPossible(*files_, p);
    }

    world::CommandOutput ExecWithCombinedOutput(const std::string& name,
                                                const std::vector<std::string>& args) override {
        std::string line = name;
        {
            std::lock_guard lock(mu_);
            started_.push_back({name});
            started_.back().insert(started_.back().end(), args.begin(), args.end());
        }
        if (script) return script(name, args);
        for (const auto& a : args) line += " " + a;
        if (auto it = commands.find(line); it != commands.end()) return it->second;
        return {"", Error("exec: \"" + name + "\": executable file not found in $PATH", ENOENT)};
    }

    world::HttpClientPtr HTTPClient() override {
        std::lock_guard lock(mu_);
        if (!http_) {
            http_ = world::NewHTTPClient({.connectTimeout = std::chrono::seconds(5),
                                          .tlsHandshakeTimeout = std::chrono::seconds(5),
                                          .responseHeaderTimeout = std::chrono::seconds(10),
                                          .requestTimeout = std::chrono::seconds(10)});
        }
        return http_;
    }

    Result<world::DockerClientPtr> NewClientWithOpts(const world::DockerClientOptions& options) override {
        {
            std::lock_guard lock(mu_);
            dockerOptions_.push_back(options);
        }
        if (dockerError) return *dockerError;
        if (newDockerClient) return newDockerClient(options);
        if (!docker) return Error("Cannot connect to the Docker daemon at unix:///var/run/docker.sock");
        return world::DockerClientPtr(docker);
    }

private:
    world::FileSystem* files_;
    Links links_;
    mutable std::mutex mu_;
    std::vector<std::vector<std::string>> started_;
    std::vector<world::DockerClientOptions> dockerOptions_;
    world::HttpClientPtr http_;
};

// The real file system, for a FakeHost whose files are the real ones.
inline world::FileSystem& RealFiles() {
    static world::OsFs files;
    return files;
}

}  // namespace gvx::testsupport
