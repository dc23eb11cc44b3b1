/*
 * Drives DockerCollector against a scripted Engine, then reads back what it left in a real bundle
 * and diagnostic log. Each test fills the fake's containers, log frames, process lists and
 * statistics answers, and runs one collection through Rig::run. It then checks the entry names and
 * contents, the requests the fake recorded and the logged lines. The cases cover a full run over
 * service, instance and unlabelled containers, a run with no containers, failures that end the
 * run, a log stream that never ends, sampling failures, and labels that would write outside the
 * bundle folder.
 */
#include "collectors/docker/docker_collector.h"
#include "testsupport/outcome_printer.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/time_format.h"
#include "collectors/docker/container_pieces.h"
#include "collectors/docker/support/bundle_under_test.h"
#include "testsupport/fake_docker.h"
#include "testsupport/fake_host.h"
#include "world/docker_stdcopy.h"
#include "world/fs_util.h"

namespace gvx::collectors::docker {
namespace {

using namespace std::chrono_literals;
using dockertest::BundleUnderTest;
using nlohmann::ordered_json;
using testsupport::FakeDockerClient;
using testsupport::FakeHost;

// Builds one frame of the Engine's multiplexed log stream: an 8-byte header, then the payload. The
// header is the stream number (1 standard output, 2 standard error), three zero bytes and the
// payload length as a big-endian 32-bit value. For "other out\n" (10 bytes) the header is
// 1,0,0,0,0,0,0,10.
std::string frame(uint8_t stream, std::string_view payload) {
    auto n = static_cast<uint32_t>(payload.size());
    std::string f{static_cast<char>(stream),
                  0,
                  0,
                  0,
                  static_cast<char>(n >> 24),
                  static_cast<char>(n >> 16),
                  static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    f.append(payload);
    return f;
}

// The raw Document holds only Id and Names, which is what docker-containers.json is later checked
// against.
world::ContainerSummary container(std::string id, std::string name, std::map<std::string, std::string> labels = {}) {
    world::ContainerSummary c;
    c.Id = std::move(id);
    c.Names = {std::move(name)};
    c.Labels = std::move(labels);
    c.Document = {{"Id", c.Id}, {"Names", c.Names}};
    return c;
}

// A run's configuration with a bundle, a diagnostic log and a host whose Engine is the fake.
struct Rig {
    // Every client the collector asks for is this same fake, so all its recorded requests can be
    // read after the run.
    Rig() {
        cfg.World = host;
        cfg.StartTime = std::chrono::system_clock::now();
        cfg.OlderThan = 72h;
        host->newDockerClient = [this](const world::DockerClientOptions&) -> Result<world::DockerClientPtr> {
            return world::DockerClientPtr(fake);
        };
    }

    // A new collector for each call, built from the given options, or from the defaults when none
    // are passed.
    Outcome run(DockerOptions options = {}) {
        DockerCollector collector(options);
        return collector.Run(cfg);
    }

    // Declaration order matters: bundle is built last because its constructor writes the store and
    // logging into cfg, which must already exist.
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(testsupport::RealFiles());
    std::shared_ptr<FakeDockerClient> fake = std::make_shared<FakeDockerClient>();
    config::Config cfg = config::Config::New();
    BundleUnderTest bundle{cfg};
};

// Each test gets a fresh Rig through the fixture, so fakes and bundles never carry over between
// tests.
class DockerCollectorTest : public ::testing::Test, public Rig {};

// Container ids; entry names and log lines use their first twelve characters, as the expected
// names below show.
const std::string kService = "0123456789abcdef0000";
const std::string kInstance = "abcdefabcdef11110000";
const std::string kOther = "fedcba9876543210aaaa";
const std::string kForeign = "99999999999999990000";

TEST_F(DockerCollectorTest, CollectsEverythingForEveryKindOfContainer) {
    // Two containers carry the labels of a service and of an instance, one has only a version
    // label, and the last has no labels at all, so it is sampled for statistics but gets no log
    // request or entries of its own.
    fake->containers = {
        container(kService, "/frc-zookeeper-servers-zookeeper",
                  {{kRunnerNameLabel, "zookeeper"}, {kVersionLabel, "3.7.0-latest"}}),
        container(kInstance, "/fac-c1-instance-0000000001",
                  {{kKindLabel, "ossidex"},
                   {kClusterIDLabel, "c1"},
                   {kInstanceIDLabel, "instance-0000000001"},
                   {kTypeVersionLabel, "8.1.0"}}),
        container(kOther, "/frc-allocators-allocator", {{kVersionLabel, "3.7.0"}}),
        container(kForeign, "/my-database"),
    };
    world::ImageSummary image;
    image.Id = "sha256:1";
    image.Document = {{"Id", "sha256:1"}};
    fake->images = {image};
    // Interleaved frames: the two standard output pieces must be joined in order, without the
    // standard error frame between them.
    fake->logs[kService] = frame(1, "service out 1\n") + frame(2, "service err\n") + frame(1, "service out 2\n");
    fake->logs[kInstance] = frame(1, "instance out\n") + frame(2, "instance err\n");
    fake->logs[kOther] = frame(1, "other out\n");  // nothing on standard error
    fake->logs[kForeign] = frame(1, "not ours\n");
    // The instance container has no process list either, yet its .top entry is written as well.
    fake->tops[kService] = {{"PID", "CMD"}, {{"1", "java"}}};
    // The other container's process list fails: its piece is still written, empty.
    // The Engine refuses the service container's third sample.
    fake->stats = [](const std::string& id, int n) -> Result<std::string> {
        // The fake numbers requests per container from 1, so this refuses exactly the service's
        // third sample; every other answer echoes the id and number for the checks below.
        if (id == kService && n == 3) return Error("engine said no");
        return "{\"read\":\"" + id + "\",\"n\":" + std::to_string(n) + "}";
    };

    EXPECT_EQ(run(), Outcome::Collected("collected Docker info and logs"));
    // One client is made for the whole run, and it is asked with the fake's own API version.
    ASSERT_EQ(host->DockerOptions().size(), 1u);
    EXPECT_EQ(host->DockerOptions()[0].apiVersion, "v1.24");

    auto entries = bundle.Entries();
    std::vector<std::string> names;
    for (const auto& [name, _] : entries) names.push_back(name);
    // The map returns names sorted. The unlabelled container has no entries, the other container
    // has no standard error piece because it wrote nothing there, and the service's version label
    // 3.7.0-latest appears as 3.7.0.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ossidex/c1/instance-0000000001/abcdefabcdef_ossidex-8.1.0.log.stderr.log",
                         "ossidex/c1/instance-0000000001/abcdefabcdef_ossidex-8.1.0.log.stdout.log",
                         "ossidex/c1/instance-0000000001/abcdefabcdef_ossidex-8.1.0.log.top",
                         "services/allocator/allocator_3.7.0_fedcba987654/.stdout.log",
                         "services/allocator/allocator_3.7.0_fedcba987654/.top",
                         "services/zookeeper/zookeeper_3.7.0_0123456789ab.stderr.log",
                         "services/zookeeper/zookeeper_3.7.0_0123456789ab.stdout.log",
                         "services/zookeeper/zookeeper_3.7.0_0123456789ab.top",
                         "system/docker-containers.json",
                         "system/docker-info.json",
                         "system/docker-repository.json",
                         "system/docker-server-version.json",
                         "system/docker-stats.json",
                     }));

