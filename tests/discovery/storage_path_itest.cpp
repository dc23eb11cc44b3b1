// Storage folder discovery against a Docker Engine socket that accepts connections and never
// answers: preparation goes on with the default folder after its deadline instead of hanging.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "discovery/storage_path.h"
#include "testsupport/captured_console.h"
#include "testsupport/fake_host.h"
#include "testsupport/temp_dir.h"
#include "world/real/docker_engine_client.h"

namespace gvx::discovery {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The real Engine client, pointed at `socket`.
class EngineAt : public world::Docker {
public:
    explicit EngineAt(std::string socket) : socket_(std::move(socket)) {}
    Result<world::DockerClientPtr> NewClientWithOpts(const world::DockerClientOptions& options) override {
        world::DockerClientOptions o = options;
        o.host = "unix://" + socket_;
        return world::RealDocker().NewClientWithOpts(o);
    }

private:
    std::string socket_;
};

TEST(DiscoverStoragePath, SilentEngineFallsBackToTheDefaultFolderAfterItsDeadline) {
    testsupport::TempDir dir;
    const std::string path = dir.Path("docker.sock");
    int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(sock, 8), 0);  // connections complete in the backlog; nobody answers

    testsupport::FakeHost host;
    host.AddRunner(DefaultStorageFolder, "r1");
    EngineAt engine(path);
    testsupport::CapturedConsole console;

    auto started = std::chrono::steady_clock::now();
    auto found = DiscoverStoragePath(host, engine, "", console.Logger(), 500ms);
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(sock);

    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->Folder, DefaultStorageFolder);
    EXPECT_EQ(found->RunnerName, "r1");
    EXPECT_LT(took, 20s);
    EXPECT_THAT(console.Text(), HasSubstr("Unable to connect to docker for autodetection of base path: "));
    EXPECT_THAT(console.Text(), HasSubstr("Unable to detect base path from docker mount paths. Trying default"));
}

}  // namespace
}  // namespace gvx::discovery
