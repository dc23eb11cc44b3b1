// Service logs: per service, how many ERROR lines its bundled logs hold, its most frequent error
// messages once numbers, ids and times are masked, and when errors were first and last seen.

#include <algorithm>
#include <map>
#include <unordered_map>

#include <re2/re2.h>

#include <fmt/format.h>

#include "analyze/analyzers/diagnostic_log.h"
#include "analyze/analyzers/thresholds.h"
#include "analyze/base_analyzer.h"
#include "analyze/redact_line.h"

namespace gvx::analyze {

namespace {

// Bucket that takes every service met after kMaxServicesTracked services are tracked.
constexpr std::string_view kOtherServices = "(other services)";
constexpr std::string_view kLevelWord = "ERROR";

bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// "ERROR" as a word of its own ("[ERROR]", " ERROR ", "level=ERROR"), not inside "ERRORS".
bool isErrorLine(std::string_view line) {
    std::size_t at = 0;
    // For "ERRORS", at is 0 and end is 5 where 'S' is a word character, so the search goes on; in
    // "level=ERROR" the '=' and the line's end bound it, so it matches.
    while ((at = line.find(kLevelWord, at)) != std::string_view::npos) {
        std::size_t end = at + kLevelWord.size();
        if ((at == 0 || !isWordChar(line[at - 1])) && (end == line.size() || !isWordChar(line[end]))) return true;
        at = end;
    }
    return false;
}

// The service an entry belongs to: the folder below services/, else the entry's first folder.
std::string_view serviceOf(std::string_view entry) {
    // 9 is the length of "services/": "services/api/app.log" gives "api", "kafka/server.log" gives
    // "kafka", and an entry without a slash is its own service.
    if (entry.starts_with("services/")) entry.remove_prefix(9);
    std::size_t slash = entry.find('/');
    return slash == std::string_view::npos ? entry : entry.substr(0, slash);
}

// Same message, different numbers: times, ids and numbers become placeholders.
std::string maskMessage(std::string_view line) {
    static const RE2 times(
        R"(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(?:[.,]\d+)?(?:Z|[+-]\d{2}:?\d{2})?|\b\d{2}:\d{2}:\d{2}(?:[.,]\d+)?)");
    static const RE2 ids(
        R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b|\b(?:0x)?[0-9a-f]*[0-9][0-9a-f]*[a-f][0-9a-f]*\b|\b(?:0x)?[0-9a-f]*[a-f][0-9a-f]*[0-9][0-9a-f]*\b)");
    static const RE2 numbers(R"(\d+(?:\.\d+)?)");
    // Times are masked before ids and numbers so a date is not broken into several <n>; ids before
    // numbers so a hex id becomes one <id>. For example "retry 3 at 12:00:01" becomes "retry <n>
    // at <time>".
    std::string out = RedactLine(line);
    RE2::GlobalReplace(&out, times, "<time>");
    RE2::GlobalReplace(&out, ids, "<id>");
    RE2::GlobalReplace(&out, numbers, "<n>");
    // Caps the masked text at four times kMaxErrorMessageChars, 800 bytes, to bound each stored
    // key.
    if (out.size() > thresholds::kMaxErrorMessageChars * 4) out.resize(thresholds::kMaxErrorMessageChars * 4);
    return out;
}

// Only a full date-time counts, not a bare time of day; the result points into line and is empty
// when none is found.
std::string_view timeOf(std::string_view line) {
    static const RE2 re(R"((\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(?:[.,]\d+)?(?:Z|[+-]\d{2}:?\d{2})?))");
    re2::StringPiece found;
    if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), re, &found)) return {found.data(), found.size()};
    return {};
}

// Per-service counts gathered while lines stream in and read back in Finish.
struct ServiceErrors {
    std::size_t errors = 0;
    std::size_t entries = 0;
    std::string firstSeen, lastSeen;  // ISO texts compare in time order within one zone
    std::optional<Evidence> firstLine;
    // Masked message to the number of lines that had it.
    std::unordered_map<std::string, std::size_t> messages;
    std::size_t uncounted = 0;  // errors whose message was not kept (the cap was reached)
};

class ServiceLogs final : public BaseAnalyzer {
public:
    using BaseAnalyzer::BaseAnalyzer;

