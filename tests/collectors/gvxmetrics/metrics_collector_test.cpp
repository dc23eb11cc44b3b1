/*
 * Runs MetricsCollector against the MetricsAPI test server, using the real world, HTTP client and
 * file system. It checks the gzipped export inside the bundle, the requests sent, the log file and
 * the collector's Outcome. The fixture points the config at the server with a listing that
 * contains the wanted deployment, writes logs to diag.log, and gives the collector a temp
 * directory that must be empty after every run. Entries and ExportLines close the shared bundle,
 * so table tests that need several runs build a bundle and log of their own for each case.
 * TotalCounter and decodeOxResp are also tested directly.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "collectors/gvxmetrics/metrics_collector.h"
#include "collectors/gvxmetrics/support/metrics_api.h"
#include "store/tar/tarball.h"
#include "testsupport/bundle_contents.h"
#include "testsupport/outcome_printer.h"
#include "testsupport/temp_dir.h"
#include "world/real/curl_transport.h"
#include "world/real/os_fs.h"
#include "world/real/real_world.h"

namespace gvx::collectors::gvxmetrics {
namespace {

using testing::MetricsAPI;
using testing::Page;

// Only dep-1 has the name logging-and-metrics and an ossidex resource. DiscoveryFailures shows
// that both are needed.
const std::string kListing =
    R"({"deployments":[{"id":"dep-0","name":"other","resources":[]},)"
    R"({"id":"dep-1","name":"logging-and-metrics","resources":[{"kind":"vistrel","ref_id":"v"},{"kind":"ossidex","ref_id":"ref-1"}]}]})";

// Counts non-overlapping occurrences by resuming the search just past each match. For example,
// "aaaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// A window-bits value of 15 + 16 tells zlib to expect a gzip wrapper. Data is inflated in 64 KiB
// chunks while inflate keeps returning Z_OK. The stream must end with Z_STREAM_END, so truncated
// data fails the expectation.
std::string gunzip(const std::string& data) {
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
    std::string out;
    char buf[65536];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    inflateEnd(&zs);
    return out;
}

class MetricsCollectorTest : public ::testing::Test {
protected:
    // The temp directory is created up front because TempEmpty checks it after each run.
    MetricsCollectorTest() {
        std::filesystem::create_directories(dir.Path("tmp"));
        collector->tempDir = dir.Path("tmp");
        cfg.World = world::RealWorld();
        cfg.APIendpoint = api.URL();
        cfg.Auth = {"admin", "s3cret"};
        cfg.HTTPclient = world::NewHTTPClient();
        auto logging = logging::Logging::New(fs, dir.Path("diag.log"));
        if (!logging) throw std::runtime_error(logging.error().message());
        cfg.Logging = *logging;
        ::testing::internal::CaptureStdout();
        auto tarball = store::tar::createNewTar(fs, dir.Path("b.tar.gz"));
        ::testing::internal::GetCapturedStdout();
        if (!tarball) throw std::runtime_error(tarball.error().message());
        tar = *tarball;
        cfg.Store = store::tar::SugaredTarwriter(tar, "diag");
        api.SetListing(kListing);
    }

    std::map<std::string, std::string> Entries() {
        tar->Close();
        return testsupport::BundleEntryMap(testsupport::ReadBundleEntries(dir.Path("b.tar.gz")));
    }
    // The export's lines, or nullopt without an entry.
    std::optional<std::vector<std::string>> ExportLines() {
        auto entries = Entries();
        auto it = entries.find("diag/gvx/gaugelet-data.json.gz");
        if (it == entries.end()) return std::nullopt;
        std::vector<std::string> lines;
        std::istringstream in(gunzip(it->second));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string Log() {
        // Syncing first makes records still buffered by the logger reach diag.log before it is
        // read.
        cfg.Logging->Sync();
        std::ifstream in(dir.Path("diag.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool TempEmpty() { return std::filesystem::is_empty(dir.Path("tmp")); }
    // Lists the requests in the order sent, as "METHOD target".
    std::vector<std::string> Methods() {
        std::vector<std::string> out;
        for (const auto& r : api.Requests()) out.push_back(r.method + " " + r.target);
        return out;
    }

    testsupport::TempDir dir{"gvx-metrics-test"};
    MetricsAPI api;
    world::OsFs fs;
    store::tar::TarballPtr tar;
    config::Config cfg = config::Config::New();
    std::shared_ptr<MetricsCollector> collector = std::make_shared<MetricsCollector>();
};

// The export pairs an action line naming each hit's index with the hit's source, kept verbatim,
// spacing included.
TEST_F(MetricsCollectorTest, ExportsPagesThroughTheProxy) {
    api.SetFirstPage(Page("scroll-1", R"({"value":3,"relation":"eq"})",
                          {{"gaugelet-a", R"({"a": 1})"}, {"gaugelet-b", R"({"b":[1, 2]})"}, {"gaugelet-a", "{}"}}));
    EXPECT_EQ(collector->Run(cfg), Outcome::Collected("collected GVX gaugelet data"));

    auto lines = ExportLines();
    ASSERT_TRUE(lines) << Log();
    const std::vector<std::string> want = {R"({"index":{"_index":"gaugelet-a","_type":"_doc"}})", R"({"a": 1})",
                                           R"({"index":{"_index":"gaugelet-b","_type":"_doc"}})", R"({"b":[1, 2]})",
                                           R"({"index":{"_index":"gaugelet-a","_type":"_doc"}})", "{}"};
    EXPECT_EQ(*lines, want);

    // The listing comes first, then the proxy root, the search that opens a scroll, one scroll
    // call with the returned id, and finally the scroll's deletion.
    const std::string proxy = MetricsAPI::kProxy;
    EXPECT_EQ(Methods(), (std::vector<std::string>{
                             "GET /api/v1/deployments",
                             "GET " + proxy + "/",
                             "POST " + proxy + "/*gaugelet*/_search?scroll=60000ms",
                             "POST " + proxy + "/_search/scroll?scroll=60000ms&scroll_id=scroll-1",
                             "DELETE " + proxy + "/_search/scroll/scroll-1",
                         }));
    const auto requests = api.Requests();
    for (const auto& r : requests) {
        // Every request, the listing included, carries the management header and the same Basic
        // credentials from cfg.Auth.
        EXPECT_EQ(r.managementHeader, "true") << r.target;
        EXPECT_EQ(r.authorization, "Basic YWRtaW46czNjcmV0") << r.target;
    }
    // Request 2 is the search. Its body asks for 5000 hits from the last 72 hours, newest first,
    // leaving out system.process events.
    const auto body = nlohmann::json::parse(requests.at(2).body);
    EXPECT_EQ(body, nlohmann::json::parse(R"({"size":5000,"sort":[{"@timestamp":{"order":"desc"}}],
        "query":{"bool":{"filter":[{"range":{"@timestamp":{"gte":"now-72h"}}},
        {"bool":{"must_not":[{"term":{"event.dataset":{"value":"system.process"}}}]}}]}}})"));

    const std::string log = Log();
    EXPECT_NE(log.find("\tINFO\tmetrics\tTotal hits from ossidex query: 3\n"), std::string::npos) << log;
    // The 172 is 3 action lines of 49 bytes, counting their line feeds, plus sources of 8, 12 and
    // 2 bytes, plus 3 line feeds.
    EXPECT_NE(log.find("\tINFO\tmetrics\tTotal fetched from scroll: 3, Total Bytes: 172 B\n"), std::string::npos)
        << log;
    // The configured password must not appear anywhere in the log.
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_TRUE(TempEmpty());
}

