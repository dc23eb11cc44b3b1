/*
 * Exports recent gaugelet documents from the platform's logging-and-metrics ossidex into one gzip
 * file in the bundle. Run wraps the HTTP transport so every request carries the management header
 * and stores it in tp, with the logger in log; both are used by the later steps, so Run must come
 * first. ScrollRunner looks up the deployment id and ossidex ref_id through the API, builds the
 * proxy address and client, and doScroll pages through a scroll search. It writes each hit as a
 * bulk-format pair of lines into a temporary file, which is then added to the bundle.
 */
#include "collectors/gvxmetrics/metrics_collector.h"

#include <fcntl.h>

#include <cstdlib>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/path.h"
#include "base/text.h"
#include "collectors/path_segment.h"
#include "ossidex/oxtransport/url.h"
#include "runtime/cleanup.h"

namespace gvx::collectors::gvxmetrics {

namespace {

// Asks for up to 5000 hits per page, newest first, from the last 72 hours, leaving out the
// system.process dataset.
constexpr std::string_view kSearchBody = R"({
  "size": 5000,
  "sort": [{"@timestamp": {"order": "desc"}}],
  "query": {
    "bool": {
      "filter": [
        {"range": {"@timestamp": {"gte": "now-72h"}}},
        {"bool": {"must_not": [{"term": {"event.dataset": {"value": "system.process"}}}]}}
      ]
    }
  }
})";

// Sent with the search and every scroll call, so the server keeps the scroll open for one minute
// between pages.
constexpr auto kKeepAlive = std::chrono::minutes(1);

// Discovery and client set-up failures: the cause is in the log, the console says this.
Outcome failedToCollect(Error cause) {
    return Outcome::Failed("failed to collect GVX gaugelet data", std::move(cause));
}

// A member's value as text: strings as they are, other values in JSON form, absent as "".
std::string asString(const nlohmann::json& obj, const char* member) {
    // Example: {"n": 5} gives "5" for n, and {"n": null} gives "".
    auto it = obj.find(member);
    if (it == obj.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

// The first element of list `listName` in `doc` whose member `key` is the string `value`.
const nlohmann::json* firstWhere(const nlohmann::json& doc, const char* listName, const char* key,
                                 std::string_view value) {
    if (!doc.is_object()) return nullptr;
    auto list = doc.find(listName);
    if (list == doc.end() || !list->is_array()) return nullptr;
    for (const auto& el : *list) {
        if (!el.is_object()) continue;
        auto k = el.find(key);
        // Only a string member can match; the pointer refers into doc and lives only as long as
        // doc does.
        if (k != el.end() && k->is_string() && k->get_ref<const std::string&>() == value) return &el;
    }
    return nullptr;
}

// Index and type go inside a JSON string; names never need escaping, but a quote or control
// character must not break the line.
void appendJSONText(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string hostTempDir() {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return env != nullptr && *env != '\0' ? env : "/tmp";
}

// Removes the export's temporary file on every way out; an interrupted run removes it too.
struct TempFile {
    TempFile(config::Config& c, std::string p, world::FilePtr f, runtime::Cleanups::Id id)
        : cfg(c), path(std::move(p)), file(std::move(f)), onInterrupt(id) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    config::Config& cfg;
    std::string path;
    world::FilePtr file;
    runtime::ScopedCleanup onInterrupt;
    ~TempFile() {
        onInterrupt.Release();
        if (file) (void)file->Close();
        (void)cfg.Remove(path);
    }
};

Result<std::unique_ptr<TempFile>> createTemp(config::Config& cfg, const std::string& dir) {
    std::random_device rd;
    std::mt19937_64 rng(rd());
    Error last;
    // O_EXCL makes a name collision fail; only such an "already exists" error leads to another of
    // up to 100 random names. Any other error stops at once and is returned, as is the last
    // collision after 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = JoinPath({dir, "scrollData" + std::to_string(rng() % 10000000000ULL)});
        world::FilePtr file;
        auto made = runtime::Cleanups::Process().Make(
            [&]() -> Status {
                auto f = cfg.OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
                if (!f) return f.error();
                file = *f;
                return Ok();
            },
            [host = cfg.World, path] {
                if (host) (void)host->Remove(path);
            });
        if (made) return std::make_unique<TempFile>(cfg, path, file, *made);
        last = made.error();
        if (!last.IsExist()) break;
    }
    return last;
}

}  // namespace

Result<world::HttpResponse> CustomRoundTripper::RoundTrip(const world::HttpRequest& request) {
    // The header goes on a copy, so the caller's request stays unchanged.
    world::HttpRequest copy = request;
    copy.SetHeader("X-Management-Request", "true");
    return next_->RoundTrip(copy);
}

Status writeToFile(GzipFileWriter& out, const OxResp& resp, ExportStats& stats) {
    std::string collected;
    for (const auto& hit : resp.Hits.Hits) {
        const size_t mark = collected.size();
        collected += R"({"index":{"_index":")";
        appendJSONText(collected, hit.Index);
        collected += R"(","_type":")";
        appendJSONText(collected, hit.Type);
        collected += "\"}}\n";
        const int64_t actionLen = static_cast<int64_t>(collected.size() - mark);
        const int64_t newTotal = stats.totalBytes + actionLen + static_cast<int64_t>(hit.Source.size()) + 1;
        if (newTotal > stats.maxSize) {
            // Cuts off the action line of the hit that does not fit, keeping the earlier hits of
            // this page.
            collected.resize(mark);
            if (auto st = out.Write(collected); !st) return st;
            return Errorf("maximum size reached: {}, limit {}", stats.totalBytes, stats.maxSize);
        }
        ++stats.count;
        stats.totalBytes = newTotal;
        collected += hit.Source;
        collected += '\n';
    }
    return out.Write(collected);
}