    // The diagnostic log entry is left out even when a pattern matches it.
    bool Wants(std::string_view entry) const override {
        return entry != kDiagnosticLogEntry && BaseAnalyzer::Wants(entry);
    }

    std::vector<Finding> Finish(const AnalysisContext&) override {
        if (!sawAnyEntry()) return {skippedForMissingEntries()};
        std::vector<Finding> out;
        std::size_t quiet = 0;
        // services_ is ordered by name, so the findings come out in service order.
        for (auto& [service, s] : services_) {
            if (s.errors == 0) {
                ++quiet;
                continue;
            }
            std::string when =
                s.firstSeen.empty() ? std::string() : fmt::format(", first {}, last {}", s.firstSeen, s.lastSeen);
            Finding f = finding(Level::warn,
                                fmt::format("service {}: {} ERROR line{} in {} log entr{}{}", service, s.errors,
                                            s.errors == 1 ? "" : "s", s.entries, s.entries == 1 ? "y" : "ies", when),
                                s.firstLine);
            // The string_views point at the keys of s.messages, which outlive this vector.
            std::vector<std::pair<std::string_view, std::size_t>> top(s.messages.begin(), s.messages.end());
            std::size_t n = std::min(thresholds::kTopErrorMessages, top.size());
            // Only the first n places are sorted: most frequent first, ties in alphabetical order.
            std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(n), top.end(),
                              [](const auto& a, const auto& b) {
                                  return a.second != b.second ? a.second > b.second : a.first < b.first;
                              });
            for (std::size_t i = 0; i < n; ++i)
                f.details.push_back(SafeLine(fmt::format("{}x {}", top[i].second, top[i].first)));
            if (s.uncounted > 0)
                f.details.push_back(fmt::format("{} more lines not grouped (too many distinct messages)", s.uncounted));
            out.push_back(std::move(f));
        }
        if (quiet > 0) {
            // entries_ counts the log entries of every service, not just the quiet ones.
            out.push_back(finding(Level::pass, fmt::format("{} service{} without ERROR lines in {} log entries", quiet,
                                                           quiet == 1 ? "" : "s", entries_)));
        }
        return out;
    }

protected:
    void onLine(const std::string& entry, std::string_view line, std::size_t number) override {
        if (!isErrorLine(line)) return;
        // current_ was set by onBegin for this entry.
        ServiceErrors& s = *current_;
        ++s.errors;
        if (!s.firstLine) s.firstLine = MakeEvidence(entry, number, line);
        // Caps the stored time text at 40 characters.
        std::string_view time = timeOf(line).substr(0, 40);
        if (!time.empty()) {
            // Plain text comparison stands for time order, which holds for same-zone ISO texts.
            if (s.firstSeen.empty() || time < s.firstSeen) s.firstSeen = std::string(time);
            if (s.lastSeen.empty() || time > s.lastSeen) s.lastSeen = std::string(time);
        }
        std::string message = maskMessage(line);
        auto it = s.messages.find(message);
        if (it != s.messages.end()) {
            ++it->second;
        } else if (distinctMessages_ < thresholds::kMaxDistinctErrorMessages) {
            s.messages.emplace(std::move(message), 1);
            ++distinctMessages_;
        } else {
            ++s.uncounted;
        }
    }

    void onEntryEnd(const std::string&) override { current_ = nullptr; }

    // The map's node pointers stay valid across later insertions, so current_ can be kept for the
    // whole entry.
    void onBegin(const std::string& entry) override {
        std::string_view service = serviceOf(entry);
        auto it = services_.find(service);
        if (it == services_.end()) {
            // Once the cap is reached, every new service goes to kOtherServices; try_emplace
            // reuses that bucket after the first time.
            if (services_.size() >= thresholds::kMaxServicesTracked) service = kOtherServices;
            it = services_.try_emplace(std::string(service)).first;
        }
        current_ = &it->second;
        ++current_->entries;
        ++entries_;
    }

private:
    // std::less<> lets services_.find take a string_view without building a string.
    std::map<std::string, ServiceErrors, std::less<>> services_;
    ServiceErrors* current_ = nullptr;
    std::size_t distinctMessages_ = 0;
    std::size_t entries_ = 0;
};

}  // namespace

AnalyzerPtr NewServiceLogsAnalyzer(const AnalyzerRow& row) { return std::make_unique<ServiceLogs>(row); }

}  // namespace gvx::analyze
