// Platform: the platform version, licence expiry, unhealthy deployments, and coordinators that
// could not be reached on a forwarded port, from the platform API answers and the client
// forwarder's probes.

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "analyze/analyzers/thresholds.h"
#include "analyze/analyzers/time_text.h"
#include "analyze/base_analyzer.h"

namespace gvx::analyze {

namespace {

// Entries other than these three are read as deployment documents.
constexpr std::string_view kPlatformEntry = "gvx/platform.json";
constexpr std::string_view kLicenceEntry = "gvx/license.json";
constexpr std::string_view kConnectivityEntry = "system/clientforwarder-connectivity.json";
// Fewer unhealthy deployments are named one by one; the count covers the rest.
constexpr std::size_t kMaxDeploymentsNamed = 20;

// Empty when the member is missing or not a string, so callers need no type checks.
std::string text(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The licence's end, wherever the answer keeps it: a date text or a Unix time (seconds or
// milliseconds), at the top or inside a "license" object.
std::optional<TimePoint> licenceEnd(const nlohmann::json& doc, std::string& shown) {
    // Fields are looked up inside a "license" object when there is one, else at the top level.
    const nlohmann::json* scope = &doc;
    if (auto it = doc.find("license"); it != doc.end() && it->is_object()) scope = &*it;
    // Names are tried in this order and the first one that yields a time wins; a string that does
    // not parse leaves the loop going.
    for (const char* name : {"expiry_date", "expiration_date", "expires", "expiry", "valid_until", "end_date"}) {
        auto it = scope->find(name);
        if (it == scope->end()) continue;
        if (it->is_string()) {
            shown = it->get<std::string>();
            if (auto t = ParseTimeText(shown)) return t;
        } else if (it->is_number()) {
            double n = it->get<double>();
            // Zero, negative and absurdly large numbers are skipped as not being times.
            if (n <= 0 || n > 1e15) continue;
            shown = it->dump();
            // For example 1700000000000 is above 1e11, so it is read as milliseconds and becomes
            // 1700000000 seconds.
            long long seconds = static_cast<long long>(n > 1e11 ? n / 1000 : n);  // milliseconds past 1973 are > 1e11
            return TimePoint(std::chrono::seconds(seconds));
        }
    }
    return std::nullopt;
}

class Platform final : public BaseAnalyzer {
public:
    using BaseAnalyzer::BaseAnalyzer;

    std::vector<Finding> Finish(const AnalysisContext& context) override {
        if (!sawAnyEntry()) return {skippedForMissingEntries()};
        // Oversized documents come first, then version, licence, deployments and connectivity.
        std::vector<Finding> out = oversizedDocuments();
        if (version_) out.push_back(std::move(*version_));
        if (licence_) {
            // With the 30 and 7 day limits, 20 days left warns and 6 days fails; DaysUntil floors,
            // so 6 days 23 hours still counts as 6.
            long long days = DaysUntil(licence_->end, context.now);
            std::string date = DateText(licence_->end);
            // Tested before the day count so a past end reads as expired, not as a negative number
            // of days.
            if (licence_->end <= context.now) {
                out.push_back(finding(Level::fail, fmt::format("the licence expired on {}", date), licence_->evidence));
            } else if (days < thresholds::kLicenceWarnWithin.count()) {
                Level level = days < thresholds::kLicenceFailWithin.count() ? Level::fail : Level::warn;
                out.push_back(finding(level, fmt::format("the licence expires on {}, in {} days", date, days),
                                      licence_->evidence));
            } else {
                out.push_back(
                    finding(Level::pass, fmt::format("the licence is valid until {}", date), licence_->evidence));
            }
        } else if (sawLicence_) {
            out.push_back(finding(Level::skipped, "no licence expiry date found in gvx/license.json"));
        }
        for (auto& f : unhealthy_) out.push_back(std::move(f));
        // unhealthyCount_ counts every unhealthy deployment, while only the first
        // kMaxDeploymentsNamed got their own finding.
        if (unhealthyCount_ > unhealthy_.size()) {
            out.push_back(finding(Level::fail,
                                  fmt::format("{} more unhealthy deployments", unhealthyCount_ - unhealthy_.size())));
        }
        // The pass is given only when no deployment was unhealthy.
        if (healthy_ > 0 && unhealthyCount_ == 0) {
            out.push_back(
                finding(Level::pass, fmt::format("{} deployment{} healthy", healthy_, healthy_ == 1 ? "" : "s")));
        }
        for (auto& f : unreachable_) out.push_back(std::move(f));
        // The pass needs at least one probe, so an empty or non-array connectivity answer gives no
        // finding.
        if (sawConnectivity_ && unreachable_.empty() && probes_ > 0) {
            out.push_back(finding(
                Level::pass, fmt::format("every coordinator answered on its forwarded ports ({} probes)", probes_)));
        }
        if (out.empty()) out.push_back(finding(Level::skipped, "no platform facts in the bundle"));
        return out;
    }

protected:
    // Every entry arrives whole, since each is parsed as JSON.
    bool wantsDocument(std::string_view) const override { return true; }

    void onDocument(const std::string& entry, std::string_view document) override {
        // Parsing without exceptions yields a discarded value on bad JSON, which fails every
        // is_object or is_array check below.
        auto doc = nlohmann::json::parse(document, nullptr, false);
        if (entry == kPlatformEntry) {
            std::string version = doc.is_object() ? text(doc, "version") : std::string();
            version_ =
                version.empty()
                    ? finding(Level::warn, "the platform API answer holds no version", MakeEvidence(entry, 1, document))
                    : finding(Level::pass, "platform version " + version, MakeEvidence(entry, 0, "version=" + version));
        } else if (entry == kLicenceEntry) {
            sawLicence_ = true;
            std::string shown;
            if (doc.is_object()) {
                if (auto end = licenceEnd(doc, shown))
                    licence_ = Licence{*end, MakeEvidence(entry, 0, "expiry=" + shown)};
            }
        } else if (entry == kConnectivityEntry) {
            sawConnectivity_ = true;
            readConnectivity(entry, doc);
        } else if (doc.is_object()) {  // gvx/deployments/<id>/deployment.json
            auto healthy = doc.find("healthy");
            // Documents without a boolean "healthy" are not counted either way.
            if (healthy == doc.end() || !healthy->is_boolean()) return;
            if (healthy->get<bool>()) {
                ++healthy_;
                return;
            }
            // The post-increment counts every unhealthy deployment but names only the first
            // kMaxDeploymentsNamed.
            if (unhealthyCount_++ < kMaxDeploymentsNamed) {
                unhealthy_.push_back(finding(
                    Level::fail, fmt::format("deployment {} ({}) is unhealthy", text(doc, "name"), text(doc, "id")),
                    MakeEvidence(entry, 0, "healthy=false")));
            }
        }
    }

private:
    // The licence end is kept as a time so Finish can compare it with the analysis time.
    struct Licence {
        TimePoint end;
        Evidence evidence;
    };

    void readConnectivity(const std::string& entry, const nlohmann::json& doc) {
        // Anything but an array of probes is ignored.
        if (!doc.is_array()) return;
        for (const auto& probe : doc) {
            if (!probe.is_object()) continue;
            // Each object counts as a probe whether or not it connected.
            ++probes_;
            std::string output = text(probe, "OpensslOutput");
            // The OpenSSL client prints CONNECTED(...) once the TCP connection stands.
            if (output.find("CONNECTED(") != std::string::npos) continue;
            // The first line of the output, or all of it when it has no newline.
            std::string firstLine = output.substr(0, output.find('\n'));
            auto port = probe.find("Port");
            std::string portText = port != probe.end() && port->is_number_integer() ? port->dump() : "?";
            unreachable_.push_back(finding(
                Level::fail,
                fmt::format("coordinator {} could not be reached on its forwarded {} port {}:{}",
                            text(probe, "CoordinatorName"), text(probe, "PortType"), text(probe, "Hostname"), portText),
                MakeEvidence(entry, 0, firstLine)));
            // Once kMaxDeploymentsNamed probes have failed, later probes are neither read nor
            // counted.
            if (unreachable_.size() >= kMaxDeploymentsNamed) return;
        }
    }

    std::optional<Finding> version_;
    std::optional<Licence> licence_;
    bool sawLicence_ = false;
    bool sawConnectivity_ = false;
    std::vector<Finding> unhealthy_;
    std::size_t unhealthyCount_ = 0;
    std::size_t healthy_ = 0;
    std::vector<Finding> unreachable_;
    std::size_t probes_ = 0;
};

}  // namespace

AnalyzerPtr NewPlatformAnalyzer(const AnalyzerRow& row) { return std::make_unique<Platform>(row); }

}  // namespace gvx::analyze
