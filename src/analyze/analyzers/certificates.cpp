// Certificates: expired, or expiring soon, from the certificate records (the API endpoint's
// certificate and those found in files below the storage folder).

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "analyze/analyzers/thresholds.h"
#include "analyze/analyzers/time_text.h"
#include "analyze/base_analyzer.h"

namespace gvx::analyze {

namespace {

// One record per certificate; a storage folder holds few, but a damaged entry could hold many.
constexpr std::size_t kMaxCertificates = 1000;

// One record whose expiry date could be read; the raw date text is kept for the evidence line.
struct Certificate {
    std::string what;  // "API endpoint certificate (host:port)" or "certificate in <file>"
    std::string subject;
    std::string notAfterText;
    TimePoint notAfter;
    Evidence evidence;
};

// Empty when the member is missing or not a string, so a numeric Port shows as "host:".
std::string memberText(const nlohmann::json& record, const char* name) {
    auto it = record.find(name);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Records arrive one JSON object per line through onLine and are only kept there; Finish judges
// them against context.now.
class Certificates final : public BaseAnalyzer {
public:
    using BaseAnalyzer::BaseAnalyzer;

    std::vector<Finding> Finish(const AnalysisContext& context) override {
        if (!sawAnyEntry()) return {skippedForMissingEntries()};
        std::vector<Finding> out;
        std::size_t valid = 0;
        for (const auto& c : certs_) {
            long long days = DaysUntil(c.notAfter, context.now);
            std::string date = DateText(c.notAfter);
            // Checks run from the most to the least severe: already expired, then inside the fail
            // window, then inside the warn window; anything later only counts as valid.
            if (c.notAfter <= context.now) {
                out.push_back(
                    finding(Level::fail, fmt::format("{} expired on {} ({})", c.what, date, c.subject), c.evidence));
            } else if (days < thresholds::kCertificateFailWithin.count()) {
                out.push_back(finding(Level::fail,
                                      fmt::format("{} expires on {}, in {} days ({})", c.what, date, days, c.subject),
                                      c.evidence));
            } else if (days < thresholds::kCertificateWarnWithin.count()) {
                out.push_back(finding(Level::warn,
                                      fmt::format("{} expires on {}, in {} days ({})", c.what, date, days, c.subject),
                                      c.evidence));
            } else {
                ++valid;
            }
        }
        // At most five records, as onLine keeps no more.
        for (const auto& bad : unreadable_)
            out.push_back(finding(Level::warn, "certificate record without a readable expiry date", bad));
        // All certificates outside the warn window share one pass finding instead of one each.
        if (valid > 0) {
            out.push_back(
                finding(Level::pass, fmt::format("{} certificate{} valid for {} days or more", valid,
                                                 valid == 1 ? "" : "s", thresholds::kCertificateWarnWithin.count())));
        }
        // Entries were read but held no usable record at all.
        if (out.empty()) out.push_back(finding(Level::skipped, "no certificate records in the bundle"));
        return out;
    }

protected:
    void onLine(const std::string& entry, std::string_view line, std::size_t number) override {
        // Once the cap is reached every later line is ignored, unreadable ones included.
        if (line.empty() || certs_.size() >= kMaxCertificates) return;
        // Without exceptions, text that is not JSON gives a discarded value, which is not an
        // object, so such lines are dropped silently.
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object()) return;
        Certificate c;
        std::string host = memberText(record, "Hostname");
        // The presence of Hostname, whatever its type, picks the endpoint wording.
        c.what = record.contains("Hostname")
                     ? fmt::format("API endpoint certificate ({}:{})", host, memberText(record, "Port"))
                     : fmt::format("certificate in {}", memberText(record, "Filename"));
        c.subject = memberText(record, "Subject");
        c.notAfterText = memberText(record, "NotAfter");
        c.evidence = MakeEvidence(entry, number, fmt::format("NotAfter={} Subject={}", c.notAfterText, c.subject));
        auto notAfter = ParseTimeText(c.notAfterText);
        if (!notAfter) {
            // Beyond five, unreadable records are dropped without being counted.
            if (unreadable_.size() < 5) unreadable_.push_back(MakeEvidence(entry, number, line));
            return;
        }
        c.notAfter = *notAfter;
        certs_.push_back(std::move(c));
    }

private:
    std::vector<Certificate> certs_;
    std::vector<Evidence> unreadable_;
};

}  // namespace

AnalyzerPtr NewCertificatesAnalyzer(const AnalyzerRow& row) { return std::make_unique<Certificates>(row); }

}  // namespace gvx::analyze
