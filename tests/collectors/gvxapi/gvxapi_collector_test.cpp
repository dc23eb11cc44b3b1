/*
 * Runs the gvx-api collector against a FakePlatform and checks what it sends and what it stores.
 * Each test builds a Harness, which wires a config to the platform object, to a new tar bundle and
 * to a diagnostic log in a temporary directory. The test then seeds answers by path, calls Run,
 * and reads the recorded requests, the bundle entries and the log. The answer at /api/v1/platform
 * gives the version that decides which table rows are requested. The deployments listing leads to
 * one plain fetch per deployment and, for chosen ones, a detailed fetch and a diagnostics capture.
 * Bundle closes the tar, so it must come after Run.
 */
#include "collectors/gvxapi/gvxapi_collector.h"
#include "testsupport/outcome_printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "collectors/gvxapi/fake_platform.h"
#include "config/deployment_filter.h"
#include "store/tar/tarball.h"
#include "testsupport/bundle_contents.h"
#include "testsupport/temp_dir.h"
#include "world/real/os_fs.h"

namespace gvx::collectors::gvxapi {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;

// Expected URLs are this base followed by a row's path, so it must match the endpoint that Harness
// puts into the config.
constexpr const char* kEndpoint = "https://coordinator:12443";
// Appended to both cluster listing rows (15 and 16), so those two expected URLs differ only in the
// cluster kind.
constexpr const char* kClusterQuery =
    "?from=0&size=100&show_security=false&show_metadata=false&show_plans=false&show_plan_defaults=false"
    "&convert_legacy_plans=false&enrich_with_template=false&show_system_alerts=3&show_hidden=false"
    "&show_settings=false";

// The table rows as the coordinator sees them, numbered from 1.
const std::vector<std::pair<std::string, std::string>>& rows() {
    // Each pair is the entry name under diag/gvx/ and the path, with its query, as requested.
    // PlatformVersionSelectsTheRows names rows by their position from 1, so inserting or moving a
    // row shifts every case there.
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"license.json", "/api/v1/platform/license"},
        {"allocators.json", "/api/v1/platform/infrastructure/allocators"},
        {"blueprinter_roles.json", "/api/v1/platform/infrastructure/blueprinter/roles"},
        {"constructors.json", "/api/v1/platform/infrastructure/constructors"},
        {"proxies.json", "/api/v1/platform/infrastructure/proxies"},
        {"runners.json", "/api/v1/platform/infrastructure/runners"},
        {"instances.json", "/api/v1/platform/configuration/instances?show_deleted=false"},
        {"templates.json", "/api/v1/deployments/templates?region=gvx-region"},
        {"store.json", "/api/v1/platform/configuration/store"},
        {"realms.json", "/api/v1/platform/configuration/realms"},
        {"repositories.json", "/api/v1/platform/configuration/snapshots/repositories"},
        {"stack-versions.json", "/api/v1/stack/versions"},
        {"users.json", "/api/v1/users"},
        {"deployments.json", "/api/v1/deployments"},
        {"ox_clusters.json", std::string("/api/v1/clusters/ossidex") + kClusterQuery},
        {"vistrel_clusters.json", std::string("/api/v1/clusters/vistrel") + kClusterQuery},
        {"container_sets/allocators.json",
         "/api/v1/platform/infrastructure/container-sets/allocators?include=containers,events,inspect"},
        {"container_sets/proxies.json",
         "/api/v1/platform/infrastructure/container-sets/proxies?include=containers,events,inspect"},
        {"container_sets/zookeeper-servers.json",
         "/api/v1/platform/infrastructure/container-sets/zookeeper-servers?include=containers,events,inspect"},
    };
    return table;
}