    EXPECT_EQ(entries.at("services/zookeeper/zookeeper_3.7.0_0123456789ab.stdout.log"),
              "service out 1\nservice out 2\n");
    // The logs went through files of their own, removed afterwards.
    auto left = world::ReadDirNames(*host, "/");
    ASSERT_TRUE(left) << left.error().message();
    // Any name containing .gvx-log- would be a spool file left behind.
    for (const auto& name : *left) EXPECT_EQ(name.find(".gvx-log-"), std::string::npos) << name;
    EXPECT_EQ(entries.at("services/zookeeper/zookeeper_3.7.0_0123456789ab.stderr.log"), "service err\n");
    EXPECT_EQ(entries.at("services/zookeeper/zookeeper_3.7.0_0123456789ab.top"),
              "{\n  \"Processes\": [\n    [\n      \"1\",\n      \"java\"\n    ]\n  ],\n  \"Titles\": [\n"
              "    \"PID\",\n    \"CMD\"\n  ]\n}");
    EXPECT_EQ(entries.at("services/allocator/allocator_3.7.0_fedcba987654/.top"),
              "{\n  \"Processes\": null,\n  \"Titles\": null\n}");

    // The Engine's records as they came, written with two-space indentation and no newline.
    EXPECT_EQ(entries.at("system/docker-repository.json"), "[\n  {\n    \"Id\": \"sha256:1\"\n  }\n]");
    // Compared as parsed JSON, so only the content and key order count, not the layout.
    EXPECT_EQ(ordered_json::parse(entries.at("system/docker-containers.json")), world::ListDocument(fake->containers));
    EXPECT_EQ(entries.at("system/docker-server-version.json"),
              "{\n  \"Version\": \"99.0\",\n  \"ApiVersion\": \"1.24\"\n}");

