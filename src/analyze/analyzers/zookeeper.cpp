// ZooKeeper: the server's role and load, from its "mntr" figures (one "zk_name<TAB>value" per line).

#include <charconv>

#include <fmt/format.h>

#include "analyze/analyzers/thresholds.h"
#include "analyze/base_analyzer.h"

namespace gvx::analyze {

namespace {

struct MntrValue {
    std::string text;
    Evidence evidence;
};

// The whole text must be a number: "12" gives 12, while "12ms" or an empty text gives none.
std::optional<double> number(const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

class Zookeeper final : public BaseAnalyzer {
public:
    using BaseAnalyzer::BaseAnalyzer;

    std::vector<Finding> Finish(const AnalysisContext&) override {
        if (!sawAnyEntry()) return {skippedForMissingEntries()};
        // Without the server state no other figure is reported.
        if (!state_) return {finding(Level::skipped, "the ZooKeeper mntr answer holds no zk_server_state")};
        std::vector<Finding> out;
        const std::string& role = state_->text;
        if (role == "leader" || role == "follower" || role == "standalone") {
            out.push_back(finding(Level::pass, "ZooKeeper server is " + role, state_->evidence));
        } else {
            out.push_back(finding(Level::fail, fmt::format("ZooKeeper server is {}, neither leader nor follower", role),
                                  state_->evidence));
        }
        check(out, outstanding_, static_cast<double>(thresholds::kZooKeeperOutstandingRequestsWarn),
              "outstanding requests", "");
        check(out, avgLatency_, thresholds::kZooKeeperAverageLatencyWarnMs, "average latency", " ms");
        check(out, maxLatency_, thresholds::kZooKeeperMaxLatencyWarnMs, "maximum latency", " ms");
        return out;
    }

protected:
    void onLine(const std::string& entry, std::string_view line, std::size_t number) override {
        // Names and values may be split by a tab or a space.
        std::size_t sep = line.find_first_of("\t ");
        if (sep == std::string_view::npos) return;
        std::string_view name = line.substr(0, sep);
        // The value runs from the first non-blank after the separator to the end of the line; a
        // line with only blanks after the name gives an empty value.
        std::string_view value = line.substr(line.find_first_not_of("\t ", sep) == std::string_view::npos
                                                 ? line.size()
                                                 : line.find_first_not_of("\t ", sep));
        // Picks the field for a known name; any other name gives nullptr and the line is ignored.
        std::optional<MntrValue>* slot = name == "zk_server_state"           ? &state_
                                         : name == "zk_outstanding_requests" ? &outstanding_
                                         : name == "zk_avg_latency"          ? &avgLatency_
                                         : name == "zk_max_latency"          ? &maxLatency_
                                                                             : nullptr;
        // Only the first line for each name is kept, and its value is capped at 64 characters.
        if (slot != nullptr && !*slot)
            *slot = MntrValue{std::string(value.substr(0, 64)), MakeEvidence(entry, number, line)};
    }

private:
    void check(std::vector<Finding>& out, const std::optional<MntrValue>& v, double limit, std::string_view what,
               std::string_view unit) const {
        if (!v) return;
        auto n = number(v->text);
        // A value that is not a number gives no finding.
        if (!n) return;
        // Only a figure strictly above the limit warns: an average latency of 100 ms passes, 101
        // ms warns.
        Level level = *n > limit ? Level::warn : Level::pass;
        out.push_back(finding(level,
                              fmt::format("ZooKeeper {}: {}{} (warning above {}{})", what, v->text, unit, limit, unit),
                              v->evidence));
    }

    // Each stays empty until its name is first met.
    std::optional<MntrValue> state_, outstanding_, avgLatency_, maxLatency_;
};

}  // namespace

AnalyzerPtr NewZooKeeperAnalyzer(const AnalyzerRow& row) { return std::make_unique<Zookeeper>(row); }

}  // namespace gvx::analyze