// Builds the JSON answer of /api/v1/deployments: one entry per id, with name "n-" plus the id and
// a single ossidex resource whose ref_id is "main". An empty list gives an empty deployments
// array.
std::string deploymentsListing(const std::vector<std::string>& ids) {
    nlohmann::json listing = {{"deployments", nlohmann::json::array()}};
    for (const auto& id : ids) {
        listing["deployments"].push_back(
            {{"id", id}, {"name", "n-" + id}, {"resources", {{{"kind", "ossidex"}, {"ref_id", "main"}}}}});
    }
    return listing.dump();
}

// A fresh bundle, diagnostic log and coordinator for one run of the collector.
struct Harness {
    // Any failure in construction throws, which fails the test before it starts. Whatever
    // createNewTar prints is captured and dropped. The HTTP client is built on the shared platform
    // object, so every request the collector makes is recorded in platform->Sent().
    Harness() {
        cfg.APIendpoint = kEndpoint;
        cfg.Auth = {"admin", "pw"};
        cfg.HTTPclient = std::make_shared<world::HttpClient>(platform);
        cfg.DeploymentFilter = config::DefaultDeploymentFilter();
        ::testing::internal::CaptureStdout();
        auto tarball = store::tar::createNewTar(fs, dir.Path("b.tar.gz"));
        ::testing::internal::GetCapturedStdout();
        if (!tarball) throw std::runtime_error(tarball.error().message());
        tar = *tarball;
        // Entries are written under the "diag" prefix, which is why every expected name starts
        // with diag/.
        cfg.Store = store::tar::SugaredTarwriter(tar, "diag");
        auto logging = logging::Logging::New(fs, dir.Path("diag.log"));
        if (!logging) throw std::runtime_error(logging.error().message());
        cfg.Logging = *logging;
    }

