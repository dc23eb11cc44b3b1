// Metrics export throughput: a loopback stand-in of the platform API and its search proxy
// serves pages of 5,000 documents of about 1 KiB; the collector exports them up to its size
// limit. Prints the exported (uncompressed) bytes, the export's time and the process's peak
// memory, and writes the same bulk text to a file so the script can time gzip -1 on it.
//
//   metrics_export <pages> <bulk-output-file>

#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "collectors/gvxmetrics/metrics_collector.h"
#include "store/tar/tarball.h"
#include "world/real/curl_transport.h"
#include "world/real/os_fs.h"
#include "world/real/real_world.h"

namespace {

constexpr int kDocsPerPage = 5000;
const char* kProxy = "/api/v1/deployments/dep-1/ossidex/ref-1/proxy";

// About 1 KiB of JSON that compresses like real metrics documents (numbers and names vary).
std::string document(std::mt19937& rng, int n) {
    std::string doc = R"({"@timestamp":"2026-12-16T10:)" + std::to_string(10 + n % 50) +
                      R"(:00.000Z","event":{"dataset":"system.cpu"},)";
    doc += R"("host":{"name":"allocator-)" + std::to_string(rng() % 64) +
           R"("},"metricset":{"name":"cpu","period":10000},"system":{"cpu":{)";
    int field = 0;
    while (doc.size() < 1000) {
        doc += "\"m" + std::to_string(field++) + "\":{\"pct\":" + std::to_string(rng() % 100000 / 1000.0) +
               ",\"norm\":" + std::to_string(rng() % 1000) + "},";
    }
    doc += R"("cores":16}}})";
    return doc;
}

std::string hits(const std::vector<std::string>& docs, std::string& bulk, int64_t& bulkBytes, int64_t limit,
                 bool collect) {
    std::string out;
    for (size_t i = 0; i < docs.size(); ++i) {
        if (i > 0) out += ',';
        out += R"({"_index":"gaugelet-8.14.0-2026.12.16","_type":"_doc","_id":"d)" + std::to_string(i) +
               R"(","_score":null,"_source":)" + docs[i] + R"(,"sort":[1]})";
        if (collect) {
            const std::string action = R"({"index":{"_index":"gaugelet-8.14.0-2026.12.16","_type":"_doc"}})"
                                       "\n";
            const int64_t len = static_cast<int64_t>(action.size() + docs[i].size() + 1);
            if (bulkBytes + len <= limit) {
                bulk += action + docs[i] + "\n";
                bulkBytes += len;
            }
        }
    }
    return out;
}

}  // namespace

int exportRun(int port, int pages, pid_t server);

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <pages> <bulk-output-file>\n", argv[0]);
        return 2;
    }
    const int pages = std::stoi(argv[1]);

    // The stand-in runs in a child process, so the peak memory printed is the export's own.
    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    int ready[2];
    if (pipe(ready) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) {
        close(ready[1]);
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1) return 1;
        close(ready[0]);
        return exportRun(port, pages, child);
    }
    close(ready[0]);

    std::mt19937 rng(42);
    std::vector<std::string> docs;
    for (int i = 0; i < kDocsPerPage; ++i) docs.push_back(document(rng, i));

    // The same page is served every time; the bulk file holds what the export should write.
    std::ofstream bulkOut(argv[2], std::ios::binary | std::ios::trunc);
    int64_t bulkBytes = 0;
    std::string pageHits;
    for (int p = 0; p < pages; ++p) {
        std::string bulk;
        pageHits = hits(docs, bulk, bulkBytes, gvx::collectors::gvxmetrics::kMaxSize, true);
        bulkOut << bulk;
    }
    bulkOut.close();
    std::printf("exported_bytes %lld\n", static_cast<long long>(bulkBytes));
    const std::string page = R"({"_scroll_id":"s1","took":5,"timed_out":false,"hits":{"total":{"value":)" +
                             std::to_string(pages * kDocsPerPage) + R"(,"relation":"eq"},"max_score":null,"hits":[)" +
                             pageHits + "]}}";
    const std::string empty = R"({"_scroll_id":"s1","hits":{"total":0,"hits":[]}})";
    docs.clear();
    docs.shrink_to_fit();

    int served = 0;
    std::mutex mutex;
    auto handle = [&](const httplib::Request& req, httplib::Response& res) {
        const std::string proxy = kProxy;
        if (req.path == "/api/v1/deployments") {
            res.set_content(
                R"({"deployments":[{"id":"dep-1","name":"logging-and-metrics","resources":[{"kind":"ossidex","ref_id":"ref-1"}]}]})",
                "application/json");
        } else if (req.path == proxy + "/") {
            res.set_header("X-Norvane-Product", "Ossidex");
            res.set_content("{}", "application/json");
        } else if (req.path.rfind(proxy + "/_search/scroll", 0) == 0 && req.method == "DELETE") {
            res.set_content("{}", "application/json");
        } else {
            std::lock_guard lock(mutex);
            res.set_content(served++ < pages ? page : empty, "application/json");
        }
    };
    server.Get(".*", handle);
    server.Post(".*", handle);
    server.Delete(".*", handle);
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("page_bytes %zu\n", page.size());
    std::fflush(stdout);
    if (write(ready[1], "x", 1) != 1) return 1;
    thread.join();  // until the parent ends this process
    return 0;
}

int exportRun(int port, int pages, pid_t server) {
    (void)pages;

    char tmpl[] = "/tmp/metrics-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    gvx::world::OsFs fs;
    auto cfg = gvx::config::Config::New();
    cfg.World = gvx::world::RealWorld();
    cfg.APIendpoint = "http://127.0.0.1:" + std::to_string(port);
    cfg.Auth = {"admin", "secret"};
    cfg.HTTPclient = gvx::world::NewHTTPClient();
    auto tarball = gvx::store::tar::createNewTar(fs, dir + "/bundle.tar.gz");
    if (!tarball) return 1;
    cfg.Store = gvx::store::tar::SugaredTarwriter(*tarball, "diag");

    gvx::collectors::gvxmetrics::MetricsCollector collector;
    collector.tempDir = dir;
    const auto start = std::chrono::steady_clock::now();
    const gvx::collectors::Outcome outcome = collector.Run(cfg);
    const std::string line = outcome.summary.empty() ? outcome.cause.message() : outcome.summary;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (*tarball)->Close();

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::remove((dir + "/bundle.tar.gz").c_str());
    std::remove(dir.c_str());

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("result %s\nexport_seconds %.3f\npeak_rss_kib %ld\n", line.c_str(), seconds, usage.ru_maxrss);
    return 0;
}
