#pragma once
// The analysis of a bundle: one streaming pass with every built-in analyzer, a report of their
// findings, and its three renderings.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/analyzer.h"
#include "analyze/bundle_stream.h"
#include "analyze/finding.h"
#include "base/result.h"

namespace gvx::analyze {

struct Report {
    std::string bundle;  // as named by the caller
    std::size_t entries = 0;
    // Sorted by level (fail, warn, pass, skipped), table order within a level.
    std::vector<Finding> findings;

    std::size_t Count(Level level) const;
};

// More findings than this from one analyzer are summed up in one last finding.
inline constexpr std::size_t kMaxFindingsPerAnalyzer = 25;

Result<Report> AnalyzeBundle(ByteSource& source, std::string_view bundleName, const AnalysisContext& context);
Result<Report> AnalyzeBundleFile(const std::string& path, const AnalysisContext& context);

enum class Format { text, json, html };
// "text", "json" or "html".
Result<Format> ParseFormat(std::string_view name);

// Findings grouped by level, with the console's marks; ends with a summary line.
std::string RenderText(const Report& report);
// The documented JSON shape (README, "analyze"), two-space indentation and a final line feed.
std::string RenderJSON(const Report& report);
// One self-contained page: inline styles, no scripts, no external resources, all text escaped.
std::string RenderHTML(const Report& report);
std::string Render(const Report& report, Format format);

// The command's status once the analysis ran: 0, or 2 when `strict` and any finding failed.
inline constexpr int kStatusFailFinding = 2;
int StatusFor(const Report& report, bool strict);

}  // namespace gvx::analyze