Outcome MetricsCollector::Run(config::Config cfg) {
    if (cfg.DisableRest) return Outcome::Skipped("skipping collection of GVX gaugelet data");
    // The logger and the wrapped transport are fields used by discoverMetricsDeployment,
    // ScrollRunner and doScroll.
    log = cfg.NewLogger("metrics");
    std::shared_ptr<world::RoundTripper> next;
    if (cfg.HTTPclient) next = cfg.HTTPclient->Transport();
    if (!next) {
        const Error cause("no HTTP client");
        log.Error(cause.message());
        return failedToCollect(cause);
    }
    tp = std::make_shared<CustomRoundTripper>(next);
    return ScrollRunner(cfg);
}

Result<MetricsDeployment> MetricsCollector::discoverMetricsDeployment(config::Config& cfg) {
    if (cfg.APIendpoint.empty()) return Error("API endpoint is blank");
    auto endpoint = ossidex::oxtransport::ParseURL(cfg.APIendpoint);
    if (!endpoint) return endpoint.error();

    world::HttpRequest req;
    req.method = "GET";
    // Scheme, host and the endpoint's path, followed by the deployments list path; anything else
    // in the parsed endpoint is not used.
    req.url = endpoint->Scheme + "://" + endpoint->Host + JoinPath({endpoint->Path, "/api/v1/deployments"});
    req.auth = world::BasicAuth{cfg.Auth.User, cfg.Auth.Pass};
    world::HttpClient client(tp);
    auto res = client.Do(req);
    if (!res) return res.error();

    // The status is not examined: an error answer simply holds no such deployment.
    const auto doc = nlohmann::json::parse(res->body, nullptr, false);
    const nlohmann::json* deployment = firstWhere(doc, "deployments", "name", "logging-and-metrics");
    if (deployment == nullptr) return Error("could not find logging-and-metrics deployment ID");
    const nlohmann::json* resource = firstWhere(*deployment, "resources", "kind", "ossidex");
    // ref_id must be present, while a missing deployment id becomes "" through asString.
    if (resource == nullptr || !resource->contains("ref_id")) {
        return Error("could not find ossidex ref_id for logging-and-metrics deployment");
    }
    return MetricsDeployment{asString(*deployment, "id"), asString(*resource, "ref_id")};
}