// Each page holds three documents and reports a total of 6. With limit 170, the third document
// would bring the size to 180, so two are kept and the warning shows 120. In the last case, the
// 160-byte second document cannot fit after 60. The third is dropped too, even though 120 would
// fit, and then the second page's first document brings the size to 120.
TEST_F(MetricsCollectorTest, SizeLimitBoundary) {
    // Each document: action line 49 bytes + source 10 bytes + line feed = 60 bytes.
    const std::string src = R"({"v":1234})";
    const std::vector<std::pair<std::string, std::string>> three = {
        {"gaugelet-x", src}, {"gaugelet-x", src}, {"gaugelet-x", src}};
    struct Case {
        const char* name;
        int64_t limit;
        size_t docs;             // in the file
        const char* warning;     // empty: none
        bool bigMiddle = false;  // the first page's second document is 100 bytes longer
    } cases[] = {
        {"exactly at the limit", 6 * 60, 6, ""},
        {"first page fits exactly, second passes", 3 * 60, 3, "maximum size reached: 180, limit 180"},
        {"ten bytes past", 2 * 60 + 50, 2, "maximum size reached: 120, limit 170"},
        {"a later document that would fit is dropped too, the next page goes on", 2 * 60 + 5, 2,
         "maximum size reached: 60, limit 125", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir runDir{"gvx-metrics-case"};
        auto first = three;
        // The source becomes 6 + 96 + 2 = 104 bytes, which is 100 more than the 10-byte source.
        if (c.bigMiddle) first[1].second = R"({"v":")" + std::string(100 - 4, 'x') + R"("})";
        api.SetFirstPage(Page("s", "6", first));
        api.AddScrollPage(Page("s", "6", three));
        // Each case gets its own copy of cfg with its own bundle and log, so the fixture's bundle
        // stays open and the log checks see only this run.
        config::Config caseCfg = cfg;
        auto tarball = store::tar::createNewTar(fs, runDir.Path("b.tar.gz"));
        ASSERT_TRUE(tarball);
        caseCfg.Store = store::tar::SugaredTarwriter(*tarball, "diag");
        auto logging = logging::Logging::New(fs, runDir.Path("diag.log"));
        ASSERT_TRUE(logging);
        caseCfg.Logging = *logging;
        MetricsCollector m;
        m.tempDir = collector->tempDir;
        m.maxSize = c.limit;
        EXPECT_EQ(m.Run(caseCfg), Outcome::Collected("collected GVX gaugelet data"));

        (*tarball)->Close();
        const std::string data = testsupport::BundleEntryMap(
            testsupport::ReadBundleEntries(runDir.Path("b.tar.gz")))["diag/gvx/gaugelet-data.json.gz"];
        const std::string text = gunzip(data);
        // Each kept document adds two line feeds and exactly 60 bytes.
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), 2 * c.docs);
        EXPECT_EQ(text.size(), 60 * c.docs);

        (*logging)->Sync();
        std::ifstream in(runDir.Path("diag.log"));
        const std::string log(std::istreambuf_iterator<char>(in), {});
        // An empty warning means no WARN record may appear at all.
        if (*c.warning) {
            EXPECT_NE(log.find(std::string("\tWARN\tmetrics\t") + c.warning + "\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
        }
        EXPECT_TRUE(TempEmpty());
    }
}

// Each discovery failure must fail the run with the cause as its error and log that cause once.
// The value "blank" in endpoint marks the case that clears APIendpoint.
TEST_F(MetricsCollectorTest, DiscoveryFailures) {
    struct Case {
        const char* name;
        std::string endpoint;
        std::string listing;
        const char* logged;
    } cases[] = {
        {"no deployment", "", R"({"deployments":[{"id":"x","name":"other","resources":[]}]})",
         "could not find logging-and-metrics deployment ID"},
        {"error answer", "", R"({"errors":[{"code":"root.unauthorized"}]})",
         "could not find logging-and-metrics deployment ID"},
        {"no search resource", "",
         R"({"deployments":[{"id":"x","name":"logging-and-metrics","resources":[{"kind":"vistrel","ref_id":"v"}]}]})",
         "could not find ossidex ref_id for logging-and-metrics deployment"},
        {"blank endpoint", "blank", kListing, "API endpoint is blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.SetListing(c.listing);
        config::Config caseCfg = cfg;
        if (c.endpoint == "blank") caseCfg.APIendpoint = "";
        // The console line stays without the cause; the outcome and the log (once) carry it.
        const std::string record = std::string("\tERROR\tmetrics\t") + c.logged + "\n";
        // The fixture's log is shared across cases, so the count taken before the run is compared
        // with the count after.
        const size_t loggedBefore = Count(Log(), record);
        EXPECT_EQ(collector->Run(caseCfg), Outcome::Failed("failed to collect GVX gaugelet data", Error(c.logged)));
        EXPECT_EQ(Count(Log(), record), loggedBefore + 1);
    }
    // No case may get past the listing request.
    for (const auto& r : api.Requests()) EXPECT_EQ(r.target, "/api/v1/deployments") << "nothing beyond the listing";
    EXPECT_FALSE(ExportLines());
}

// With REST disabled the collector is skipped without sending any request.
TEST_F(MetricsCollectorTest, ApiAccessDisabled) {
    cfg.DisableRest = true;
    EXPECT_EQ(collector->Run(cfg), Outcome::Skipped("skipping collection of GVX gaugelet data"));
    EXPECT_TRUE(api.Requests().empty());
}

// Each broken answer, whether the first page, its hit total or a later scroll page, must fail the
// run with its cause and leave no export or temp files.
TEST_F(MetricsCollectorTest, BrokenAnswersFailTheCollectorWithTheirCauseAndLeaveNoFile) {
    struct Case {
        const char* name;
        std::string first;
        std::string scroll;
        const char* cause;  // its beginning
    } cases[] = {
        {"search answer", "{not json", "", ""},
        {"hit total", Page("s", R"("many")", {}), "", "unable to unmarshal \"many\" into a TotalCounter"},
        {"scroll answer", Page("s", "1", {{"gaugelet-a", "{}"}}), "[1,", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.SetFirstPage(c.first);
        if (!c.scroll.empty()) api.AddScrollPage(c.scroll);
        const size_t loggedBefore = Count(Log(), "\tERROR\tmetrics\tError parsing the response body: ");
        const Outcome outcome = collector->Run(cfg);
        EXPECT_EQ(outcome.status, Outcome::Status::Failed);
        EXPECT_EQ(outcome.summary, "") << "shown as the collector's failure with its cause";
        EXPECT_FALSE(outcome.cause.message().empty());
        // rfind at position 0 tests whether the message starts with the expected cause. An empty
        // cause accepts any message.
        EXPECT_EQ(outcome.cause.message().rfind(c.cause, 0), 0u) << outcome.cause.message();
        // Logged once, with the cause.
        EXPECT_EQ(Count(Log(), "\tERROR\tmetrics\tError parsing the response body: " + outcome.cause.message() + "\n"),
                  1u);
        // Exactly one new parse-error record per case, even though the log accumulates across
        // cases.
        EXPECT_EQ(Count(Log(), "\tERROR\tmetrics\tError parsing the response body: "), loggedBefore + 1);
        EXPECT_TRUE(TempEmpty());
    }
    EXPECT_FALSE(ExportLines());
}

// Storing into a closed bundle still gives Collected, with no export and an emptied temp
// directory.
TEST_F(MetricsCollectorTest, ClosedBundleIsLeftAlone) {
    api.SetFirstPage(Page("s", "1", {{"gaugelet-a", "{}"}}));
    tar->Close();
    EXPECT_EQ(collector->Run(cfg), Outcome::Collected("collected GVX gaugelet data"));
    EXPECT_TRUE(TempEmpty());
    EXPECT_FALSE(ExportLines());
}

// A total is either a plain integer or an object with an integer value. A missing value, a string,
// a fraction or an array is rejected, and the message quotes the input text as given.
TEST(TotalCounter, Forms) {
    struct Case {
        const char* json;
        int64_t total;  // -1: error
    } cases[] = {{"10000", 10000},
                 {R"({"value":10000,"relation":"gte"})", 10000},
                 {R"({"relation":"eq"})", -1},
                 {R"("10")", -1},
                 {"1.5", -1},
                 {"[1]", -1}};
    for (const auto& c : cases) {
        TotalCounter t;
        auto st = t.UnmarshalJSON(c.json);
        if (c.total < 0) {
            ASSERT_FALSE(st) << c.json;
            EXPECT_EQ(st.error().message(), std::string("unable to unmarshal ") + c.json + " into a TotalCounter");
        } else {
            ASSERT_TRUE(st) << c.json;
            EXPECT_EQ(t.total, c.total);
        }
    }
}

// Escapes in the scroll id and index are decoded, but each _source is kept as its exact text,
// including spacing and escaped quotes inside strings. A null _type becomes empty, and unknown
// members such as extra are skipped over. Empty or truncated text, trailing text, a wrongly typed
// took, and broken literals are all rejected.
TEST(DecodeOxResp, KeepsSourcesVerbatimAndRejectsBrokenText) {
    const std::string body =
        R"({"_scroll_id":"s\u0031","hits":{"total":2,"hits":[{"_index":"i\"x","_source":{"a": [1, {"b" : "c\"}"}]}},)"
        R"({"_index":"j","_type":null,"_source":"text"}]},"extra":{"x":[true,false,null,-1.5e3]}})";
    auto r = decodeOxResp(body);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->ScrollID, "s1");
    EXPECT_EQ(r->Hits.Total.total, 2);
    ASSERT_EQ(r->Hits.Hits.size(), 2u);
    EXPECT_EQ(r->Hits.Hits[0].Index, "i\"x");
    EXPECT_EQ(r->Hits.Hits[0].Source, R"({"a": [1, {"b" : "c\"}"}]})");
    EXPECT_EQ(r->Hits.Hits[1].Type, "");
    EXPECT_EQ(r->Hits.Hits[1].Source, R"("text")");
    for (const char* bad : {"", "{", R"({"hits":{"hits":[{"_source":{"a":}}]}})", R"({"a":1} x)", R"({"took":"3"})",
                            R"({"a":"unterminated})", R"({"a":tru})"}) {
        EXPECT_FALSE(decodeOxResp(bad)) << bad;
    }
}

}  // namespace
}  // namespace gvx::collectors::gvxmetrics
