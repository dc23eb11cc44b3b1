/*
 * Turns each request record into an HTTP method, a path and a sorted form-encoded query, then
 * hands the prepared request to a Performer, which completes the address and sends it. Params
 * collects only the fields a caller set, encodeQuery joins them in name order, and send builds the
 * request and copies the answer into a Response. The two escapers differ because query text and
 * path segments reserve different characters.
 */
#include "ossidex/oxapi/requests.h"

#include <cctype>

#include <fmt/format.h>

namespace gvx::ossidex::oxapi {

namespace {

// Keeps letters, digits and -_.~, turns a blank into '+' and writes every other byte as %XX in
// upper-case hex: "a b&c" gives "a+b%26c". A comma is escaped too, so a joined list "x,y" goes out
// as "x%2Cy".
std::string formEscape(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble then low nibble: '&' (0x26) gives '2' then '6'.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A scroll id comes from the server: escaped so it stays one path segment.
std::string pathEscape(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Unlike formEscape, '/' and ',' are not kept, so "a/b" becomes "a%2Fb" and the commas join
    // puts between several ids stay separators; a blank becomes %20, not '+'.
    static constexpr std::string_view keep = "-._~!$&'()*+=:@";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Comma-separated with no trailing comma; an empty vector gives an empty string.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += ',';
        out += parts[i];
    }
    return out;
}

// Adds each field to the parameters only when it is set.
struct Params {
    // A std::map, so the query comes out sorted by name whatever order the fields were added in,
    // and a name written twice keeps the last value.
    std::map<std::string, std::string> values;

