#pragma once
// A stand-in for the platform API on loopback: the deployment listing and, behind the proxy
// path of one deployment, a search server answering the product check, one search and a
// queue of scroll pages. Every request is recorded.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace gvx::collectors::gvxmetrics::testing {

struct SeenRequest {
    std::string method;
    std::string target;  // raw path and query
    std::string body;
    std::string managementHeader;
    std::string authorization;
};

// A search answer with the given scroll id, hit total (JSON text) and (index, source) documents.
std::string Page(const std::string& scrollID, const std::string& total,
                 const std::vector<std::pair<std::string, std::string>>& docs);

class MetricsAPI {
public:
    static constexpr const char* kProxy = "/api/v1/deployments/dep-1/ossidex/ref-1/proxy";

    MetricsAPI();
    ~MetricsAPI();
    std::string URL() const;

    void SetListing(std::string listing);
    void SetFirstPage(std::string page);
    // Served in order; once empty, scrolls get a page without documents.
    void AddScrollPage(std::string page);
    std::vector<SeenRequest> Requests() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string listing_;
    std::string firstPage_;
    std::deque<std::string> scrollPages_;
    std::vector<SeenRequest> seen_;
};

}  // namespace gvx::collectors::gvxmetrics::testing