    // Five passes; the refused third sample leaves four runs in pass order.
    auto stats = ordered_json::parse(entries.at("system/docker-stats.json"));
    // One record per listed container, the unlabelled one included, in listing order.
    ASSERT_EQ(stats.size(), 4u);
    for (size_t i = 0; i < stats.size(); ++i) {
        const auto& s = stats[i];
        EXPECT_EQ(s["ContainerID"], fake->containers[i].Id);
        EXPECT_EQ(s["ContainerName"], fake->containers[i].Names[0]);
        std::vector<int> passes;
        for (const auto& r : s["Runs"]) {
            passes.push_back(r["Stats"]["n"].get<int>());
            EXPECT_EQ(r["Stats"]["read"], fake->containers[i].Id);
            // Each run carries the time its request began, which can't come before the run's start
            // cast to nanoseconds like the parsed value.
            auto t = ParseRFC3339(r["StartTime"].get<std::string>());
            ASSERT_TRUE(t.has_value()) << r["StartTime"];
            EXPECT_GE(*t, std::chrono::time_point_cast<std::chrono::nanoseconds>(cfg.StartTime));
        }
        // Container 0 is the service, whose third request was refused; the others answered all
        // five.
        const std::vector<int> want = i == 0 ? std::vector<int>{1, 2, 4, 5} : std::vector<int>{1, 2, 3, 4, 5};
        EXPECT_EQ(passes, want) << i;
    }
    // Every sample is a single reading, never a stream.
    EXPECT_FALSE(fake->streamed);
    // ordered_json keeps the written key order, so ContainerID must come first.
    EXPECT_EQ(stats[0].begin().key(), "ContainerID");

    // The logs are asked since the cutoff, with both streams, no follow.
    std::string cutoff =
        FormatRFC3339Local(std::chrono::time_point_cast<std::chrono::nanoseconds>(cfg.StartTime) - 72h);
    // The cutoff is the run start, to nanoseconds, minus OlderThan's 72 hours, in local RFC 3339
    // form; each labelled container must be asked with exactly it.
    for (const auto& id : {kService, kInstance, kOther}) {
        const auto& o = fake->logOptions.at(id);
        EXPECT_EQ(o.Since, cutoff);
        EXPECT_TRUE(o.ShowStdout && o.ShowStderr);
        EXPECT_FALSE(o.Follow || o.Timestamps);
        EXPECT_EQ(o.Tail, "");
    }
    // The unlabelled container's logs are never asked for.
    EXPECT_EQ(fake->logOptions.count(kForeign), 0u);

