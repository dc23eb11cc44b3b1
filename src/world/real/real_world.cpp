// The real host: RealWorld() and the RealHostWorld composition. Each group of the World interface
// is answered by its own part.

#include <memory>

#include "world/real/curl_transport.h"
#include "world/real/docker_engine_client.h"
#include "world/real/os_fs.h"
#include "world/real/real_command.h"
#include "world/real/real_world.h"

namespace gvx::world {

namespace {

// The real host. Also offers LstatIfPossible (outside the interface), so glob and walk given
// the real host itself examine entries without following links.
class RealHostWorld : public World, public Lstater, public HostReader {
public:
    // --- File-system group: the operating-system file system.
    Status Chmod(const std::string& path, uint32_t mode) override { return fs_.Chmod(path, mode); }
    Status Chown(const std::string& path, int uid, int gid) override { return fs_.Chown(path, uid, gid); }
    Status Chtimes(const std::string& path, TimePoint atime, TimePoint mtime) override {
        return fs_.Chtimes(path, atime, mtime);
    }
    Result<FilePtr> Create(const std::string& path) override { return fs_.Create(path); }
    Status Mkdir(const std::string& path, uint32_t perm) override { return fs_.Mkdir(path, perm); }
    Status MkdirAll(const std::string& path, uint32_t perm) override { return fs_.MkdirAll(path, perm); }
    std::string Name() const override { return fs_.Name(); }
    Result<FilePtr> Open(const std::string& path) override { return fs_.Open(path); }
    Result<FilePtr> OpenFile(const std::string& path, int flags, uint32_t perm) override {
        return fs_.OpenFile(path, flags, perm);
    }
    Status Remove(const std::string& path) override { return fs_.Remove(path); }
    Status RemoveAll(const std::string& path) override { return fs_.RemoveAll(path); }
    Status Rename(const std::string& oldPath, const std::string& newPath) override {
        return fs_.Rename(oldPath, newPath);
    }
    Status RenameNoReplace(const std::string& oldPath, const std::string& newPath) override {
        return fs_.RenameNoReplace(oldPath, newPath);
    }
    Result<FileInfo> Stat(const std::string& path) override { return fs_.Stat(path); }
    Result<FileInfo> LstatIfPossible(const std::string& path) override { return fs_.LstatIfPossible(path); }
    Result<FileInfo> Lstat(const std::string& path) override { return fs_.Lstat(path); }
    Result<std::string> Readlink(const std::string& path) override { return fs_.Readlink(path); }
    Result<std::string> RealPath(const std::string& path) override { return fs_.RealPath(path); }
    Result<FilePtr> OpenRegular(const std::string& path, const FileInfo& seen) override {
        return fs_.OpenRegular(path, seen);
    }

    // --- Command group (RealCmdExec).
    CommandOutput ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) override;
    CommandOutput ExecWithCombinedOutputTimeout(const std::string& name, const std::vector<std::string>& args,
                                                std::chrono::nanoseconds timeout) override {
        return RealCmdExec().ExecWithCombinedOutputTimeout(name, args, timeout);
    }

    // --- HTTP group (realHTTP): a new client on every call.
    HttpClientPtr HTTPClient() override;

    // --- Docker group (RealDocker): the Engine on its local Unix socket.
    Result<DockerClientPtr> NewClientWithOpts(const DockerClientOptions& options) override;

private:
    OsFs fs_;
};

// --- Command group (RealCmdExec) ---
CommandOutput RealHostWorld::ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) {
    return RealCmdExec().ExecWithCombinedOutput(name, args);
}
// --- end of command group ---

// --- HTTP group (realHTTP) ---
HttpClientPtr RealHostWorld::HTTPClient() { return NewHTTPClient(); }
// --- end of HTTP group ---

// --- Docker group (RealDocker) ---
Result<DockerClientPtr> RealHostWorld::NewClientWithOpts(const DockerClientOptions& options) {
    return RealDocker().NewClientWithOpts(options);
}
// --- end of Docker group ---

}  // namespace

WorldPtr RealWorld() {
    // Never destroyed: workers that outlive the run may still use it while the process ends.
    static const WorldPtr* world = new WorldPtr(std::make_shared<RealHostWorld>());
    return *world;
}

}  // namespace gvx::world
