// Throughput and memory of the two redactors on large generated answers, against a plain parse
// and re-serialisation of the same text with nlohmann::json.
//
//   redact_bench ratio container-set|deployment <megabytes>
//       prints the seconds of each and the ratio (round trip time / redaction time; >= 0.5 wanted)
//   redact_bench generate container-set|deployment <megabytes> <file>
//   redact_bench load|redact-order|redact-fields <file>
//       reads the file and (except load) redacts it once, for peak-RSS measurements

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "collectors/gvxapi/redact.h"

namespace {

using gvx::collectors::gvxapi::DeploymentRedactorKeepingOrder;
using gvx::collectors::gvxapi::removeSensitiveInformation;

std::string containerSet(std::size_t bytes) {
    std::string out = R"({"container_sets":[{"container_set_id":"allocators","containers":[)";
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        if (i > 0) out += ',';
        fmt::format_to(
            std::back_inserter(out),
            R"({{"container_id":"allocator-{0}","container_set_id":"allocators","inspect":{{"Id":"{0:064x}",)"
            R"("Created":"2024-05-01T10:00:{1:02}.123456789Z","State":{{"Running":true,"Pid":{2},"ExitCode":0}},)"
            R"("Config":{{"Hostname":"host-{0}","Env":["TORVE_ZK_READWRITE=zkuser:secret{0}",)"
            R"("TORVE_RUNNER_ZK_AUTH_JSON=[{{\"scheme\":\"digest\",\"identity\":\"runner:pw{0}\"}}]",)"
            R"("TORVE_RUNNER_ZK_ACL_JSON=[{{\"id\":\"runner:hash{0}\",\"perms\":31,\"scheme\":\"digest\"}}]",)"
            R"("NORVANE_APM_SECRET_TOKEN=token{0}","PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin",)"
            R"("HOME=/root","JAVA_OPTS=-Xms1g -Xmx1g -Dlog4j2.formatMsgNoLookups=true"],)"
            R"("Labels":{{"co.gvx.role":"allocator","co.gvx.zone":"zone-{3}","note":"<b>a & b</b>"}}}},)"
            R"("HostConfig":{{"Memory":{4},"CpuShares":{5},"Binds":["/mnt/data/{0}:/app/data:rw"]}}}},)"
            R"("events":[{{"type":"start","time":1714557600.{1},"load":{6}}},{{"type":"health","ratio":0.{1}5}}]}})",
            i, i % 60, 1000 + i, i % 3, 1073741824 + i, 1024 * (i % 8 + 1), static_cast<double>(i) / 7.0);
    }
    out += "]}]}";
    return out;
}

std::string deployment(std::size_t bytes) {
    std::string out = R"({"id":"0123456789abcdef","name":"logging-and-metrics","healthy":true,"resources":{"ossidex":[)"
                      R"({"ref_id":"main","info":{"plan_info":{"history":[)";
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        if (i > 0) out += ',';
        fmt::format_to(
            std::back_inserter(out),
            R"({{"plan_attempt_id":"attempt-{0}","attempt_start_time":"2024-05-01T10:{1:02}:00.000Z","healthy":{2},)"
            R"("plan":{{"cluster_topology":[{{"zone_count":{3},"size":{{"value":{4},"resource":"memory"}},)"
            R"("node_type":{{"data":true,"master":{2},"ingest":false}},"instance_configuration_id":"data.{0}"}}],)"
            R"("ossidex":{{"version":"8.{3}.{1}","user_settings_json":{{"xpack":{{"security":{{"authc":{{"realms":{{"saml":{{)"
            R"("saml1":{{"order":2,"idp.entity_id":"https://idp.example/{0}","signing_key":"-----BEGIN PRIVATE KEY-----MIIE{0}",)"
            R"("signing_certificate":"-----BEGIN CERTIFICATE-----MIID{0}"}}}}}}}}}}}}}},)"
            R"("transient":{{"strategy":{{"rolling":{{"group_by":"__all__"}}}},"ratio":{5},"small":{6}}}}},)"
            R"("steps":[{{"step_id":"validate","duration_in_millis":{7},"status":"success","info_log":[)"
            R"({{"message":"Step <validate> & done","timestamp":"2024-05-01T10:00:{1:02}Z"}}]}}]}}}})",
            i, i % 60, i % 2 == 0 ? "true" : "false", i % 3 + 1, 4096 * (i % 16 + 1), static_cast<double>(i) / 3.0,
            1e-9 * static_cast<double>(i + 1), 1000 + i);
    }
    out += R"(]}}}]}})";
    return out;
}

std::string generate(std::string_view kind, std::size_t megabytes) {
    std::size_t bytes = megabytes << 20;
    if (kind == "container-set") return containerSet(bytes);
    if (kind == "deployment") return deployment(bytes);
    std::fprintf(stderr, "unknown document kind %.*s\n", static_cast<int>(kind.size()), kind.data());
    std::exit(2);
}

// Sized up front, so that the peak memory of reading is the file's size and nothing more.
std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string doc(std::filesystem::file_size(path), '\0');
    in.read(doc.data(), static_cast<std::streamsize>(doc.size()));
    return doc;
}

template <typename F>
double bestSeconds(int runs, F f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

volatile std::size_t sink;

int ratio(std::string_view kind, std::size_t megabytes) {
    const std::string doc = generate(kind, megabytes);
    const bool fields = kind == "container-set";
    constexpr int kRuns = 3;
    double roundTrip = bestSeconds(kRuns, [&] {
        if (fields) {
            sink = nlohmann::json::parse(doc).dump(2).size();
        } else {
            sink = nlohmann::ordered_json::parse(doc).dump().size();
        }
    });
    double redaction = bestSeconds(kRuns, [&] {
        auto out = fields ? removeSensitiveInformation(doc) : DeploymentRedactorKeepingOrder{}.redact(doc);
        if (!out) {
            std::fprintf(stderr, "redaction failed: %s\n", out.error().what());
            std::exit(1);
        }
        sink = out->size();
    });
    double mb = static_cast<double>(doc.size()) / (1 << 20);
    fmt::print("{} {:.1f} MiB: round trip {:.3f}s ({:.1f} MiB/s), {} {:.3f}s ({:.1f} MiB/s), ratio {:.2f}\n", kind, mb,
               roundTrip, mb / roundTrip, fields ? "removeSensitiveInformation" : "order-keeping redaction", redaction,
               mb / redaction, roundTrip / redaction);
    return 0;
}

int once(std::string_view mode, const char* path) {
    const std::string doc = readFile(path);
    std::size_t outSize = 0;
    if (mode == "redact-order" || mode == "redact-fields") {
        auto out =
            mode == "redact-order" ? DeploymentRedactorKeepingOrder{}.redact(doc) : removeSensitiveInformation(doc);
        if (!out) {
            std::fprintf(stderr, "redaction failed: %s\n", out.error().what());
            return 1;
        }
        outSize = out->size();
    } else if (mode != "load") {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }
    fmt::print("input {} bytes, output {} bytes\n", doc.size(), outSize);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view cmd = argc > 1 ? argv[1] : "";
    if (cmd == "ratio" && argc == 4) return ratio(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (cmd == "generate" && argc == 5) {
        std::string doc = generate(argv[2], std::strtoul(argv[3], nullptr, 10));
        std::ofstream(argv[4], std::ios::binary).write(doc.data(), static_cast<std::streamsize>(doc.size()));
        return 0;
    }
    if (argc == 3) return once(cmd, argv[2]);
    std::fprintf(stderr,
                 "usage: redact_bench ratio KIND MB | generate KIND MB FILE | load|redact-order|redact-fields FILE\n");
    return 2;
}