    // An empty version stores a platform answer with no "version" member; otherwise "2.4.0"
    // becomes {"version":"2.4.0"}.
    void SetVersion(const std::string& version) {
        platform->documents["/api/v1/platform"] =
            version.empty() ? R"({"name":"gvx"})" : R"({"version":")" + version + "\"}";
    }

    // Builds a new collector for each call; the stall tests pass 100ms so that time-outs fire
    // quickly.
    Outcome Run(Duration timeout = 10s) { return GvxApiCollector(timeout).Run(cfg); }

    // Closes the tar writer so the archive is complete before it is read back; nothing can be
    // added afterwards, so call it once, after Run.
    std::map<std::string, std::string> Bundle() {
        tar->Close();
        return testsupport::BundleEntryMap(testsupport::ReadBundleEntries(dir.Path("b.tar.gz")));
    }

    // Syncs first so that lines the logger still buffers reach the file before it is read.
    std::string Log() {
        cfg.Logging->Sync();
        std::ifstream in(dir.Path("diag.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared first so it is destroyed last, after the tar and the log that live inside it.
    testsupport::TempDir dir{"gvx-api-collector-test"};
    world::OsFs fs;
    store::tar::TarballPtr tar;
    // Shared with the HTTP client in cfg, so seeded documents and recorded requests are seen from
    // both sides.
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    config::Config cfg = config::Config::New();
};

// For each version the collector must request the probe plus exactly the listed rows, each once.
// Every request is a GET with user admin, password pw and the Redactsecrets header set to "true".
// For example, 2.3.5 still requests the cluster lists (rows 15 and 16), while 2.4.0 requests users
// and deployments (rows 13 and 14) in their place.
TEST(GvxApiCollector, PlatformVersionSelectsTheRows) {
    struct Case {
        const char* version;
        std::set<int> rows;
    } cases[] = {
        {"2.1.0", {1, 2, 6, 7, 8, 11, 12, 15, 16, 17, 18, 19}},
        {"2.3.5", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19}},
        {"2.4.0", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 19}},
        {"4.0.0-SNAPSHOT", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 19}},
        // No version at all: only the unconstrained rows.
        {"", {11, 17, 18, 19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // A new harness per case keeps the requests and bundle of one version apart from the next.
        Harness fixture;
        fixture.SetVersion(c.version);
        EXPECT_EQ(fixture.Run(), Outcome::Collected("collected API information for GVX and Ossidex"));

        std::set<std::string> wantURLs = {std::string(kEndpoint) + "/api/v1/platform"};
        // The probe answer itself is stored as platform.json in every case.
        std::set<std::string> wantEntries = {"diag/gvx/platform.json"};
        for (int row : c.rows) {
            // Rows are numbered from 1: row 11 is rows()[10], which is repositories.json at
            // /api/v1/platform/configuration/snapshots/repositories.
            wantURLs.insert(kEndpoint + rows()[row - 1].second);
            wantEntries.insert("diag/gvx/" + rows()[row - 1].first);
        }
        std::set<std::string> sentURLs;
        for (const auto& request : fixture.platform->Sent()) {
            sentURLs.insert(request.url);
            EXPECT_EQ(request.method, "GET");
            ASSERT_TRUE(request.auth);
            EXPECT_EQ(request.auth->user, "admin");
            EXPECT_EQ(request.auth->password, "pw");
            EXPECT_EQ(request.Header("Redactsecrets"), "true");
        }
        EXPECT_EQ(sentURLs, wantURLs);
        // The set comparison alone would pass if a URL were sent twice; equal sizes rule that out.
        EXPECT_EQ(fixture.platform->Sent().size(), wantURLs.size());

        // Error answers (every row here but the probe gets a 404) are stored like good ones.
        std::set<std::string> entries;
        for (const auto& [name, data] : fixture.Bundle()) entries.insert(name);
        EXPECT_EQ(entries, wantEntries);
    }
}

// Every answer that carries credentials holds sentinel secrets, each in a place where the
// platform puts one: access and secret keys of the snapshot repositories (a string, an object,
// a list), the six credential variables in both "env" (container config) and "Env" (Docker
// inspect) lists of every container-set answer, and signing keys and certificates of the
// deployment documents, plain and detailed. No entry of the bundle may hold any sentinel; the
// list of what counts as a credential is written out here, not taken from the redactor.
TEST(GvxApiCollector, CredentialsAreRedactedBeforeTheyAreStored) {
    Harness h;
    h.SetVersion("2.13.0");
    // The keys appear as a string, an object, a list and inside a list of objects; each value must
    // be replaced whole by REDACTED, whatever its type.
    h.platform->documents["/api/v1/platform/configuration/snapshots/repositories"] =
        R"({"repositories":[{"id":"r1","settings":{"bucket":"b","access_key":"AKIA-sentinel-1","secret_key":{"k":"sentinel-2"}}},)"
        R"({"id":"r2","settings":{"access_key":["sentinel-3"],"nested":[{"secret_key":"sentinel-4"}]}}]})";
    // The same list goes into both the lower-case "env" of the container config and the "Env" of
    // the inspect data, so both member names are exercised with every credential variable.
    const std::string envList =
        R"(["TORVE_ALLOCATORS_SHARED_ZK=zkuser:sentinel-5","TORVE_ALLOCATORS_SHARED_ZK_ENCODED=zkenc:sentinel-6",)"
        R"("TORVE_ZK_READWRITE=zkuser:sentinel-7",)"
        R"("TORVE_RUNNER_ZK_AUTH_JSON=[{\"scheme\":\"digest\",\"identity\":\"runner:sentinel-8\"}]",)"
        R"("TORVE_RUNNER_ZK_ACL_JSON=[{\"scheme\":\"digest\",\"id\":\"acl:sentinel-9\",\"perms\":31}]",)"
        R"("NORVANE_APM_SECRET_TOKEN=sentinel-10","PATH=/bin"])";
    for (const char* set : {"allocators", "proxies", "zookeeper-servers"}) {
        h.platform->documents[std::string("/api/v1/platform/infrastructure/container-sets/") + set] =
            R"({"container_sets":[{"containers":[{"config":{"env":)" + envList +
            R"(},"instances":[{"inspect":{"Config":{"Env":)" + envList + R"(}}}]}]}]})";
    }
    // One deployment, d1, so that both its plain and its detailed documents pass through the
    // deployment redactor.
    h.platform->documents["/api/v1/deployments"] = deploymentsListing({"d1"});
    // Unhealthy, so the detailed document is fetched (and redacted) too.
    h.platform->documents["/api/v1/deployments/d1"] =
        R"({"id":"d1","healthy":false,"resources":{"ossidex":[{"ref_id":"main",)"
        R"("info":{"settings":{"signing_key":"sentinel-11","n":1.0,)"
        R"("saml":{"signing_certificate":{"pem":"sentinel-12","chain":["sentinel-13"]}}}}}]}})";

    EXPECT_EQ(h.Run(), Outcome::Collected("collected API information for GVX and Ossidex"));
    auto bundle = h.Bundle();
    for (const std::string name :
         {"diag/gvx/repositories.json", "diag/gvx/container_sets/allocators.json",
          "diag/gvx/container_sets/proxies.json", "diag/gvx/container_sets/zookeeper-servers.json",
          "diag/gvx/deployments/d1/deployment.json", "diag/gvx/deployments/d1/deployment-detailed.json"}) {
        // Checked so that the sentinel search below cannot pass merely because an entry was never
        // written.
        EXPECT_TRUE(bundle.count(name)) << name << " missing, so its sentinels were never looked for";
    }
    // A plain substring search across all entries, so a sentinel surviving anywhere fails the
    // test, even one inside an escaped JSON list variable.
    for (const auto& [name, data] : bundle) EXPECT_EQ(data.find("sentinel"), std::string::npos) << name << ": " << data;

    // What is not a credential survives, and the redacted values say so.
    for (const char* set : {"allocators", "proxies", "zookeeper-servers"}) {
        // Each kept string shows the rule that was applied. ZooKeeper ACL values keep the user up
        // to the first colon, the token keeps its name, list identities keep their prefix, and
        // PATH is left alone.
        const std::string& env = bundle[std::string("diag/gvx/container_sets/") + set + ".json"];
        for (const char* kept : {R"("NORVANE_APM_SECRET_TOKEN=REDACTED")", R"("TORVE_ZK_READWRITE=zkuser:REDACTED")",
                                 R"("TORVE_ALLOCATORS_SHARED_ZK_ENCODED=zkenc:REDACTED")", R"(runner:REDACTED)",
                                 R"(acl:REDACTED)", R"("PATH=/bin")"}) {
            EXPECT_NE(env.find(kept), std::string::npos) << set << " lacks " << kept << ": " << env;
        }
    }
    const std::string& repositories = bundle["diag/gvx/repositories.json"];
    // The repository answer is written indented, with ": " between name and value, so these
    // searches look for that spacing.
    EXPECT_NE(repositories.find(R"("access_key": "REDACTED")"), std::string::npos) << repositories;
    EXPECT_NE(repositories.find(R"("secret_key": "REDACTED")"), std::string::npos) << repositories;
    EXPECT_NE(repositories.find(R"("bucket": "b")"), std::string::npos) << repositories;
    // The deployment document keeps its member order and compact form.
    EXPECT_EQ(bundle["diag/gvx/deployments/d1/deployment.json"],
              R"({"id":"d1","healthy":false,"resources":{"ossidex":[{"ref_id":"main",)"
              R"("info":{"settings":{"signing_key":"<REDACTED>","n":1,)"
              R"("saml":{"signing_certificate":{"pem":"<REDACTED>","chain":["<REDACTED>"]}}}}}]}})");
}

// Every deployment in the listing gets exactly one plain GET. The filter picks which deployments
// also get a detailed GET and, on 2.13.0 but not on 2.12.9, a POST that captures Ossidex
// diagnostics. With the default filter, b (healthy false) and c (no healthy member) are detailed
// and a (healthy) is not.
TEST(GvxApiCollector, EveryDeploymentIsFetchedAndChosenOnesInDetail) {
    struct Case {
        const char* version;
        const char* filter;  // "unhealthy" keeps the default filter
        std::set<std::string> detailed;
        std::set<std::string> captures;  // request paths of the POSTs
    } cases[] = {
        {"2.13.0",
         "unhealthy",
         {"b", "c"},
         {"/api/v1/deployments/b/ossidex/ref-b/diagnostics/_capture",
          // no Ossidex resource: an empty reference id
          "/api/v1/deployments/c/ossidex/diagnostics/_capture"}},
        {"2.13.0", "b", {"b"}, {"/api/v1/deployments/b/ossidex/ref-b/diagnostics/_capture"}},
        {"2.12.9", "a,b", {"a", "b"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.filter);
        Harness f;
        f.SetVersion(c.version);
        // "unhealthy" marks the default filter; any other value is parsed as the command-line
        // filter, here a comma-separated list of ids.
        if (std::string(c.filter) != "unhealthy") {
            auto filter = config::DeploymentFilterFromArgument(f.fs, c.filter);
            ASSERT_TRUE(filter);
            f.cfg.DeploymentFilter = *filter;
        }
        f.platform->documents["/api/v1/deployments"] = deploymentsListing({"a", "b", "c"});
        f.platform->documents["/api/v1/deployments/a"] =
            R"({"id":"a","healthy":true,"resources":{"ossidex":[{"ref_id":"ref-a"}]}})";
        // b has two ossidex resources; the capture path uses the first, ref-b, and never "second".
        f.platform->documents["/api/v1/deployments/b"] =
            R"({"id":"b","healthy":false,"resources":{"ossidex":[{"ref_id":"ref-b"},{"ref_id":"second"}]}})";
        // No "healthy" member counts as unhealthy.
        f.platform->documents["/api/v1/deployments/c"] = R"({"id":"c","resources":{}})";
        EXPECT_EQ(f.Run(), Outcome::Collected("collected API information for GVX and Ossidex"));

        std::map<std::string, int> deploymentGets;
        std::set<std::string> posts;
        for (const auto& request : f.platform->Sent()) {
            const std::string path = testing::RequestPath(request.url);
            if (request.method == "POST") {
                posts.insert(path);
                // Captures are sent with an empty body.
                EXPECT_TRUE(request.body.empty());
            } else if (path.rfind("/api/v1/deployments/", 0) == 0 && path != "/api/v1/deployments/templates") {
                // Keyed by the full URL, so the plain and detailed fetches of one deployment,
                // which differ only in their query, are counted apart.
                ++deploymentGets[request.url];
            }
        }
        EXPECT_EQ(posts, c.captures);

        std::set<std::string> wantDetailed;
        for (const std::string id : {"a", "b", "c"}) {
            const std::string base = std::string(kEndpoint) + "/api/v1/deployments/" + id;
            // Plain query: plans and settings, but no plan logs, no history, alerts 0 and no
            // template enrichment.
            EXPECT_EQ(
                deploymentGets[base + "?show_security=false&show_metadata=false&show_plans=true&show_plan_logs=false"
                                      "&show_plan_history=false&show_plan_defaults=false&convert_legacy_plans=false"
                                      "&show_system_alerts=0&show_settings=true&enrich_with_template=false"],
                1)
                << id;
            // Detailed query: adds plan logs and history, alerts 3 and template enrichment.
            EXPECT_EQ(
                deploymentGets[base + "?show_security=false&show_metadata=false&show_plans=true&show_plan_logs=true"
                                      "&show_plan_history=true&show_plan_defaults=false&convert_legacy_plans=false"
                                      "&show_system_alerts=3&show_settings=true&enrich_with_template=true"],
                c.detailed.count(id) ? 1 : 0)
                << id;
        }

        std::set<std::string> entries;
        for (const auto& [name, data] : f.Bundle()) {
            if (name.rfind("diag/gvx/deployments/", 0) == 0) entries.insert(name);
        }
        std::set<std::string> wantEntries = {"diag/gvx/deployments/a/deployment.json",
                                             "diag/gvx/deployments/b/deployment.json",
                                             "diag/gvx/deployments/c/deployment.json"};
        for (const auto& id : c.detailed)
            wantEntries.insert("diag/gvx/deployments/" + id + "/deployment-detailed.json");
        // A diagnostics.zip is expected for each detailed deployment only when captures were sent.
        // In the first case that is b and c; the 2.12.9 case expects none.
        if (!c.captures.empty()) {
            for (const auto& id : c.detailed)
                wantEntries.insert("diag/gvx/deployments/" + id + "/ossidex/diagnostics.zip");
        }
        EXPECT_EQ(entries, wantEntries);
    }
}

// Listing ids that would change the request path or the bundle folder ("../x", "a/b", "..", "" and
// one holding a backslash) are skipped and logged without any request. "?q" is kept but
// percent-escaped in the URL. Deployment z is fetched, but its document names itself "../z", so it
// is skipped after the plain fetch and leaves only its deployment.json.
TEST(GvxApiCollector, HostileDeploymentIdsChangeNeitherTheResourceNorTheFolder) {
    Harness h;
    h.SetVersion("2.13.0");
    h.platform->documents["/api/v1/deployments"] = deploymentsListing({"../x", "a/b", "?q", "..", "", "a\\b", "z"});
    // Only the listing's ids are escaped; what a document says about itself is checked again.
    h.platform->documents["/api/v1/deployments/%3Fq"] =
        R"({"id":"?q","healthy":false,"resources":{"ossidex":[{"ref_id":"../../platform"}]}})";
    h.platform->documents["/api/v1/deployments/z"] = R"({"id":"../z","healthy":false})";
    EXPECT_EQ(h.Run(), Outcome::Collected("collected API information for GVX and Ossidex"));

    std::multiset<std::string> deploymentRequests;
    for (const auto& request : h.platform->Sent()) {
        const std::string path = testing::RequestPath(request.url);
        if (path.rfind("/api/v1/deployments/", 0) == 0 && path != "/api/v1/deployments/templates") {
            deploymentRequests.insert(request.method + " " + path);
        }
    }
    // ?q is unhealthy, so it gets two GETs (plain and detailed) and a capture whose ref id
    // "../../platform" is escaped into a single path segment.
    EXPECT_EQ(deploymentRequests, (std::multiset<std::string>{
                                      "GET /api/v1/deployments/%3Fq",
                                      "GET /api/v1/deployments/%3Fq",
                                      "POST /api/v1/deployments/%3Fq/ossidex/..%2F..%2Fplatform/diagnostics/_capture",
                                      "GET /api/v1/deployments/z",
                                  }));

    std::set<std::string> entries;
    for (const auto& [name, data] : h.Bundle()) {
        // Every entry must stay under diag/gvx/; the folder for ?q keeps the unescaped id.
        EXPECT_EQ(name.rfind("diag/gvx/", 0), 0u) << name;
        if (name.rfind("diag/gvx/deployments/", 0) == 0) entries.insert(name);
    }
    EXPECT_EQ(entries, (std::set<std::string>{
                           "diag/gvx/deployments/?q/deployment.json",
                           "diag/gvx/deployments/?q/deployment-detailed.json",
                           "diag/gvx/deployments/?q/ossidex/diagnostics.zip",
                           "diag/gvx/deployments/z/deployment.json",
                       }));
    const std::string log = h.Log();
    // The log quotes ids as JSON strings, so the id a\b appears with its backslash doubled.
    for (const char* refused : {R"("../x")", R"("a/b")", R"("..")", R"("")", R"("a\\b")", R"("../z")"}) {
        EXPECT_NE(log.find(std::string("skipping deployment ") + refused), std::string::npos) << refused << "\n" << log;
    }
}

// Every path except the version probe stalls. The 2.4.0 run must still finish, store nothing but
// platform.json and log each time-out.
TEST(GvxApiCollector, StalledAnswersDoNotHoldTheCollectorBeyondTheTaskTimeOuts) {
    Harness h;
    h.SetVersion("2.4.0");
    h.platform->stallAllBut = "/api/v1/platform";
    // Time-outs are reported by the step's supervisor only when it gets there first.
    h.platform->lingerAfterCancel = 200ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(h.Run(100ms), Outcome::Collected("collected API information for GVX and Ossidex"));
    // 17 rows on 5 slots: four rounds of 300 ms; the bound only proves it does not hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    // 18 requests: the probe plus the 17 rows that 2.4.0 selects. The stalled deployments listing
    // yields no requests for single deployments.
    EXPECT_EQ(h.platform->Sent().size(), 18u);
    std::set<std::string> entries;
    for (const auto& [name, data] : h.Bundle()) entries.insert(name);
    EXPECT_EQ(entries, std::set<std::string>{"diag/gvx/platform.json"});
    const std::string log = h.Log();
    // Log lines are tab-separated: level, collector name, then message.
    EXPECT_NE(log.find("\tERROR\tgvx-api\tlicense.json, canceled by 100ms timeout (took: "), std::string::npos) << log;
}

TEST(GvxApiCollector, FollowUpsOfATimedOutListingAreNotStartedAndNothingRunsAfterwards) {
    Harness h;
    h.SetVersion("2.4.0");
    std::vector<std::string> ids;
    // Twelve deployment documents stall while the listing itself answers at once.
    for (int i = 0; i < 12; ++i) {
        ids.push_back("d" + std::to_string(i));
        h.platform->stalled.insert("/api/v1/deployments/d" + std::to_string(i));
    }
    h.platform->documents["/api/v1/deployments"] = deploymentsListing(ids);
    EXPECT_EQ(h.Run(100ms), Outcome::Collected("collected API information for GVX and Ossidex"));
    const size_t sentWhenDone = h.platform->Sent().size();

    // The listing holds one slot and its children the other four until they time out, so the
    // listing times out long before all twelve could start; those left over never do.
    int deploymentRequests = 0;
    for (const auto& path : h.platform->SentPaths()) deploymentRequests += path.rfind("/api/v1/deployments/d", 0) == 0;
    EXPECT_LT(deploymentRequests, 12);
    // Waiting 300ms after Run returns shows that no leftover request is started later.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(h.platform->Sent().size(), sentWhenDone);
    auto bundle = h.Bundle();
    // The listing itself is stored; none of the stalled deployments leaves an entry.
    EXPECT_EQ(bundle.count("diag/gvx/deployments.json"), 1u);
    for (const auto& [name, data] : bundle) EXPECT_EQ(name.find("/deployments/d"), std::string::npos) << name;
}

// Without a version answer nothing else is requested and nothing is stored. The probe's time-out
// becomes the collector's failure, carrying the deadline message.
TEST(GvxApiCollector, AFailingVersionProbeFailsTheCollector) {
    Harness h;
    h.platform->stalled.insert("/api/v1/platform");
    EXPECT_EQ(h.Run(100ms), Outcome::Failed(Error("context deadline exceeded")));
    EXPECT_EQ(h.platform->Sent().size(), 1u);
    EXPECT_TRUE(h.Bundle().empty());
}

// With DisableRest set, Run returns Skipped before any request. The name checked here is the same
// one that appears in the log lines of the stall test.
TEST(GvxApiCollector, DisabledApiSendsNothing) {
    Harness h;
    h.cfg.DisableRest = true;
    GvxApiCollector collector;
    EXPECT_EQ(collector.Name(), "gvx-api");
    EXPECT_EQ(collector.Run(h.cfg), Outcome::Skipped("skipping collection of API information for GVX and Ossidex"));
    EXPECT_TRUE(h.platform->Sent().empty());
    EXPECT_TRUE(h.Bundle().empty());
}

}  // namespace
}  // namespace gvx::collectors::gvxapi
