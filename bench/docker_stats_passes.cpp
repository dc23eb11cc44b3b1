// The Docker collector's statistics passes against a stand-in Engine on a Unix socket that
// answers every sample after a delay, through the real Engine client. The passes sample all
// containers at once, so the time should follow passes x delay, not containers x passes x delay.
// Prints the measured time, the ideal and their ratio. Used by docker_stats_passes.sh.
//
//   docker_stats_passes [containers] [delay-ms]     (default 50 containers, 100 ms)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "collectors/docker/container_stats.h"
#include "world/docker_fake_engine.h"
#include "world/real/docker_engine_client.h"

int main(int argc, char** argv) {
    using namespace std::chrono;
    namespace world = gvx::world;
    const int containers = argc > 1 ? std::atoi(argv[1]) : 50;
    const int delayMs = argc > 2 ? std::atoi(argv[2]) : 100;

    world::dockertest::FakeEngine engine(
        [delayMs](const world::dockertest::FakeRequest&, world::dockertest::FakeConnection& connection) {
            std::this_thread::sleep_for(milliseconds(delayMs));
            connection.Send(world::dockertest::Answer(200, R"({"read":"2025-01-01T00:00:00Z","cpu_stats":{}})"));
        });
    auto client = world::RealDocker().NewClientWithOpts(world::DockerClientOptions{"v1.24", engine.Host()});
    if (!client) {
        std::fprintf(stderr, "%s\n", client.error().what());
        return 1;
    }
    std::vector<world::ContainerSummary> list(static_cast<size_t>(containers));
    for (int i = 0; i < containers; ++i) {
        list[static_cast<size_t>(i)].Id = "c" + std::to_string(i);
        list[static_cast<size_t>(i)].Names = {"/frc-bench-c" + std::to_string(i)};
    }

    auto start = steady_clock::now();
    auto stats = gvx::collectors::docker::sampleStats(*client, list, gvx::logging::Logger());
    double took = duration<double>(steady_clock::now() - start).count();

    size_t runs = 0;
    for (const auto& s : stats) runs += s.Runs.size();
    const int passes = gvx::collectors::docker::kStatsPasses;
    double ideal = passes * delayMs / 1000.0;
    std::printf("containers %d, passes %d, samples %zu of %d, each answered after %d ms\n", containers, passes, runs,
                containers * passes, delayMs);
    std::printf("measured %.3f s, ideal %.3f s, ratio %.2f (target at most 1.5)\n", took, ideal, took / ideal);
    return runs == static_cast<size_t>(containers * passes) ? 0 : 1;
}