    std::string log = bundle.Log();
    // Lines are matched whole, with the level and the logger name separated by tabs. The zookeeper
    // lines show that the service's runner name leads to a further collection step, which finds no
    // port in this rig.
    for (const std::string& line : std::vector<std::string>{
             "INFO\tdocker\tCollecting Docker information\n", "INFO\tdocker\tUsing Docker API Version: v1.24\n",
             "INFO\tdocker\tDocker will ignore log entries older than " + cutoff + "\n",
             "WARN\tdocker\tError while getting stats for container [" + kService + "]: engine said no\n",
             "INFO\tdocker\tWriting logs for container: 0123456789ab\n", "INFO\tzookeeper\tCollecting zookeeper mntr\n",
             "ERROR\tzookeeper\tCould not determine Zookeeper port\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST_F(DockerCollectorTest, NoContainers) {
    // Every optional query is refused and the container list is empty, yet the run still counts as
    // collected.
    fake->imageError = Error("images refused");
    fake->infoError = Error("info refused");
    fake->versionError = Error("version refused");
    EXPECT_EQ(run(), Outcome::Collected("collected Docker info and logs"));
    auto entries = bundle.Entries();
    // The five system entries and nothing else.
    EXPECT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.at("system/docker-containers.json"), "[]");
    // An empty set of statistics and a refused image list both come out as JSON null, while the
    // empty container list is written as [].
    EXPECT_EQ(entries.at("system/docker-stats.json"), "null");
    EXPECT_EQ(entries.at("system/docker-repository.json"), "null");
    // Refused facts are written as the empty record.
    EXPECT_EQ(ordered_json::parse(entries.at("system/docker-info.json")), world::SystemInfo{}.Document);
    EXPECT_EQ(ordered_json::parse(entries.at("system/docker-server-version.json")), world::SystemVersion{}.Document);
    EXPECT_EQ(ordered_json::parse(entries.at("system/docker-info.json"))["Name"], "");
}

TEST_F(DockerCollectorTest, FailuresThatEndTheCollector) {
    // Arrangements that must each fail the whole run with the given error alone, paired with the
    // bundle entries that must exist afterwards.
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
        std::string error;
        std::vector<std::string> entries;  // what is in the bundle afterwards
    } cases[] = {
        {"no client",
         [](Rig& t) {
             t.host->newDockerClient = [](const world::DockerClientOptions&) -> Result<world::DockerClientPtr> {
                 return Error("unable to reach the engine");
             };
         },
         "unable to reach the engine",
         {}},
        {"container list", [](Rig& t) { t.fake->listError = Error("list refused"); }, "list refused", {}},
        {"log request",
         [](Rig& t) {
             t.fake->containers = {container(kOther, "/frc-a-b"), container(kService, "/frc-c-d")};
             t.fake->logErrors[kOther] = Error("no such container");
             t.fake->logs[kService] = frame(1, "never read\n");
         },
         "no such container",
         {"system/docker-containers.json", "system/docker-info.json", "system/docker-repository.json",
          "system/docker-server-version.json", "system/docker-stats.json"}},
    };
    for (const auto& c : cases) {
        // A Rig of its own for each case, outside the fixture, so one case's failures never reach
        // the next.
        Rig fresh;
        Rig* t = &fresh;
        c.arrange(*t);
        // The cause alone: the run shows it as the collector's failure.
        EXPECT_EQ(t->run(), Outcome::Failed(Error(c.error))) << c.what;
        std::vector<std::string> names;
        for (const auto& [name, _] : t->bundle.Entries()) names.push_back(name);
        EXPECT_EQ(names, c.entries) << c.what;
        // The log request case fails on the first container after the system entries were written,
        // and the error also goes to the diagnostic log.
        if (std::string(c.what) == "log request") {
            EXPECT_NE(t->bundle.Log().find("ERROR\tdocker\tno such container\n"), std::string::npos);
            EXPECT_EQ(t->fake->logOptions.count(kService), 0u);  // later containers get nothing
        }
    }
}

