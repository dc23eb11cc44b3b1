// The client-forwarder collector against real `openssl s_server` instances on loopback, and a
// coordinator that never completes a handshake.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "collectors/clientforwarder/clientforwarder_collector.h"
#include "collectors/systemlogs/support/collector_harness.h"
#include "testsupport/outcome_printer.h"
#include "testsupport/stalled_listener.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_certificate.h"
#include "world/real/real_world.h"
#include "world/world.h"

// posix_spawn takes the environment as an argument, and POSIX leaves declaring environ to the
// program; passing it gives the spawned openssl the test's own environment.
extern char** environ;

namespace gvx::collectors::clientforwarder {
namespace {

using collectors::testing::CollectorRun;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A port on loopback that was free a moment ago.
int freePort() {
    // Binding with port zero (the value-initialised address leaves sin_port at zero) lets the
    // kernel choose a free port, which getsockname then reads back; closing the socket releases
    // the port for the caller to listen on.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Reports whether something listens on the loopback port, by opening a TCP connection and closing
// it at once.
bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// `openssl s_server` on 127.0.0.1 with a fresh certificate, ended with the test.
class OpensslServer {
public:
    // Writes a new self-signed certificate and key into the folder, starts openssl on a free port
    // with all three standard streams on /dev/null, and waits up to 500 × 10 ms = 5 s for it to
    // accept; if the spawn fails, pid_ stays -1 and no wait happens.
    explicit OpensslServer(const testsupport::TempDir& dir) {
        auto cert = testsupport::MakeSelfSignedCertificate({.commonName = "coordinator.example"});
        const std::string certFile = dir.WriteFile("server.crt", cert.CertificatePem());
        const std::string keyFile = dir.WriteFile("server.key", cert.KeyPem());
        port_ = freePort();
        std::vector<std::string> args = {
            "openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port_),
            "-cert",   certFile,   "-key",   keyFile};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn is given the full program path, so no PATH search takes place.
        if (posix_spawn(&pid_, "/usr/bin/openssl", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 500 && pid_ > 0 && !accepts(port_); ++i) std::this_thread::sleep_for(10ms);
    }
    // SIGKILL ends the server without waiting on its clients, and waitpid reaps it so no zombie
    // outlives the test.
    ~OpensslServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Writes stateFile where the collector looks for it, under NorvaneFolder and RunnerName, and runs
// the collector once on the real world with the given probe bound; it hands back the log lines
// through log and returns the parsed connectivity entry.
nlohmann::ordered_json runCollector(const std::string& stateFile, Duration probeTimeout,
                                    std::vector<std::string>* log) {
    testsupport::TempDir storage;
    storage.WriteFile("r1/services/client-forwarder/managed/ensemble-state-file.json", stateFile);
    CollectorRun run(world::RealWorld());
    run.cfg.NorvaneFolder = storage.path();
    run.cfg.RunnerName = "r1";
    EXPECT_EQ(ClientForwarderCollector(probeTimeout).Run(run.cfg),
              Outcome::Collected("collected information on client-forwarder connectivity"));
    *log = run.LogRecords();
    return nlohmann::ordered_json::parse(run.Entries()["system/clientforwarder-connectivity.json"].data);
}

// One coordinator answers on every port; the other never completes its client-port handshake
// and refuses the rest. The silent port costs the probe's bound, not the collector's time-out,
// and the answering coordinator's records are all there.
TEST(ClientForwarderLoopback, HandshakesAreRecordedAndASilentPeerIsBounded) {
    testsupport::TempDir dir;
    OpensslServer server(dir);
    // The state file gives each port as 10000 less than the real one, because the collector probes
    // each port it reads 10000 higher, so every real port must be above 10000.
    ASSERT_GT(server.Port(), 10000);
    testsupport::SilentListener silent;
    ASSERT_GT(silent.Port(), 10000);
    // Nothing listens here once freePort has closed its socket, so connections to this port are
    // refused.
    const int closed = freePort();
    // Example: a server on 44123 is written as 34123, and the collector probes 34123 + 10000 =
    // 44123 again.
    const int up = server.Port() - 10000;
    const std::string state = fmt::format(
        R"({{"coordinators": {{
            "up": {{"public_hostname": "127.0.0.1", "client_port": {0}, "election_port": {0}, "leader_port": {0}}},
            "down": {{"public_hostname": "127.0.0.1", "client_port": {1}, "election_port": {2}, "leader_port": {2}}}}}}})",
        up, silent.Port() - 10000, closed - 10000);

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> log;
    auto doc = runCollector(state, kProbeTimeout, &log);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 60s) << "a silent peer must cost the probe's bound, not the collector's 180 s";

    // Three records for "up" and two for "down", from its refused election and leader ports; the
    // silent client port printed nothing, so it adds no record.
    ASSERT_EQ(doc.size(), 5u) << doc.dump(2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(doc[i]["CoordinatorName"], "up");
        EXPECT_EQ(doc[i]["Port"], server.Port());
        EXPECT_THAT(doc[i]["OpensslOutput"].get<std::string>(), HasSubstr("CN = coordinator.example"))
            << doc[i].dump(2);
    }
    // Records follow the order of the probes: client, election, leader.
    EXPECT_EQ(doc[0]["PortType"], "client");
    EXPECT_EQ(doc[1]["PortType"], "election");
    EXPECT_EQ(doc[2]["PortType"], "leader");
    // The refused ports printed the connection error, which is recorded as it came.
    EXPECT_EQ(doc[3]["CoordinatorName"], "down");
    EXPECT_EQ(doc[3]["PortType"], "election");
    EXPECT_EQ(doc[3]["Port"], closed);
    EXPECT_THAT(doc[3]["OpensslOutput"].get<std::string>(), HasSubstr("connect"));
    // The silent port printed nothing before it was ended: logged, not recorded.
    EXPECT_THAT(log, ::testing::Contains("ERROR\tclient-forwarder\tError connecting to 127.0.0.1:" +
                                         std::to_string(silent.Port()) + ": command timed out after 10s"));
}

}  // namespace
}  // namespace gvx::collectors::clientforwarder