Outcome MetricsCollector::ScrollRunner(config::Config& cfg) {
    auto deployment = discoverMetricsDeployment(cfg);
    if (!deployment) {
        log.Error(deployment.error().message());
        return failedToCollect(deployment.error());
    }
    // Ids come from the API's answer: each stays one path segment of the proxy address.
    auto id = EscapePathSegment(deployment->id);
    auto refID = EscapePathSegment(deployment->refID);
    if (!id || !refID) {
        const Error err = !id ? id.error() : refID.error();
        log.Error(err.message());
        return failedToCollect(err);
    }
    auto endpoint = ossidex::oxtransport::ParseURL(cfg.APIendpoint);
    if (!endpoint) {
        log.Error(endpoint.error().message());
        return failedToCollect(endpoint.error());
    }
    const std::string address = endpoint->Scheme + "://" + endpoint->Host +
                                JoinPath({endpoint->Path, "/api/v1/deployments/", *id, "/ossidex/", *refID, "/proxy"});

    ossidex::Config ocfg;
    ocfg.Addresses = {address};
    ocfg.Username = cfg.Auth.User;
    ocfg.Password = cfg.Auth.Pass;
    ocfg.Transport = tp;
    // The same header is also added by the wrapping transport in tp.
    ocfg.Header = {{"X-Management-Request", "true"}};
    auto client = ossidex::NewClient(std::move(ocfg));
    if (!client) {
        log.Errorf("Error creating the client: {}", client.error().message());
        return failedToCollect(client.error());
    }
    // A failed export is the collector's failure, shown with its cause.
    if (Status exported = doScroll(cfg, **client); !exported) return Outcome::Failed(exported.error());
    return Outcome::Collected("collected GVX gaugelet data");
}

Status MetricsCollector::doScroll(config::Config& cfg, ossidex::Client& client) {
    auto& api = client.API;
    auto res = api.Search({api.Search.WithContext(Context::Background()), api.Search.WithIndex({"*gaugelet*"}),
                           api.Search.WithBody(std::string(kSearchBody)), api.Search.WithScroll(kKeepAlive)});
    if (!res) {
        log.Errorf("ERROR: {}", res.error().message());
        return res.error();
    }
    auto first = decodeOxResp(res->Body);
    if (!first) {
        log.Errorf("Error parsing the response body: {}", first.error().message());
        return first.error();
    }
    log.Infof("Total hits from ossidex query: {}", first->Hits.Total.total);
    const std::string scrollID = first->ScrollID;

    // The tempDir field, when set, takes precedence over TMPDIR and /tmp.
    auto temp = createTemp(cfg, tempDir.empty() ? hostTempDir() : tempDir);
    if (!temp) {
        log.Error(temp.error().message());
        return temp.error();
    }
    // Level 1 favours speed over size.
    auto out = std::make_unique<GzipFileWriter>((*temp)->file, 1);
    ExportStats stats;
    stats.maxSize = maxSize;
    // A failure on the first page is only logged; the scroll loop still runs.
    if (auto st = writeToFile(*out, *first, stats); !st) log.Warn(st.error().message());
    // The first page is written: let its body go before the next one comes.
    first = OxResp{};
    // Replacing the response and the decoded page frees the first page's memory.
    res = Error("");

    bool more = true;
    while (more) {
        auto page = api.Scroll({api.Scroll.WithScrollID(scrollID), api.Scroll.WithScroll(kKeepAlive)});
        if (!page) {
            log.Errorf("Error getting response: {}", page.error().message());
            return page.error();
        }
        auto decoded = decodeOxResp(page->Body);
        if (!decoded) {
            log.Errorf("Error parsing the response body: {}", decoded.error().message());
            return decoded.error();
        }
        // An empty page ends the loop after writing nothing; a size-limit or write error ends it
        // early.
        more = !decoded->Hits.Hits.empty();
        if (auto st = writeToFile(*out, *decoded, stats); !st) {
            log.Warn(st.error().message());
            break;
        }
    }

    (void)api.ClearScroll({api.ClearScroll.WithScrollID({scrollID})});
    log.Infof("Total fetched from scroll: {}, Total Bytes: {}", stats.count, ByteCountBinary(stats.totalBytes));

    // The gzip trailer must be written before the file is closed. From here on, errors are only
    // warned about and doScroll returns Ok, so the collector still reports data as collected.
    auto closed = out->Close();
    out.reset();
    auto fileClosed = (*temp)->file->Close();
    (*temp)->file.reset();
    if (!closed || !fileClosed) {
        log.Warn(!closed ? closed.error().message() : fileClosed.error().message());
        return Ok();
    }
    // The file's info is needed to add it to the bundle.
    auto info = cfg.Stat((*temp)->path);
    if (!info) {
        log.Warn(info.error().message());
        return Ok();
    }
    // Adding fails without touching the bundle once the run has closed it.
    if (auto st = cfg.Store.AddGVXFile(cfg, (*temp)->path, *info, "gaugelet-data.json.gz"); !st) {
        log.Warn(st.error().message());
    }
    // On every return, the TempFile destructor removes the temporary file, after it has been added
    // to the bundle on this path.
    return Ok();
}

}  // namespace gvx::collectors::gvxmetrics
