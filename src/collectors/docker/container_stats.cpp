/*
 * Samples container statistics in passes and turns them into the bundle's JSON. sampleStats makes
 * one record per container, then in each pass starts one thread per container and joins them all
 * before the next pass begins, so the samples of one pass overlap but passes never do. The threads
 * share a reference-counted StatsShared whose mutex guards the records, and each thread appends
 * only to the record at its own index. sampleOnce does one thread's Engine request and parse, and
 * statsDocument lays the finished records out as an array.
 */
#include "collectors/docker/container_stats.h"

#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "collectors/docker/container_pieces.h"

namespace gvx::collectors::docker {

namespace {

// Shared by the tasks of the sampling; owned jointly so no task can outlive it.
struct StatsShared {
    // Guards the runs appended by the threads of a pass; the records vector is filled before any
    // thread starts and never resized after.
    std::mutex mutex;
    std::vector<ContainerStats> records;
};

// One sample of one container: the Engine's document or the reason there is none.
Result<nlohmann::ordered_json> sampleOnce(const world::DockerClientPtr& client, const std::string& id) {
    auto response = client->ContainerStats(Context::Background(), id, false);
    if (!response) return response.error();
    if (!response->Body) return Error("the Engine sent no statistics body");
    std::string body;
    Status read = world::ReadAll(*response->Body, body);
    // The body is closed whether or not the read succeeded, before the read status is checked.
    response->Body->Close();
    if (!read) return read.error();
    // Embedded as it came; a body that is not one JSON document would spoil the whole file.
    auto document = nlohmann::ordered_json::parse(body, nullptr, false);
    if (document.is_discarded()) return Error("the statistics answer is not a JSON document");
    return document;
}

}  // namespace

std::vector<ContainerStats> sampleStats(const world::DockerClientPtr& client,
                                        const std::vector<world::ContainerSummary>& containers,
                                        const logging::Logger& log, int passes) {
    // Records are made up front in container order, so each thread can write through its index
    // without the vector growing under it.
    auto shared = std::make_shared<StatsShared>();
    for (const auto& c : containers) shared->records.push_back(ContainerStats{c.Id, firstName(c), {}});

    // With the default 5 passes and 3 containers there are up to 15 samples; a container whose
    // samples all fail keeps its record with an empty Runs.
    for (int pass = 0; pass < passes; ++pass) {
        std::vector<std::thread> tasks;
        tasks.reserve(containers.size());
        for (size_t i = 0; i < containers.size(); ++i) {
            const std::string id = containers[i].Id;
            // Captures by value: the shared pointer keeps StatsShared alive, and i is the index of
            // this container's record.
            auto task = [shared, client, log, id, i] {
                try {
                    // Taken before the request, so it marks when the sample was asked for, not
                    // when it arrived.
                    auto start =
                        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
                    auto sample = sampleOnce(client, id);
                    if (!sample) {
                        log.Warnf("Error while getting stats for container [{}]: {}", id, sample.error().message());
                        return;
                    }
                    // Locked only for the append, after the slow request, so the samples of a pass
                    // do not wait on each other.
                    std::lock_guard lock(shared->mutex);
                    shared->records[i].Runs.push_back(ContainerStatsRun{start, std::move(*sample)});
                } catch (const std::exception& e) {
                    log.Warnf("Error while getting stats for container [{}]: {}", id, e.what());
                } catch (...) {
                    log.Warnf("Error while getting stats for container [{}]: {}", id, "unknown failure");
                }
            };
            // Starting a thread can throw; the container then has no sample in this pass, and the
            // other containers still run.
            try {
                tasks.emplace_back(std::move(task));
            } catch (const std::exception& e) {
                log.Warnf("Error while getting stats for container [{}]: {}", id, e.what());
            }
        }
        // Every thread of the pass is joined here, so all runs are in place when the loop ends.
        for (auto& t : tasks) t.join();
    }
    std::lock_guard lock(shared->mutex);
    return shared->records;
}

nlohmann::ordered_json statsDocument(const std::vector<ContainerStats>& stats) {
    if (stats.empty()) return nullptr;
    auto list = nlohmann::ordered_json::array();
    for (const auto& s : stats) {
        auto runs = nlohmann::ordered_json::array();
        for (const auto& r : s.Runs) {
            // StartTime is written as RFC 3339 local time; Stats is the Engine's document embedded
            // unchanged.
            runs.push_back(nlohmann::ordered_json{{"StartTime", FormatRFC3339Local(r.StartTime)}, {"Stats", r.Stats}});
        }
        list.push_back(nlohmann::ordered_json{
            {"ContainerID", s.ContainerID}, {"ContainerName", s.ContainerName}, {"Runs", std::move(runs)}});
    }
    return list;
}

}  // namespace gvx::collectors::docker