// A log stream that gives one frame and then never ends (until its request's context does).
class StalledBody : public world::BodyReader {
public:
    StalledBody(std::string first, ContextPtr ctx) : first_(std::move(first)), ctx_(std::move(ctx)) {}
    // Hands out the first frame in pieces no larger than the buffer. Once closed it returns 0, the
    // end of the stream. Otherwise it blocks until the request's context ends and returns that
    // context's error.
    Result<size_t> Read(char* buffer, size_t size) override {
        if (!first_.empty()) {
            size_t n = std::min(size, first_.size());
            first_.copy(buffer, n);
            first_.erase(0, n);
            return n;
        }
        if (closed_) return size_t{0};
        ctx_->Wait();
        return Error(ctx_->Err());
    }
    // Marks the stream closed, so a later Read ends at once instead of waiting.
    void Close() override { closed_ = true; }

private:
    std::string first_;
    ContextPtr ctx_;
    bool closed_ = false;
};

TEST_F(DockerCollectorTest, AStalledLogStreamIsCutAtTheContainerBoundAndKeepsWhatArrived) {
    fake->containers = {container(kOther, "/frc-a-b"), container(kService, "/frc-c-d")};
    fake->logBody = [](const std::string& id, const ContextPtr& ctx) -> world::BodyReaderPtr {
        return std::make_unique<StalledBody>(frame(1, id + " said this\n"), ctx);
    };
    DockerOptions options;
    // Each stalled stream must be cut by this bound rather than hang the run; the 20-second check
    // below only guards against a hang.
    options.containerDataTimeout = 300ms;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(options), Outcome::Collected("collected Docker info and logs"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    // The frame that arrived before the stall is kept. With no version label the version is empty,
    // hence the double underscore in the name.
    EXPECT_EQ(bundle.Entry("services/b/b__fedcba987654/.stdout.log"), kOther + " said this\n");
    EXPECT_EQ(bundle.Entry("services/d/d__0123456789ab/.stdout.log"), kService + " said this\n");
}

TEST_F(DockerCollectorTest, SamplingFailuresOfAnyKindOnlyWarn) {
    fake->containers = {container(kOther, "/other"), container(kService, "/frc-c-d")};
    // Each failure kind hits kOther: a thrown exception on request 1, an answer that is not JSON
    // on 2, and an error on 3 to 5. The service container always gets an empty object.
    fake->stats = [](const std::string& id, int n) -> Result<std::string> {
        if (id == kOther && n == 1) throw std::runtime_error("the sampler broke");
        if (id == kOther && n == 2) return std::string("not json");
        if (id == kOther) return Error("gone");
        return std::string("{}");
    };
    EXPECT_EQ(run(), Outcome::Collected("collected Docker info and logs"));
    auto stats = ordered_json::parse(bundle.Entry("system/docker-stats.json"));
    // None of kOther's five requests gave a run, so its list is present but empty, while the
    // service keeps all five.
    EXPECT_EQ(stats[0]["Runs"], ordered_json::array());
    EXPECT_EQ(stats[1]["Runs"].size(), 5u);
    std::string log = bundle.Log();
    for (std::string why : {"the sampler broke", "the statistics answer is not a JSON document", "gone"}) {
        EXPECT_NE(log.find("WARN\tdocker\tError while getting stats for container [" + kOther + "]: " + why + "\n"),
                  std::string::npos)
            << why;
    }
}

TEST_F(DockerCollectorTest, PiecesThatWouldLeaveTheBundleFolderAreRefusedAndLogged) {
    // Used as a path, this runner name label would climb out of the bundle folder.
    fake->containers = {container(kService, "/frc-a-b", {{kRunnerNameLabel, "../../../../tmp/x"}}),
                        container(kOther, "/frc-c-d")};
    fake->logs[kService] = frame(1, "escape\n");
    fake->logs[kOther] = frame(1, "stays\n");
    EXPECT_EQ(run(), Outcome::Collected("collected Docker info and logs"));
    // The escaping content appears under no name at all, while the second container is still
    // written.
    for (const auto& [name, data] : bundle.Entries()) EXPECT_NE(data, "escape\n") << name;
    EXPECT_EQ(bundle.Entry("services/d/d__fedcba987654/.stdout.log"), "stays\n");
    EXPECT_NE(bundle.Log().find("ERROR\tdocker\trefusing container entry"), std::string::npos) << bundle.Log();
}

}  // namespace
}  // namespace gvx::collectors::docker
