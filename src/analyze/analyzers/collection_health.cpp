// Collection health: steps that failed, timed out or were skipped, and the ERROR and WARN records
// of the diagnostic log, per logger (one logger per collector).

#include <map>

#include <fmt/format.h>

#include "analyze/analyzers/diagnostic_log.h"
#include "analyze/base_analyzer.h"

namespace gvx::analyze {

namespace {

// Loggers are the program's own few names; a damaged log could hold many.
constexpr std::size_t kMaxLoggers = 64;
// Caps the fail findings for single failed or timed-out steps; later ones are not counted.
constexpr std::size_t kMaxNotableRecords = 20;

// How many records one logger had of one kind, and the first of them as evidence.
struct LevelCount {
    std::size_t count = 0;
    std::optional<Evidence> first;
};

struct LoggerRecords {
    LevelCount errors;
    LevelCount warnings;
    LevelCount skipped;  // steps that did not run (one finding per logger: sar skips six commands)
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Reads the diagnostic log line by line: failed and timed-out steps become fail findings as they
// arrive, while skipped steps and ERROR and WARN records are only counted per logger and summed up
// in Finish.
class CollectionHealth final : public BaseAnalyzer {
public:
    using BaseAnalyzer::BaseAnalyzer;

    std::vector<Finding> Finish(const AnalysisContext&) override {
        if (!sawAnyEntry()) return {skippedForMissingEntries()};
        // The fail findings come first; the map then yields the loggers in name order.
        std::vector<Finding> out = std::move(notable_);
        for (const auto& [logger, records] : loggers_) {
            if (records.skipped.count > 0) {
                out.push_back(finding(Level::warn,
                                      fmt::format("{}: {} collection step{} skipped", logger, records.skipped.count,
                                                  records.skipped.count == 1 ? "" : "s"),
                                      records.skipped.first));
            }
            if (records.errors.count > 0) {
                out.push_back(finding(Level::warn,
                                      fmt::format("{}: {} ERROR record{} in the diagnostic log", logger,
                                                  records.errors.count, records.errors.count == 1 ? "" : "s"),
                                      records.errors.first));
            }
            if (records.warnings.count > 0) {
                out.push_back(finding(Level::warn,
                                      fmt::format("{}: {} WARN record{} in the diagnostic log", logger,
                                                  records.warnings.count, records.warnings.count == 1 ? "" : "s"),
                                      records.warnings.first));
            }
        }
        // records_ counts only lines that start a record, not continuation lines.
        if (out.empty())
            out.push_back(finding(
                Level::pass,
                fmt::format("no failed, timed-out or skipped step and no ERROR or WARN record in {} log records",
                            records_)));
        return out;
    }

protected:
    void onLine(const std::string& entry, std::string_view line, std::size_t number) override {
        auto record = ParseLogRecord(line);
        // Continuation lines are ignored, so a message that spans lines is judged by its first
        // line only.
        if (!record) return;
        ++records_;
        std::string_view message = record->message;
        // The timeout wording is tested first, so a message matching both gives only the timeout
        // finding.
        if (contains(message, ", canceled by ") && contains(message, " timeout (took: ")) {
            note(Level::fail, fmt::format("{}: a step timed out", record->logger), entry, line, number);
        } else if (contains(message, " failed with error: ")) {
            note(Level::fail, fmt::format("{}: a step failed", record->logger), entry, line, number);
        }
        // A skip is recognised at any level, INFO included.
        bool skipped = message.starts_with("Skipping ") || contains(message, "skipping collection") ||
                       contains(message, "skipping zkstat collection");
        // INFO and DEBUG records that are not skips stop here.
        if (!skipped && record->level != "ERROR" && record->level != "WARN") return;
        auto it = loggers_.find(record->logger);
        if (it == loggers_.end()) {
            // New loggers past the cap are dropped while loggers already seen keep counting.
            if (loggers_.size() >= kMaxLoggers) return;
            it = loggers_.emplace(std::string(record->logger), LoggerRecords{}).first;
        }
        // Skipped wins over ERROR, which wins over WARN, so each record is counted exactly once.
        LevelCount& count = skipped                    ? it->second.skipped
                            : record->level == "ERROR" ? it->second.errors
                                                       : it->second.warnings;
        // The post-increment stores evidence only for the first record of each kind.
        if (count.count++ == 0) count.first = MakeEvidence(entry, number, line);
    }

private:
    void note(Level level, std::string title, const std::string& entry, std::string_view line, std::size_t number) {
        if (notable_.size() >= kMaxNotableRecords) return;
        notable_.push_back(finding(level, title, MakeEvidence(entry, number, line)));
    }

    // std::less<> lets find take the record's string_view without building a string.
    std::map<std::string, LoggerRecords, std::less<>> loggers_;
    std::vector<Finding> notable_;
    std::size_t records_ = 0;
};

}  // namespace

AnalyzerPtr NewCollectionHealthAnalyzer(const AnalyzerRow& row) { return std::make_unique<CollectionHealth>(row); }

}  // namespace gvx::analyze