    // Writes only true: a false flag is the same as leaving it out.
    void flag(const char* name, bool v) {
        if (v) values[name] = "true";
    }
    // Unlike flag, a set false is sent as "false"; only an unset value is left out.
    void opt(const char* name, const std::optional<bool>& v) {
        if (v) values[name] = *v ? "true" : "false";
    }
    void opt(const char* name, const std::optional<int>& v) {
        if (v) values[name] = std::to_string(*v);
    }
    void str(const char* name, const std::string& v) {
        if (!v.empty()) values[name] = v;
    }
    void list(const char* name, const std::vector<std::string>& v) {
        if (!v.empty()) values[name] = join(v);
    }
    void dur(const char* name, Duration d) {
        // A zero duration means unset and is left out.
        if (d != Duration::zero()) values[name] = formatDuration(d);
    }
    void common(bool pretty, bool human, bool errorTrace, const std::vector<std::string>& filterPath) {
        flag("pretty", pretty);
        flag("human", human);
        flag("error_trace", errorTrace);
        list("filter_path", filterPath);
    }
};

// path holds only the path; the Performer adds scheme, host and base path. Caller headers are
// copied in before the JSON default, so a Content-Type they set wins.
Result<Response> send(const char* method, std::string path, const Params& params,
                      const std::optional<std::string>& body, const Header& header, const ContextPtr& ctx,
                      Performer& client) {
    world::HttpRequest req;
    req.method = method;
    req.url = std::move(path);
    if (const std::string query = encodeQuery(params.values); !query.empty()) req.url += "?" + query;
    if (body) req.body = *body;
    req.headers = header;
    if (body && !req.Header("Content-Type")) req.SetHeader("Content-Type", "application/json");
    if (ctx) req.context = ctx;

    auto res = client.Perform(std::move(req));
    if (!res) return res.error();
    return Response{res->status, std::move(res->headers), std::move(res->body)};
}

}  // namespace

std::string formatDuration(Duration d) {
    // At or above one millisecond the value is truncated to whole milliseconds: 1.5 ms gives
    // "1ms", one minute gives "60000ms"; smaller values print the raw tick count.
    if (d >= std::chrono::milliseconds(1)) {
        return fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    return fmt::format("{}nanos", d.count());
}

std::string encodeQuery(const std::map<std::string, std::string>& params) {
    std::string out;
    // Names and values are escaped separately so a '=' or '&' inside either cannot split a pair;
    // an empty map gives an empty string and send then adds no '?'.
    for (const auto& [name, value] : params) {
        if (!out.empty()) out += '&';
        out += formEscape(name) + "=" + formEscape(value);
    }
    return out;
}

Result<Response> SearchRequest::Do(const ContextPtr& context, Performer& client) const {
    // Index {"a","b"} gives "/a,b/_search"; no index gives "/_search", and a type without an index
    // gives "/<type>/_search". Index and type names are not escaped.
    std::string path;
    if (!Index.empty()) path += "/" + join(Index);
    if (!DocumentType.empty()) path += "/" + join(DocumentType);
    path += "/_search";

    Params p;
    p.opt("allow_no_indices", AllowNoIndices);
    p.opt("allow_partial_search_results", AllowPartialSearchResults);
    p.str("analyzer", Analyzer);
    p.opt("analyze_wildcard", AnalyzeWildcard);
    p.opt("batched_reduce_size", BatchedReduceSize);
    p.opt("ccs_minimize_roundtrips", CcsMinimizeRoundtrips);
    p.str("default_operator", DefaultOperator);
    p.str("df", Df);
    p.list("docvalue_fields", DocvalueFields);
    p.list("expand_wildcards", ExpandWildcards);
    p.opt("explain", Explain);
    p.opt("from", From);
    p.opt("ignore_throttled", IgnoreThrottled);
    p.opt("ignore_unavailable", IgnoreUnavailable);
    p.opt("lenient", Lenient);
    p.opt("max_concurrent_shard_requests", MaxConcurrentShardRequests);
    p.str("min_compatible_shard_node", MinCompatibleShardNode);
    p.str("preference", Preference);
    p.opt("pre_filter_shard_size", PreFilterShardSize);
    p.str("q", Query);
    p.opt("request_cache", RequestCache);
    p.opt("rest_total_hits_as_int", RestTotalHitsAsInt);
    p.list("routing", Routing);
    p.dur("scroll", Scroll);
    p.str("search_type", SearchType);
    p.opt("seq_no_primary_term", SeqNoPrimaryTerm);
    p.opt("size", Size);
    p.list("sort", Sort);
    p.list("_source", Source);
    p.list("_source_excludes", SourceExcludes);
    p.list("_source_includes", SourceIncludes);
    p.list("stats", Stats);
    p.list("stored_fields", StoredFields);
    p.str("suggest_field", SuggestField);
    p.str("suggest_mode", SuggestMode);
    p.opt("suggest_size", SuggestSize);
    p.str("suggest_text", SuggestText);
    p.opt("terminate_after", TerminateAfter);
    p.dur("timeout", Timeout);
    p.opt("track_scores", TrackScores);
    // The variant holds one alternative at a time, so at most one of these three lines writes; the
    // empty state sends nothing.
    if (const auto* b = std::get_if<bool>(&TrackTotalHits)) p.values["track_total_hits"] = *b ? "true" : "false";
    if (const auto* n = std::get_if<long long>(&TrackTotalHits)) p.values["track_total_hits"] = std::to_string(*n);
    if (const auto* s = std::get_if<std::string>(&TrackTotalHits)) p.values["track_total_hits"] = *s;
    p.opt("typed_keys", TypedKeys);
    p.opt("version", Version);
    p.common(Pretty, Human, ErrorTrace, FilterPath);
    return send("POST", std::move(path), p, Body, Header, context, client);
}

Result<Response> ScrollRequest::Do(const ContextPtr& context, Performer& client) const {
    Params p;
    p.opt("rest_total_hits_as_int", RestTotalHitsAsInt);
    p.dur("scroll", Scroll);
    // The scroll id travels in the query here, whereas ClearScroll puts its ids in the path.
    p.str("scroll_id", ScrollID);
    p.common(Pretty, Human, ErrorTrace, FilterPath);
    return send("POST", "/_search/scroll", p, Body, Header, context, client);
}

Result<Response> ClearScrollRequest::Do(const ContextPtr& context, Performer& client) const {
    std::string path = "/_search/scroll";
    // No ids gives the bare "/_search/scroll" path; each id is escaped before joining so its own
    // characters cannot break the path or be read as a separator.
    if (!ScrollID.empty()) {
        std::vector<std::string> ids;
        for (const auto& id : ScrollID) ids.push_back(pathEscape(id));
        path += "/" + join(ids);
    }
    Params p;
    p.common(Pretty, Human, ErrorTrace, FilterPath);
    return send("DELETE", std::move(path), p, Body, Header, context, client);
}

}  // namespace gvx::ossidex::oxapi
