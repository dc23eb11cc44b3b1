// The Docker Engine API client over the Engine's Unix socket.

#include "world/real/docker_engine_client.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "base/time_format.h"
#include "world/real/docker_transfer.h"

namespace gvx::world {

using nlohmann::ordered_json;

namespace {

// Body bytes a streaming answer may hold before the Engine is made to wait for the reader.
constexpr size_t kStreamBufferLimit = 1 << 20;
// Answers read whole into memory (lists, records, errors) are not larger than this.
constexpr size_t kMaxAnswerBytes = size_t{64} << 20;

// Percent-encodes everything but the unreserved characters, so that ids, names and values
// taken from outside cannot change the path or the query of a request.
std::string escape(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        // Only letters, digits and "-._~" pass unchanged; every other byte becomes two upper-case
        // hex digits, so "my box/1" turns into "my%20box%2F1".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// The first pair is joined with "?" and every later one with "&"; with no pairs the path comes
// back unchanged, and both keys and values are escaped.
std::string withQuery(std::string path, const QueryParams& params) {
    char sep = '?';
    for (const auto& [k, v] : params) {
        path += sep + escape(k) + "=" + escape(v);
        sep = '&';
    }
    return path;
}

// Filters in the Engine's form {"name": {"value": true}}.
std::string filtersJSON(const Filters& filters) {
    // Insertion order is kept, so names and values appear as given; a value repeated under one
    // name collapses into a single key, for example {"label": ["a", "a", "b"]} becomes
    // {"label":{"a":true,"b":true}}.
    ordered_json out = ordered_json::object();
    for (const auto& [name, values] : filters) {
        ordered_json set = ordered_json::object();
        for (const auto& v : values) set[v] = true;
        out[name] = set;
    }
    return out.dump();
}

// Digits, optionally with a dot between them and more digits ("1700000000", "1.24").
bool isDecimal(std::string_view s, bool allowSign, size_t maxFraction) {
    // Only a leading "-" counts as a sign; both sides of the dot must hold at least one digit, so
    // "1.24" passes while "1.", ".5" and "1.2.3" fail, and a fraction longer than maxFraction
    // fails.
    if (allowSign && !s.empty() && s.front() == '-') s.remove_prefix(1);
    auto digits = [](std::string_view d) {
        return !d.empty() && std::all_of(d.begin(), d.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    auto dot = s.find('.');
    if (dot == std::string_view::npos) return digits(s);
    auto fraction = s.substr(dot + 1);
    return digits(s.substr(0, dot)) && digits(fraction) && fraction.size() <= maxFraction;
}

// The Engine's API 1.24 takes "since" as Unix seconds with an optional fraction.
Result<std::string> sinceParameter(const std::string& since) {
    // An empty value or a plain decimal such as "-12.5" is passed through as it stands; anything
    // else must parse as an RFC 3339 time.
    if (since.empty() || isDecimal(since, true, 9)) return since;
    auto t = ParseRFC3339(since);
    if (!t) return Errorf("invalid value for \"since\": {}", Quote(since));
    // Nanoseconds since the epoch are split into seconds and a nine-digit fraction: -1'500'000'000
    // ns gives secs -1 and frac -500'000'000, which the adjustment below turns into
    // "-2.500000000".
    int64_t ns = t->time_since_epoch().count();
    int64_t secs = ns / 1'000'000'000;
    int64_t frac = ns % 1'000'000'000;
    if (frac < 0) {  // whole seconds rounded down, fraction positive
        secs -= 1;
        frac += 1'000'000'000;
    }
    return fmt::format("{}.{:09d}", secs, frac);
}

// Both 2xx and 3xx count as success here, so a 3xx answer to a whole exchange is returned as an
// answer rather than an error.
bool success(long status) { return status >= 200 && status < 400; }

// The Engine's JSON "message" string is preferred; otherwise the raw body with trailing whitespace
// removed is used, and an empty body falls back to "status N".
Error responseError(long status, const std::string& body) {
    std::string message;
    auto parsed = ordered_json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("message") && parsed["message"].is_string()) {
        message = parsed["message"].get<std::string>();
    } else {
        message = body;
        while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
        if (message.empty()) message = fmt::format("status {}", status);
    }
    // Only 404 carries ENOENT as the error code, so callers can tell a missing object apart; every
    // other status carries 0.
    return Error(fmt::format("Error response from the Docker Engine: {}", message), status == 404 ? ENOENT : 0);
}

// The status, the headers and the whole body of one completed exchange.
struct Answer {
    long status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};

// A streaming answer: the transfer runs in its own thread and hands the body over piece by piece.
class EngineBody final : public BodyReader {
public:
    // Takes over the worker thread running the transfer; the shared state is the only channel
    // between that thread and the reader.
    EngineBody(std::shared_ptr<DockerTransferState> state, std::thread worker)
        : state_(std::move(state)), worker_(std::move(worker)) {}
    // Destroying the body without closing it still aborts the transfer and joins the worker.
    ~EngineBody() override { Close(); }

    // A closed body or an empty buffer request yields 0 at once without touching the state.
    Result<size_t> Read(char* buffer, size_t size) override {
        if (closed_ || size == 0) return size_t{0};
        auto& st = *state_;
        std::unique_lock lock(st.mutex);
        // Blocks until the transfer has delivered bytes or has ended, so a read never returns 0
        // while the stream is still running.
        st.changed.wait(lock, [&] { return !st.buffer.empty() || st.finished; });
        if (!st.buffer.empty()) {
            size_t n = std::min(size, st.buffer.size());
            std::memcpy(buffer, st.buffer.data(), n);
            // Emptying the buffer by clear() instead of erase() when everything was taken avoids
            // shifting the remaining bytes.
            if (n == st.buffer.size()) {
                st.buffer.clear();
            } else {
                st.buffer.erase(0, n);
            }
            st.changed.notify_all();  // room for the transfer again
            return n;
        }
        // Buffered bytes are handed out before an error is reported, so the error surfaces only on
        // the read after the last data; with no error, 0 marks the end of the stream.
        if (!st.error.empty()) return Error(st.error);
        return size_t{0};
    }

    // The second and later calls do nothing; the first aborts the transfer and waits for the
    // worker to leave, so no thread outlives the body.
    void Close() override {
        if (closed_) return;
        closed_ = true;
        state_->Abort();
        if (worker_.joinable()) worker_.join();
    }

private:
    std::shared_ptr<DockerTransferState> state_;
    std::thread worker_;
    bool closed_ = false;
};

class EngineClient final : public DockerClient, public std::enable_shared_from_this<EngineClient> {
public:
    // The host name of base_ is a fixed placeholder: requests go over the socket at socketPath,
    // and only the path part carries meaning.
    EngineClient(std::string host, std::string socketPath, std::string version, std::chrono::milliseconds timeout)
        : host_(std::move(host)), socketPath_(std::move(socketPath)), version_(std::move(version)), timeout_(timeout) {
        base_ = "http://docker";
        if (!version_.empty()) base_ += "/v" + (version_[0] == 'v' ? version_.substr(1) : version_);
    }

    // Returns the version exactly as given to the constructor, including a leading "v" if it had
    // one.
    std::string ClientVersion() override { return version_; }

    Result<ContainerCreateResponse> ContainerCreate(const ContextPtr& ctx, const ContainerConfig& config,
                                                    const HostConfig& hostConfig,
                                                    const NetworkingConfig* networkingConfig, const Platform* platform,
                                                    const std::string& name) override {
        // A platform whose three fields are all empty is accepted and simply not sent; any
        // non-empty field is refused before a request is made.
        if (platform && !(platform->Architecture.empty() && platform->OS.empty() && platform->Variant.empty())) {
            return Errorf("choosing a platform needs API version 1.41 or later; this client uses {}", version_);
        }
        QueryParams q;
        if (!name.empty()) q.emplace_back("name", name);
        auto doc = requestJSON(ctx, "POST", withQuery("/containers/create", q),
                               ContainerCreateBody(config, hostConfig, networkingConfig).dump());
        if (!doc) return doc.error();
        // The answer must be an object with a string "Id"; without one the create is reported as
        // failed even though the Engine answered with success.
        if (!doc->is_object() || !(*doc)["Id"].is_string()) {
            return Error("cannot read the Docker Engine's answer to a container create: no container id");
        }
        ContainerCreateResponse out;
        out.Id = (*doc)["Id"].get<std::string>();
        // A missing or non-list "Warnings" leaves the list empty, and non-string entries in it are
        // skipped.
        if (auto w = doc->find("Warnings"); w != doc->end() && w->is_array()) {
            for (const auto& v : *w) {
                if (v.is_string()) out.Warnings.push_back(v.get<std::string>());
            }
        }
        return out;
    }

    Result<std::vector<ContainerSummary>> ContainerList(const ContextPtr& ctx,
                                                        const ContainerListOptions& options) override {
        QueryParams q;
        // Flags are sent only when set, so an unset option falls back to the Engine's own default.
        if (options.All) q.emplace_back("all", "1");
        if (options.Size) q.emplace_back("size", "1");
        // A limit of zero or less sends no "limit" parameter at all.
        if (options.Limit > 0) q.emplace_back("limit", std::to_string(options.Limit));
        if (!options.Filters.empty()) q.emplace_back("filters", filtersJSON(options.Filters));
        return list<ContainerSummary>(ctx, withQuery("/containers/json", q), ContainerSummaryFromJSON);
    }

    Result<BodyReaderPtr> ContainerLogs(const ContextPtr& ctx, const std::string& container,
                                        const ContainerLogsOptions& options) override {
        // An unreadable "since" fails here, before any request reaches the Engine.
        auto since = sinceParameter(options.Since);
        if (!since) return since.error();
        QueryParams q;
        if (options.ShowStdout) q.emplace_back("stdout", "1");
        if (options.ShowStderr) q.emplace_back("stderr", "1");
        if (!since->empty()) q.emplace_back("since", *since);
        if (options.Timestamps) q.emplace_back("timestamps", "1");
        if (options.Details) q.emplace_back("details", "1");
        if (options.Follow) q.emplace_back("follow", "1");
        if (!options.Tail.empty()) q.emplace_back("tail", options.Tail);
        auto opened = openStream(ctx, "GET", withQuery(containerPath(container, "logs"), q));
        if (!opened) return opened.error();
        // Only the body is returned; the OS type header that openStream also delivers is not
        // needed for logs.
        return std::move(opened->first);
    }

    Status ContainerStart(const ContextPtr& ctx, const std::string& container,
                          const ContainerStartOptions& options) override {
        QueryParams q;
        if (!options.CheckpointID.empty()) q.emplace_back("checkpoint", options.CheckpointID);
        if (!options.CheckpointDir.empty()) q.emplace_back("checkpoint-dir", options.CheckpointDir);
        // exchange is used instead of requestJSON because no document is read from the answer, so
        // an empty success body is accepted.
        auto a = exchange(ctx, "POST", withQuery(containerPath(container, "start"), q), "");
        if (!a) return a.error();
        return Ok();
    }

    Status ContainerRemove(const ContextPtr& ctx, const std::string& container, bool force) override {
        std::string path = "/containers/" + escape(container);
        // Without force the path has no query at all.
        if (force) path = withQuery(path, {{"force", "1"}});
        auto a = exchange(ctx, "DELETE", path, "");
        if (!a) return a.error();
        return Ok();
    }

    Result<ContainerStatsResponse> ContainerStats(const ContextPtr& ctx, const std::string& container,
                                                  bool stream) override {
        auto opened =
            openStream(ctx, "GET", withQuery(containerPath(container, "stats"), {{"stream", stream ? "1" : "0"}}));
        if (!opened) return opened.error();
        ContainerStatsResponse out;
        out.Body = std::move(opened->first);
        out.OSType = opened->second;
        return out;
    }

    Result<ContainerTopResponse> ContainerTop(const ContextPtr& ctx, const std::string& container,
                                              const std::vector<std::string>& psArguments) override {
        QueryParams q;
        // The arguments are joined with single spaces into one value, which escape then encodes,
        // so "aux", "-o" becomes "aux%20-o".
        if (!psArguments.empty()) q.emplace_back("ps_args", fmt::format("{}", fmt::join(psArguments, " ")));
        auto doc = requestJSON(ctx, "GET", withQuery(containerPath(container, "top"), q), "");
        if (!doc) return doc.error();
        return ContainerTopFromJSON(*doc);
    }

    ContainerWaitFuture ContainerWait(const ContextPtr& ctx, const std::string& container,
                                      const std::string& condition) override {
        auto promise = std::make_shared<std::promise<Result<ContainerWaitResponse>>>();
        auto future = promise->get_future();
        QueryParams q;
        if (!condition.empty()) q.emplace_back("condition", condition);
        std::string path = withQuery(containerPath(container, "wait"), q);
        // The waiting thread owns everything it touches, so the caller may drop the future and
        // even the client while the Engine has not answered yet.
        auto self = shared_from_this();
        try {
            // The thread holds shared copies of the client, the context, the path and the promise,
            // and sets the promise exactly once with the result of waitOnce.
            std::thread([self, ctx, path, promise] { promise->set_value(self->waitOnce(ctx, path)); }).detach();
        } catch (const std::system_error& e) {
            // When no thread can be started, the future is still returned, already holding the
            // error.
            promise->set_value(Errorf("cannot wait for container {}: {}", container, e.what()));
        }
        return future;
    }

    Result<std::vector<ImageSummary>> ImageList(const ContextPtr& ctx, const ImageListOptions& options) override {
        QueryParams q;
        if (options.All) q.emplace_back("all", "1");
        if (!options.Filters.empty()) q.emplace_back("filters", filtersJSON(options.Filters));
        return list<ImageSummary>(ctx, withQuery("/images/json", q), ImageSummaryFromJSON);
    }

    Result<SystemInfo> Info(const ContextPtr& ctx) override {
        auto doc = requestJSON(ctx, "GET", "/info", "");
        if (!doc) return doc.error();
        return SystemInfoFromJSON(*doc);
    }

    Result<SystemVersion> ServerVersion(const ContextPtr& ctx) override {
        auto doc = requestJSON(ctx, "GET", "/version", "");
        if (!doc) return doc.error();
        return SystemVersionFromJSON(*doc);
    }

private:
    // Only the container part is escaped; the operation is a fixed word chosen by the caller.
    static std::string containerPath(const std::string& container, const char* operation) {
        return "/containers/" + escape(container) + "/" + operation;
    }

    DockerRequest makeRequest(const char* method, const std::string& path, std::string body) const {
        DockerRequest r;
        r.method = method;
        r.url = base_ + path;
        // The body is marked as JSON only when there is one, so bodiless requests are sent without
        // that marking.
        r.jsonBody = !body.empty();
        r.body = std::move(body);
        return r;
    }

    // Every request ends by a deadline: the caller's, or the client's own when it gave none.
    ContextPtr bounded(const ContextPtr& ctx) const {
        // A caller's context that already has a deadline is used as it stands; otherwise timeout_
        // is added on top of it.
        if (ctx && ctx->Deadline()) return ctx;
        return Context::WithTimeout(ctx, timeout_);
    }

    // One whole exchange in the calling thread; statuses outside 2xx/3xx become errors.
    Result<Answer> exchange(const ContextPtr& ctx, const char* method, const std::string& path, std::string body) {
        auto state = std::make_shared<DockerTransferState>();
        state->bodyCap = kMaxAnswerBytes;
        // The transfer runs to its end before this returns, so the state is read once, under its
        // lock, after the transfer has finished.
        RunDockerTransfer(socketPath_, host_, makeRequest(method, path, std::move(body)), bounded(ctx), state);
        std::lock_guard lock(state->mutex);
        // The checks run in a fixed order: a transport error first, then a connection that ended
        // before any headers, then a status outside 2xx and 3xx, whose body becomes the error
        // message.
        if (!state->error.empty()) return Error(state->error);
        if (!state->headersDone) return noAnswer();
        if (!success(state->status)) return responseError(state->status, state->buffer);
        return Answer{state->status, std::move(state->headers), std::move(state->buffer)};
    }

    Result<ordered_json> requestJSON(const ContextPtr& ctx, const char* method, const std::string& path,
                                     std::string body) {
        auto a = exchange(ctx, method, path, std::move(body));
        if (!a) return a.error();
        // Parsing without exceptions turns any malformed or empty body into a discarded value; the
        // error names the path without its query and gives the body's size.
        auto doc = ordered_json::parse(a->body, nullptr, false);
        if (doc.is_discarded()) {
            return Errorf("cannot read the Docker Engine's answer to {}: not a JSON document ({} bytes)",
                          path.substr(0, path.find('?')), a->body.size());
        }
        return doc;
    }

    template <typename Record>
    Result<std::vector<Record>> list(const ContextPtr& ctx, const std::string& path,
                                     Result<Record> (*parse)(const ordered_json&)) {
        auto doc = requestJSON(ctx, "GET", path, "");
        if (!doc) return doc.error();
        std::vector<Record> out;
        // A JSON null answer is read as an empty list rather than as an error.
        if (doc->is_null()) return out;
        if (!doc->is_array()) {
            return Errorf("cannot read the Docker Engine's answer to {}: expected a JSON list",
                          path.substr(0, path.find('?')));
        }
        for (const auto& item : *doc) {
            auto r = parse(item);
            // One record that cannot be parsed fails the whole list; no partial list is returned.
            if (!r) return r.error();
            out.push_back(std::move(*r));
        }
        return out;
    }

    // Starts a streaming request and returns its body once the Engine has answered with
    // success, together with the Engine's OS type header.
    Result<std::pair<BodyReaderPtr, std::string>> openStream(const ContextPtr& ctx, const char* method,
                                                             const std::string& path) {
        auto state = std::make_shared<DockerTransferState>();
        state->bufferLimit = kStreamBufferLimit;
        std::thread worker;
        try {
            // The worker receives copies of the socket path, the host, the request and the bounded
            // context, so it does not depend on this call's frame or on the client.
            worker = std::thread([socket = socketPath_, host = host_, request = makeRequest(method, path, ""),
                                  ctx = bounded(ctx), state] { RunDockerTransfer(socket, host, request, ctx, state); });
        } catch (const std::system_error& e) {
            return Errorf("cannot start a request to the Docker Engine: {}", e.what());
        }
        // Owning the worker from here on: every way out of this function closes and joins it.
        auto body = std::make_unique<EngineBody>(state, std::move(worker));
        // Waiting until headers are in or the transfer ended means the status is known before any
        // body is handed out.
        std::unique_lock lock(state->mutex);
        // A transfer that ended without headers reports its own error if it has one, and otherwise
        // the generic "closed without an answer" error.
        state->changed.wait(lock, [&] { return state->headersDone || state->finished; });
        if (!state->headersDone) {
            Error e = state->error.empty() ? noAnswer() : Error(state->error);
            lock.unlock();
            return e;
        }
        // Unlike exchange, a 3xx status is treated as an error here, so only 2xx answers give back
        // a stream.
        if (!success(state->status) || state->status >= 300) {
            // Error answers are small: let the transfer run to its end and report the message.
            state->bufferLimit = 0;
            // Wakes a transfer that may be waiting for buffer room under the old limit.
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->finished; });
            Error e = responseError(state->status, state->buffer);
            lock.unlock();
            return e;
        }
        std::string osType;
        // The header is looked up under the lower-case name; when it is absent the OS type is
        // empty.
        if (auto it = state->headers.find("ostype"); it != state->headers.end()) osType = it->second;
        lock.unlock();
        return std::make_pair(BodyReaderPtr(std::move(body)), osType);
    }

    Result<ContainerWaitResponse> waitOnce(const ContextPtr& ctx, const std::string& path) {
        auto doc = requestJSON(ctx, "POST", path, "");
        if (!doc) return doc.error();
        // A StatusCode that is missing or not a number leaves the default, and an error message is
        // taken only from an "Error" object holding a string "Message".
        if (!doc->is_object()) return Error("cannot read the Docker Engine's answer to a container wait");
        ContainerWaitResponse out;
        if (auto code = doc->find("StatusCode"); code != doc->end() && code->is_number()) {
            out.StatusCode = code->get<int64_t>();
        }
        if (auto err = doc->find("Error"); err != doc->end() && err->is_object()) {
            if (auto msg = err->find("Message"); msg != err->end() && msg->is_string()) {
                out.ErrorMessage = msg->get<std::string>();
            }
        }
        return out;
    }

    // Used when the transfer ended without reporting an error and without having read a header
    // block.
    Error noAnswer() const {
        return Errorf("error during request to the Docker Engine at {}: the connection closed without an answer",
                      host_);
    }

    const std::string host_;
    const std::string socketPath_;
    const std::string version_;
    const std::chrono::milliseconds timeout_;
    // Set once in the constructor and only read afterwards.
    std::string base_;
};

}  // namespace

Result<DockerClientPtr> RealDocker::NewClientWithOpts(const DockerClientOptions& options) {
    std::string_view version = options.apiVersion;
    // A single leading "v" is dropped before checking, so "v1.41" and "1.41" are both accepted.
    if (!version.empty() && version.front() == 'v') version.remove_prefix(1);
    // A non-empty version must be digits, a dot and at most three more digits: "1.24" passes,
    // while "1" and "1.2345" are refused; an empty version is allowed.
    if (!options.apiVersion.empty() && !(isDecimal(version, false, 3) && version.find('.') != std::string_view::npos)) {
        return Errorf("invalid Docker API version {}", Quote(options.apiVersion));
    }
    constexpr std::string_view scheme = "unix://";
    if (options.host.rfind(scheme, 0) != 0 || options.host.size() == scheme.size()) {
        return Errorf("unsupported Docker host {}: only unix:// endpoints are supported", Quote(options.host));
    }
    // Everything after the scheme is taken as the socket path, with no further checks here.
    std::string socketPath = options.host.substr(scheme.size());
    return DockerClientPtr(
        std::make_shared<EngineClient>(options.host, socketPath, options.apiVersion, options.requestTimeout));
}

}  // namespace gvx::world
