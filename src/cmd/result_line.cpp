/*
 * Formats one collector report as a console line: a mark chosen by status, the summary, and the
 * elapsed time.
 */
#include "cmd/result_line.h"

#include <fmt/format.h>

#include "console/console.h"

namespace gvx::cmd {

namespace {

// Failed and any value outside the three listed statuses fall out of the switch, so they get the
// failure mark.
std::string_view mark(collectors::Outcome::Status status) {
    switch (status) {
        case collectors::Outcome::Status::Collected: return console::kSuccessMark;
        case collectors::Outcome::Status::Skipped: return console::kWarningMark;
        case collectors::Outcome::Status::Failed: break;
    }
    return console::kFailureMark;
}

}  // namespace

std::string resultLine(const collectors::Report& report) {
    const collectors::Outcome& outcome = report.outcome;
    // Only a failed outcome with an empty summary gets text built from the collector name and the
    // cause. An empty summary on any other status stays empty.
    const std::string summary = outcome.summary.empty() && outcome.status == collectors::Outcome::Status::Failed
                                    ? fmt::format("{} failed with error: {}", report.collector, outcome.cause.message())
                                    : outcome.summary;
    return fmt::format("{}{} (took: {})", mark(outcome.status), summary, FormatElapsed(report.took));
}

}  // namespace gvx::cmd
