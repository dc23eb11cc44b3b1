#include "collectors/gvxmetrics/support/metrics_api.h"

#include <httplib.h>

#include <chrono>

namespace gvx::collectors::gvxmetrics::testing {

// Builds the answer by plain concatenation, so `total` and each source must already be JSON text,
// e.g. "5" or {"value":5}. Documents get ids id1, id2, … in order.
std::string Page(const std::string& scrollID, const std::string& total,
                 const std::vector<std::pair<std::string, std::string>>& docs) {
    std::string hits;
    int n = 0;
    for (const auto& [index, source] : docs) {
        if (!hits.empty()) hits += ",";
        hits += R"({"_index":")" + index + R"(","_type":"_doc","_id":"id)" + std::to_string(++n) +
                R"(","_score":null,"_source":)" + source + R"(,"sort":[1]})";
    }
    return R"({"_scroll_id":")" + scrollID + R"(","took":3,"timed_out":false,)" +
           R"("_shards":{"total":1,"successful":1,"skipped":0,"failed":0},)" + R"("hits":{"total":)" + total +
           R"(,"max_score":null,"hits":[)" + hits + "]}}";
}

MetricsAPI::MetricsAPI() : server_(std::make_unique<httplib::Server>()) {
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        // Recorded before routing, so requests that end in 404 are kept too.
        seen_.push_back({req.method, req.target, req.body, req.get_header_value("X-Management-Request"),
                         req.get_header_value("Authorization")});
        const std::string proxy = kProxy;
        if (req.method == "GET" && req.path == "/api/v1/deployments") {
            res.set_content(listing_, "application/json");
        } else if (req.path.rfind(proxy, 0) != 0) {
            res.status = 404;
        } else if (const std::string rest = req.path.substr(proxy.size()); req.method == "GET" && rest == "/") {
            res.set_header("X-Norvane-Product", "Ossidex");
            res.set_content(R"({"version":{"number":"8.14.0"}})", "application/json");
        } else if (req.method == "POST" && rest == "/*gaugelet*/_search") {
            res.set_content(firstPage_, "application/json");
        } else if (req.method == "POST" && rest == "/_search/scroll") {
            // An empty queue yields a page with total 0 and no hits.
            std::string page = Page("scroll-1", "0", {});
            if (!scrollPages_.empty()) {
                page = std::move(scrollPages_.front());
                scrollPages_.pop_front();
            }
            res.set_content(page, "application/json");
        } else if (req.method == "DELETE" && rest.rfind("/_search/scroll", 0) == 0) {
            res.set_content(R"({"succeeded":true,"num_freed":1})", "application/json");
        } else {
            res.status = 404;
        }
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Delete(".*", handle);
    // Port 0 is never passed, so the OS picks a free one.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MetricsAPI::~MetricsAPI() {
    server_->stop();
    thread_.join();
}

std::string MetricsAPI::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void MetricsAPI::SetListing(std::string listing) {
    std::lock_guard lock(mutex_);
    listing_ = std::move(listing);
}

void MetricsAPI::SetFirstPage(std::string page) {
    std::lock_guard lock(mutex_);
    firstPage_ = std::move(page);
}

void MetricsAPI::AddScrollPage(std::string page) {
    std::lock_guard lock(mutex_);
    scrollPages_.push_back(std::move(page));
}

std::vector<SeenRequest> MetricsAPI::Requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

}  // namespace gvx::collectors::gvxmetrics::testing
