/*
 * Tests how the API's request builders turn options into the method, URL, body and headers given
 * to a Performer. A recording Performer captures each request. Every call goes through the
 * Performer exactly once and gets back its canned response unchanged. An error from the Performer
 * reaches the caller as the call's error, with no response. Also covers query-string ordering and
 * encoding, and how durations are written.
 */
#include <gtest/gtest.h>

#include "ossidex/oxapi/requests.h"

namespace gvx::ossidex::oxapi {
namespace {

using namespace std::chrono_literals;

// Stores every request it gets and answers each with status 200, one header and the body "answer",
// so a test can check both what was sent and what came back.
struct Recorder : Performer {
    Result<world::HttpResponse> Perform(world::HttpRequest request) override {
        sent.push_back(request);
        return world::HttpResponse{200, {{"x-a", "b"}}, "answer"};
    }
    std::vector<world::HttpRequest> sent;
};

TEST(Requests, RequestLines) {
    Recorder rec;
    API api(&rec);
    struct Case {
        const char* name;
        std::function<Result<Response>()> send;
        const char* method;
        const char* url;
        const char* contentType;  // null: none
        const char* body;
    } cases[] = {
        {"search with indices",
         [&] {
             // Index names are joined by commas into the path, a 1min scroll is sent as 60000ms,
             // and a body brings a JSON Content-Type.
             return api.Search(
                 {api.Search.WithIndex({"a*", "b"}), api.Search.WithScroll(1min), api.Search.WithBody("{}")});
         },
         "POST", "/a*,b/_search?scroll=60000ms", "application/json", "{}"},
        {"search without index", [&] { return api.Search({}); }, "POST", "/_search", nullptr, ""},
        {"scroll",
         [&] {
             // Query keys come out in sorted order, so scroll comes before scroll_id whatever
             // order the options are given in.
             return api.Scroll({api.Scroll.WithScrollID("X"), api.Scroll.WithScroll(1min)});
         },
         "POST", "/_search/scroll?scroll=60000ms&scroll_id=X", nullptr, ""},
        {"clear two",
         [&] {
             // Several scroll ids are joined by commas into one path segment; with none the
             // segment is left off.
             return api.ClearScroll({api.ClearScroll.WithScrollID({"X", "Y"})});
         },
         "DELETE", "/_search/scroll/X,Y", nullptr, ""},
        {"clear none", [&] { return api.ClearScroll({}); }, "DELETE", "/_search/scroll", nullptr, ""},
        {"clear id that would leave its segment",
         [&] { return api.ClearScroll({api.ClearScroll.WithScrollID({"a/../b?c"})}); }, "DELETE",
         "/_search/scroll/a%2F..%2Fb%3Fc", nullptr, ""},
    };
    // The recorder is cleared for each case, so a size of 1 proves one request per call. The last
    // case shows that '/' and '?' in an id are percent-encoded, keeping it inside its path
    // segment.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.sent.clear();
        auto res = c.send();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->StatusCode, 200);
        EXPECT_EQ(res->Body, "answer");
        ASSERT_EQ(rec.sent.size(), 1u);
        const auto& r = rec.sent[0];
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.body, c.body);
        if (c.contentType) {
            EXPECT_EQ(r.Header("Content-Type"), c.contentType);
        } else {
            // Requests built without a body carry no Content-Type header at all.
            EXPECT_FALSE(r.Header("Content-Type"));
        }
    }
}

TEST(Requests, QueryIsSortedAndFormEncoded) {
    Recorder rec;
    SearchRequest r;
    // Spaces become '+' and '&' becomes %26, so "a b&c" is sent as q=a+b%26c. The filter paths are
    // joined by a comma, which is encoded as %2C.
    r.Query = "a b&c";
    r.Size = 5000;
    r.AllowNoIndices = false;
    r.Pretty = true;
    r.Human = false;
    r.FilterPath = {"hits.hits._source", "_scroll_id"};
    r.TrackTotalHits = true;
    r.Timeout = 1500ms;
    r.Header = {{"X-Opaque-Id", "7"}};
    auto ctx = Context::Background();
    ASSERT_TRUE(r.Do(ctx, rec));
    const auto& sent = rec.sent.at(0);
    EXPECT_EQ(sent.url,
              "/_search?allow_no_indices=false&filter_path=hits.hits._source%2C_scroll_id&pretty=true&q=a+b%26c"
              "&size=5000&timeout=1500ms&track_total_hits=true");
    EXPECT_EQ(sent.Header("X-Opaque-Id"), "7");
    // The context given to Do is passed to the Performer unchanged, together with the request's
    // headers.
    EXPECT_EQ(sent.context, ctx);
}

TEST(Requests, FormatDuration) {
    // Durations of 1 ms or more are truncated to whole milliseconds (1500us gives 1ms); shorter
    // ones are written in nanoseconds (500us gives 500000nanos).
    EXPECT_EQ(formatDuration(1500us), "1ms");
    EXPECT_EQ(formatDuration(500us), "500000nanos");
    EXPECT_EQ(formatDuration(1min), "60000ms");
    EXPECT_EQ(formatDuration(1ms), "1ms");
    EXPECT_EQ(formatDuration(1ns), "1nanos");
}

TEST(Requests, ClientErrorsComeBackWithoutResponse) {
    struct Failing : Performer {
        Result<world::HttpResponse> Perform(world::HttpRequest) override { return Error("cannot get connection: x"); }
    } failing;
    API api(&failing);
    auto res = api.Search({});
    ASSERT_FALSE(res);
    // The Performer's error message reaches the caller unchanged.
    EXPECT_EQ(res.error().message(), "cannot get connection: x");
}

}  // namespace
}  // namespace gvx::ossidex::oxapi
