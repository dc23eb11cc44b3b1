#pragma once
// The metrics collector: exports the last 72 hours of the platform's own monitoring documents
// from its "logging-and-metrics" deployment, read by scroll through the platform API's proxy,
// into the bundle as gvx/gaugelet-data.json.gz in bulk format.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "collectors/collector.h"
#include "collectors/gvxmetrics/gzip_file_writer.h"
#include "collectors/gvxmetrics/ox_response.h"
#include "config/config.h"
#include "logging/logging.h"
#include "ossidex/client.h"
#include "world/http_client.h"

namespace gvx::collectors::gvxmetrics {

// Uncompressed bytes the export may hold.
inline constexpr int64_t kMaxSize = 52430000;

// Marks every request as a management request of the platform API, changing nothing else.
class CustomRoundTripper final : public world::RoundTripper {
public:
    explicit CustomRoundTripper(std::shared_ptr<world::RoundTripper> next) : next_(std::move(next)) {}
    Result<world::HttpResponse> RoundTrip(const world::HttpRequest& request) override;

private:
    std::shared_ptr<world::RoundTripper> next_;
};

struct ExportStats {
    int64_t count = 0;       // documents written
    int64_t totalBytes = 0;  // uncompressed bytes written
    int64_t maxSize = kMaxSize;
};

// Appends one answer's documents as action and source line pairs. A document that would take
// the total past maxSize is not written, nor any after it in this answer: what came before is
// written and the error "maximum size reached: <total>, limit <max>" returned.
Status writeToFile(GzipFileWriter& out, const OxResp& resp, ExportStats& stats);

// The deployment id and the search cluster's reference id.
struct MetricsDeployment {
    std::string id;
    std::string refID;
};

class MetricsCollector final : public Collector {
public:
    std::string Name() const override { return "metrics"; }
    // Discovery and client set-up failures give "failed to collect GVX gaugelet data" with the
    // cause (logged here); a failed export gives a failure with its cause as the summary.
    Outcome Run(config::Config cfg) override;

    // Settings that tests and benchmarks change.
    int64_t maxSize = kMaxSize;
    std::string tempDir;  // empty: $TMPDIR or /tmp

private:
    Outcome ScrollRunner(config::Config& cfg);
    Result<MetricsDeployment> discoverMetricsDeployment(config::Config& cfg);
    // Returns the failures of the search, a scroll request, decoding and the temporary file (each
    // logged here); what happens after the last page is logged only.
    Status doScroll(config::Config& cfg, ossidex::Client& client);

    logging::Logger log;
    std::shared_ptr<CustomRoundTripper> tp;
};

}  // namespace gvx::collectors::gvxmetrics
