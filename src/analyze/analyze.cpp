/*
 * Runs every analyzer of the table over one bundle in a single streaming pass, then asks each in
 * turn for its findings and gathers them into one report sorted by level. An analyzer that stopped
 * during the pass, or whose Finish throws, gives one skipped finding that carries the message
 * instead. Each analyzer's findings are capped before they join the report, and each analyzer is
 * released as soon as its findings are taken. The finished report then chooses its rendering and
 * the command's status.
 */
#include "analyze/analyze.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "analyze/analyzer_table.h"

namespace gvx::analyze {

// A linear scan over all findings on each call.
std::size_t Report::Count(Level level) const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [level](const Finding& f) { return f.level == level; }));
}

namespace {

// Keeps the most severe findings of one analyzer and sums up the rest in one finding.
void capFindings(std::vector<Finding>& findings, std::string_view analyzer) {
    if (findings.size() <= kMaxFindingsPerAnalyzer) return;
    // Stable, so the most severe come first and equal levels keep the analyzer's own order.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.level < b.level; });
    // One place is kept for the summary. With 30 findings and a cap of 25, 24 are kept and dropped
    // is 30 - 24 = 6, and the list ends at exactly 25.
    std::size_t dropped = findings.size() - (kMaxFindingsPerAnalyzer - 1);
    // After the sort, the first dropped finding has the most severe level of all those dropped, so
    // the summary is ranked no lower than anything it hides.
    Level worstDropped = findings[kMaxFindingsPerAnalyzer - 1].level;
    findings.resize(kMaxFindingsPerAnalyzer - 1);
    findings.push_back(MakeFinding(analyzer, worstDropped, fmt::format("{} more findings not listed", dropped)));
}

}  // namespace

Result<Report> AnalyzeBundle(ByteSource& source, std::string_view bundleName, const AnalysisContext& context) {
    const auto& table = AnalyzerTable();
    std::vector<AnalyzerPtr> analyzers = NewAnalyzers();
    std::vector<AnalyzerFailure> failed;
    // Analyzers that stop during the pass are listed in `failed` by index; only an error of the
    // stream itself ends the whole analysis.
    auto summary = StreamBundle(source, analyzers, failed);
    if (!summary) return summary.error();

    Report report;
    report.bundle = std::string(bundleName);
    report.entries = summary->entries;
    std::map<std::size_t, std::string> failures;
    // emplace keeps the first message when one index is listed twice.
    for (const auto& f : failed) failures.emplace(f.index, f.message);
    // table[i] names analyzers[i] because NewAnalyzers builds them in table order.
    for (std::size_t i = 0; i < analyzers.size(); ++i) {
        std::vector<Finding> findings;
        if (auto it = failures.find(i); it != failures.end()) {
            findings.push_back(MakeFinding(table[i].name, Level::skipped, "analyzer stopped: " + it->second));
        } else {
            try {
                findings = analyzers[i]->Finish(context);
            } catch (const std::exception& e) {
                findings = {MakeFinding(table[i].name, Level::skipped, std::string("analyzer stopped: ") + e.what())};
            }
        }
        capFindings(findings, table[i].name);
        for (auto& f : findings) report.findings.push_back(std::move(f));
        analyzers[i].reset();  // what it kept is no longer needed
    }
    // Stable, so within a level the findings stay in table order, as Report promises.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.level < b.level; });
    return report;
}

Result<Report> AnalyzeBundleFile(const std::string& path, const AnalysisContext& context) {
    auto source = OpenFileSource(path);
    if (!source) return source.error();
    // The path also serves as the report's bundle name.
    return AnalyzeBundle(**source, path, context);
}

Result<Format> ParseFormat(std::string_view name) {
    if (name == "text") return Format::text;
    if (name == "json") return Format::json;
    if (name == "html") return Format::html;
    return Errorf("unknown format \"{}\": use text, json or html", name);
}

std::string Render(const Report& report, Format format) {
    switch (format) {
        case Format::json: return RenderJSON(report);
        case Format::html: return RenderHTML(report);
        case Format::text: break;
    }
    // Text is the fallback for any value the switch does not return on.
    return RenderText(report);
}

int StatusFor(const Report& report, bool strict) {
    // Without `strict` the status is 0 whatever was found.
    return strict && report.Count(Level::fail) > 0 ? kStatusFailFinding : 0;
}

}  // namespace gvx::analyze
