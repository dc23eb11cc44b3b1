#include "collectors/gvxapi/task.h"

#include <cctype>
#include <utility>

#include "base/path.h"
#include "base/semver.h"
#include "runtime/timed_step.h"

namespace gvx::collectors::gvxapi {

namespace {

// Endpoint text split into "scheme://authority" and its path; a query or fragment on the
// endpoint itself is dropped.
struct SplitEndpoint {
    std::string origin;
    std::string path;
};

SplitEndpoint splitEndpoint(std::string_view endpoint) {
    const auto scheme = endpoint.find("://");
    const size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    auto pathStart = endpoint.find_first_of("/?#", authorityStart);
    if (pathStart == std::string_view::npos) return {std::string(endpoint), ""};
    auto pathEnd = endpoint.find_first_of("?#", pathStart);
    if (pathEnd == std::string_view::npos) pathEnd = endpoint.size();
    return {std::string(endpoint.substr(0, pathStart)), std::string(endpoint.substr(pathStart, pathEnd - pathStart))};
}

}  // namespace

std::string Task::httpMethod() const { return Method.empty() ? "GET" : Method; }

std::string Task::URL(const config::Config& cfg) const {
    const SplitEndpoint endpoint = splitEndpoint(cfg.APIendpoint);
    std::string path = JoinPath({endpoint.path, URI});
    if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');
    // Rendering escapes the path and one query-style decoding undoes it, so escapes written in
    // URI stay as written and its "?" starts the query again; what remains of that round trip is
    // that "+" means a blank. Blanks go out escaped, as a request line cannot carry them.
    std::string url = endpoint.origin;
    url.reserve(url.size() + path.size());
    for (char c : path) {
        if (c == '+' || c == ' ') {
            url += "%20";
        } else {
            url += c;
        }
    }
    return url;
}

Result<TaskAnswer> Task::DoRequest(const ContextPtr& ctx, const config::Config& cfg) const {
    world::HttpRequest request;
    request.method = httpMethod();
    request.url = URL(cfg);
    request.body = RequestBody;
    request.context = ctx;
    request.auth = world::BasicAuth{cfg.Auth.User, cfg.Auth.Pass};
    for (const auto& [name, value] : Headers) request.SetHeader(CanonicalHeaderKey(name), value);
    // Asks the API to leave secrets out of its answer.
    request.SetHeader(CanonicalHeaderKey("redactSecrets"), "true");

    if (!cfg.HTTPclient) return Error("no HTTP client");
    auto response = cfg.HTTPclient->Do(request);
    if (!response) return response.error();

    // Error statuses are stored like any other answer: they are support data too.
    std::string answer = std::move(response->body);
    if (Cleanup) {
        auto cleaned = Cleanup(answer);
        if (!cleaned) return cleaned.error();
        answer = std::move(*cleaned);
    }
    if (Status stored = cfg.Store.AddGVXData(Filename, answer); !stored) return stored.error();
    TaskAnswer result;
    if (Callback) result.followUps = Callback(answer, cfg);
    result.answer = std::move(answer);
    return result;
}

bool Task::checkVersion(const std::string& version) const {
    if (Versions.empty()) return true;
    return SatisfiesConstraint(StripPreReleaseSuffix(version), Versions);
}

namespace {

// `parent` is the context of the step whose answer produced this task, null for a first-level
// task: once the parent has ended (timed out), its follow-ups are not started.
void startTask(const Task& task, const config::Config& cfg, const std::string& version,
               std::shared_ptr<runtime::GenericWaitGroup> waitGroup, const logging::Logger& logger, Duration timeout,
               const ContextPtr& parent) {
    auto discard = [](const std::string&) {};
    auto logFailure = [logger](const std::string& line) { logger.Error(line); };
    // The step may outlive this call and its caller: it owns copies of everything it uses.
    auto run = [task, cfg, version, waitGroup, logger, timeout](const ContextPtr& ctx) -> std::string {
        if (!task.checkVersion(version)) return "ok";
        auto done = task.DoRequest(ctx, cfg);
        if (!done) return done.error().message();
        for (const Task& followUp : done->followUps) {
            startTask(followUp, cfg, version, waitGroup, logger, timeout, ctx);
        }
        return "ok";
    };
    runtime::StartAsync(task.Filename, std::move(waitGroup), std::move(discard), std::move(logFailure), timeout,
                        std::move(run), parent);
}

}  // namespace

void ExecuteTaskWithWaitGroup(const Task& task, const config::Config& cfg, const std::string& version,
                              std::shared_ptr<runtime::GenericWaitGroup> waitGroup, const logging::Logger& logger,
                              Duration timeout) {
    startTask(task, cfg, version, std::move(waitGroup), logger, timeout, nullptr);
}

std::string CanonicalHeaderKey(std::string_view name) {
    std::string key(name);
    bool upper = true;
    for (char& c : key) {
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
        upper = c == '-';
    }
    return key;
}

}  // namespace gvx::collectors::gvxapi
