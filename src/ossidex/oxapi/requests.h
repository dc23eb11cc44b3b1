/*
 * Declares the request records for search, scroll and clear scroll, and the Operation wrapper that
 * builds one from a list of options and sends it. An API binds the three operations to one
 * Performer, so calling api.Search(...) makes an empty SearchRequest, applies each option, then
 * calls Do with the record's own ctx. Do turns the set fields into path and query and hands them
 * to the Performer, which supplies the server address.
 */
#pragma once
// The search client's requests this program sends: search, scroll and clear scroll. Each
// record builds method, path and query from its fields and sends through a Performer.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/result.h"
#include "world/http_client.h"

namespace gvx::ossidex::oxapi {

using Header = std::vector<std::pair<std::string, std::string>>;

// Anything that sends a prepared request (url = path and query) and gives the answer.
class Performer {
public:
    virtual ~Performer() = default;
    // The request's url holds only path and query, so the implementation has to put the server
    // address in front of it.
    virtual Result<world::HttpResponse> Perform(world::HttpRequest request) = 0;
};

struct Response {
    int StatusCode = 0;
    std::map<std::string, std::string> Header;
    std::string Body;
};

// Whole milliseconds as "<n>ms"; below one millisecond "<n>nanos".
std::string formatDuration(Duration d);

// name=value pairs sorted by name, form-encoded ("+" for a blank).
std::string encodeQuery(const std::map<std::string, std::string>& params);

// Each field maps to one query parameter; an unset optional, an empty string or list and a zero
// duration are left out, so a default-constructed record sends a bare POST to /_search.
struct SearchRequest {
    std::vector<std::string> Index;
    std::vector<std::string> DocumentType;
    std::optional<std::string> Body;

    std::optional<bool> AllowNoIndices;
    std::optional<bool> AllowPartialSearchResults;
    std::string Analyzer;
    std::optional<bool> AnalyzeWildcard;
    std::optional<int> BatchedReduceSize;
    std::optional<bool> CcsMinimizeRoundtrips;
    std::string DefaultOperator;
    std::string Df;
    std::vector<std::string> DocvalueFields;
    std::vector<std::string> ExpandWildcards;
    std::optional<bool> Explain;
    std::optional<int> From;
    std::optional<bool> IgnoreThrottled;
    std::optional<bool> IgnoreUnavailable;
    std::optional<bool> Lenient;
    std::optional<int> MaxConcurrentShardRequests;
    std::string MinCompatibleShardNode;
    std::string Preference;
    std::optional<int> PreFilterShardSize;
    std::string Query;
    std::optional<bool> RequestCache;
    std::optional<bool> RestTotalHitsAsInt;
    std::vector<std::string> Routing;
    // Zero means no scroll parameter; a non-zero value is sent in formatDuration's form, for
    // example 60 s as "60000ms".
    Duration Scroll{0};
    std::string SearchType;
    std::optional<bool> SeqNoPrimaryTerm;
    std::optional<int> Size;
    std::vector<std::string> Sort;
    std::vector<std::string> Source;
    std::vector<std::string> SourceExcludes;
    std::vector<std::string> SourceIncludes;
    std::vector<std::string> Stats;
    std::vector<std::string> StoredFields;
    std::string SuggestField;
    std::string SuggestMode;
    std::optional<int> SuggestSize;
    std::string SuggestText;
    std::optional<int> TerminateAfter;
    Duration Timeout{0};
    std::optional<bool> TrackScores;
    // Left as std::monostate the parameter is omitted; a bool, a number or a text is sent as
    // given.
    std::variant<std::monostate, bool, long long, std::string> TrackTotalHits;
    std::optional<bool> TypedKeys;
    std::optional<bool> Version;

    bool Pretty = false;
    bool Human = false;
    bool ErrorTrace = false;
    std::vector<std::string> FilterPath;
    oxapi::Header Header;
    // The context Operation passes to Do; WithContext sets it and it stays null otherwise.
    ContextPtr ctx;

    Result<Response> Do(const ContextPtr& ctx, Performer& client) const;
};

struct ScrollRequest {
    std::optional<std::string> Body;
    std::string ScrollID;
    std::optional<bool> RestTotalHitsAsInt;
    Duration Scroll{0};

    bool Pretty = false;
    bool Human = false;
    bool ErrorTrace = false;
    std::vector<std::string> FilterPath;
    oxapi::Header Header;
    ContextPtr ctx;

    Result<Response> Do(const ContextPtr& ctx, Performer& client) const;
};

struct ClearScrollRequest {
    std::optional<std::string> Body;
    std::vector<std::string> ScrollID;

    bool Pretty = false;
    bool Human = false;
    bool ErrorTrace = false;
    std::vector<std::string> FilterPath;
    oxapi::Header Header;
    ContextPtr ctx;

    Result<Response> Do(const ContextPtr& ctx, Performer& client) const;
};

// The client's operations: an empty record, the options applied in order, then Do with the
// context the options left. Options are reached through the operation, as in
// api.Search({api.Search.WithIndex({"logs-*"}), api.Search.WithBody(body)}).
template <typename Request>
struct Operation {
    using Option = std::function<void(Request&)>;
    // Set by API's constructor; operator() dereferences it without a check.
    Performer* client = nullptr;

    // Options run in list order, so a later WithIndex or WithBody replaces an earlier one while
    // each WithHeader adds its pairs.
    Result<Response> operator()(const std::vector<Option>& options) const {
        Request r;
        for (const auto& option : options) option(r);
        return r.Do(r.ctx, *client);
    }
    static Option WithContext(ContextPtr ctx) {
        return [ctx = std::move(ctx)](Request& r) { r.ctx = ctx; };
    }
    static Option WithBody(std::string body) {
        return [body = std::move(body)](Request& r) { r.Body = body; };
    }
    // Appends rather than replaces, so two WithHeader options with the same name both reach the
    // request.
    static Option WithHeader(oxapi::Header header) {
        return
            [header = std::move(header)](Request& r) { r.Header.insert(r.Header.end(), header.begin(), header.end()); };
    }
};

struct Search : Operation<SearchRequest> {
    static Option WithIndex(std::vector<std::string> index) {
        return [index = std::move(index)](SearchRequest& r) { r.Index = index; };
    }
    static Option WithScroll(Duration d) {
        return [d](SearchRequest& r) { r.Scroll = d; };
    }
    static Option WithSize(int size) {
        return [size](SearchRequest& r) { r.Size = size; };
    }
};

struct Scroll : Operation<ScrollRequest> {
    static Option WithScrollID(std::string id) {
        return [id = std::move(id)](ScrollRequest& r) { r.ScrollID = id; };
    }
    static Option WithScroll(Duration d) {
        return [d](ScrollRequest& r) { r.Scroll = d; };
    }
};

struct ClearScroll : Operation<ClearScrollRequest> {
    static Option WithScrollID(std::vector<std::string> ids) {
        return [ids = std::move(ids)](ClearScrollRequest& r) { r.ScrollID = ids; };
    }
};

// The request family over one client.
struct API {
    // Stores the raw pointer without owning it; Client builds its API with this, so the operations
    // are only usable while that client lives.
    explicit API(Performer* client) {
        Search.client = client;
        Scroll.client = client;
        ClearScroll.client = client;
    }
    oxapi::Search Search;
    oxapi::Scroll Scroll;
    oxapi::ClearScroll ClearScroll;
};

}  // namespace gvx::ossidex::oxapi
