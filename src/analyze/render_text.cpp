/*
 * Renders a Report as plain text for a terminal: a heading with the bundle name and entry count,
 * groups in kReportLevels order with a console mark before each finding, then a closing count
 * line. Finding texts are printed as stored; only the bundle name goes through SafeLine here.
 */
#include <fmt/format.h>

#include "analyze/analyze.h"
#include "console/console.h"

namespace gvx::analyze {

namespace {

// The console's marks: the warning mark also stands for skipped steps there.
std::string_view mark(Level level) {
    switch (level) {
        case Level::fail: return console::kFailureMark;
        case Level::pass: return console::kSuccessMark;
        case Level::warn:
        case Level::skipped: return console::kWarningMark;
    }
    // Reached only for a value outside the enumerators.
    return "";
}

}  // namespace

std::string RenderText(const Report& report) {
    std::string out =
        fmt::format("Analysis of {} ({} entries)\n", SafeLine(report.bundle, kMaxTitleChars), report.entries);
    for (Level level : kReportLevels) {
        std::size_t count = report.Count(level);
        if (count == 0) continue;
        out += fmt::format("\n{} ({}):\n", LevelHeading(level), count);
        for (const auto& f : report.findings) {
            if (f.level != level) continue;
            // The mark is written directly before the analyzer name, with no separator added here.
            out += fmt::format("  {}{}: {}\n", mark(level), f.analyzer, f.title);
            if (f.evidence) out += fmt::format("      {}: {}\n", EvidenceLocation(*f.evidence), f.evidence->text);
            // Details are indented under their finding, one dash per line.
            for (const auto& d : f.details) out += fmt::format("      - {}\n", d);
        }
    }
    out += fmt::format("\n{} findings: {} fail, {} warn, {} pass, {} skipped\n", report.findings.size(),
                       report.Count(Level::fail), report.Count(Level::warn), report.Count(Level::pass),
                       report.Count(Level::skipped));
    return out;
}

}  // namespace gvx::analyze
