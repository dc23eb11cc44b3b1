// Memory: little memory available, swap in use, and the kernel's out-of-memory kills, from the
// top and dmesg outputs.

#include <re2/re2.h>

#include <fmt/format.h>

#include "analyze/analyzers/thresholds.h"
#include "analyze/base_analyzer.h"

namespace gvx::analyze {

namespace {

// Every other entry is treated as a kernel-message log; only this one is parsed for top's summary
// lines.
constexpr std::string_view kTopEntry = "system/top.txt";

// One figure from top with the line it came from; the -1 marks it unread, and onLine only fills a
// figure that is still unread, so the first matching line wins.
struct Figure {
    double value = -1;  // -1: not read
    std::optional<Evidence> evidence;
};

class Memory final : public BaseAnalyzer {
public:
    using BaseAnalyzer::BaseAnalyzer;

    std::vector<Finding> Finish(const AnalysisContext&) override {
        if (!sawAnyEntry()) return {skippedForMissingEntries()};
        std::vector<Finding> out;
        // From the sample lines, 10500.0 of 15950.1 MiB gives 65.8%, a pass; below
        // kMemoryAvailableWarnPercent (10%) it warns.
        if (memTotal_.value > 0 && available_.value >= 0) {
            double percent = 100.0 * available_.value / memTotal_.value;
            std::string title = fmt::format("{:.1f}% of memory available ({} of {} {})", percent, available_.value,
                                            memTotal_.value, unit_);
            out.push_back(finding(percent < thresholds::kMemoryAvailableWarnPercent ? Level::warn : Level::pass, title,
                                  available_.evidence));
        }
        // A value of -1 means no Swap line was read, so neither swap finding is made.
        if (swapUsed_.value > 0) {
            out.push_back(
                finding(Level::warn, fmt::format("swap in use: {} {}", swapUsed_.value, unit_), swapUsed_.evidence));
        } else if (swapUsed_.value == 0) {
            out.push_back(finding(Level::pass, "no swap in use", swapUsed_.evidence));
        }
        // The pass needs sawDmesg_ so that a bundle with only top's output does not claim there
        // were no kills.
        if (oomKills_ > 0) {
            out.push_back(finding(
                Level::fail,
                fmt::format("{} out-of-memory kill{} recorded by the kernel", oomKills_, oomKills_ == 1 ? "" : "s"),
                firstKill_));
        } else if (sawDmesg_) {
            out.push_back(finding(Level::pass, "no out-of-memory kill in the kernel messages"));
        }
        // Entries were seen but none gave a figure or a kernel-message line.
        if (out.empty()) out.push_back(finding(Level::skipped, "no memory figures in the collected outputs"));
        return out;
    }

protected:
    void onLine(const std::string& entry, std::string_view line, std::size_t number) override {
        // Each non-top entry counts as a kernel-message log, even when no line matches.
        if (entry != kTopEntry) {
            sawDmesg_ = true;
            if (line.find("Killed process") != std::string_view::npos ||
                line.find("Out of memory: Kill process") != std::string_view::npos) {
                // The post-increment tests the old count, so only the first kill line is kept as
                // evidence.
                if (oomKills_++ == 0) firstKill_ = MakeEvidence(entry, number, line);
            }
            return;
        }
        // "MiB Mem :  15950.1 total,   1011.5 free,   5000.2 used,   9938.4 buff/cache"
        // "MiB Swap:   2048.0 total,   2048.0 free,      0.0 used.  10500.0 avail Mem"
        static const RE2 memLine(R"(^(\w+) Mem\s*:)");
        static const RE2 swapLine(R"(^(\w+) Swap\s*:)");
        // The optional "+" accepts a number followed by a plus sign before the label.
        static const RE2 total(R"(([0-9.]+)\+?\s+total)");
        static const RE2 used(R"(([0-9.]+)\+?\s+used)");
        static const RE2 avail(R"(([0-9.]+)\+?\s+avail Mem)");
        std::string unit;
        double value = 0;
        auto evidence = [&] { return MakeEvidence(entry, number, line); };
        // The unit word before "Mem" (such as "MiB") is kept for the titles and used for all three
        // figures.
        if (memTotal_.value < 0 && RE2::PartialMatch(line, memLine, &unit) && RE2::PartialMatch(line, total, &value)) {
            unit_ = unit;
            memTotal_ = {value, evidence()};
        } else if (swapUsed_.value < 0 && RE2::PartialMatch(line, swapLine)) {
            if (RE2::PartialMatch(line, used, &value)) swapUsed_ = {value, evidence()};
            if (RE2::PartialMatch(line, avail, &value)) available_ = {value, evidence()};
        }
    }

private:
    Figure memTotal_, available_, swapUsed_;
    std::string unit_;
    std::size_t oomKills_ = 0;
    std::optional<Evidence> firstKill_;
    bool sawDmesg_ = false;
};

}  // namespace

AnalyzerPtr NewMemoryAnalyzer(const AnalyzerRow& row) { return std::make_unique<Memory>(row); }

}  // namespace gvx::analyze
