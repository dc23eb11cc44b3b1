#pragma once
// The round trippers of the simulated host: the counting wrapper of its HTTP part and the
// canned coordinator API.

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "world/http_client.h"

namespace gvx::world {

// Calls `wrapper` with each request: an error from it is returned without sending the request;
// otherwise the request goes to `wrapped` and its answer is returned.
class WrappingRoundTripper final : public RoundTripper {
public:
    using Wrapper = std::function<Status(const HttpRequest& request)>;
    WrappingRoundTripper(Wrapper wrapper, std::shared_ptr<RoundTripper> wrapped)
        : wrapper_(std::move(wrapper)), wrapped_(std::move(wrapped)) {}

    Result<HttpResponse> RoundTrip(const HttpRequest& request) override;

private:
    Wrapper wrapper_;
    std::shared_ptr<RoundTripper> wrapped_;
};

// The canned coordinator API. Requests to `coordinatorHost` (any port) are answered by URL path,
// the query ignored:
//   /api/v1                       401, empty body, no headers
//   /api/v1/platform              200 {"version": "3.0.0-latest"}
//   /api/v1/deployments           200 the deployment listing
//   /api/v1/deployments/<id>      200 the deployment documents of lm-deployment-id and
//                                     unhealthy-deployment-id
//   .../snapshots/repositories    200 the snapshot repository list
//   .../container-sets/<set>      200 the container sets proxies, allocators, zookeeper-servers
//   anything else                 200 {"request_url": "<the full URL>"}
// Every 200 answer carries exactly one header, X-Norvane-Product: Ossidex. Requests to any
// other host throw UnprocessedRequest.
class SimulatedRoundTripper final : public RoundTripper {
public:
    explicit SimulatedRoundTripper(std::string coordinatorHost) : coordinatorHost_(std::move(coordinatorHost)) {}

    Result<HttpResponse> RoundTrip(const HttpRequest& request) override;

private:
    const std::string coordinatorHost_;
};

}  // namespace gvx::world
