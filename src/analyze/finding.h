#pragma once
// What an analyzer reports: a level, a one-line title and the evidence that shows it. Texts taken
// from the bundle are made safe here, once: credentials redacted, control characters replaced,
// invalid UTF-8 replaced, at most one line of kMaxEvidenceChars characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gvx::analyze {

// Ordered by severity, most severe first, so that sorting by level puts failures on top.
enum class Level { fail, warn, pass, skipped };

std::string_view LevelName(Level level);

// The report's groups, most severe first, and the heading each one is shown under.
inline constexpr Level kReportLevels[] = {Level::fail, Level::warn, Level::pass, Level::skipped};
std::string_view LevelHeading(Level level);

inline constexpr std::size_t kMaxEvidenceChars = 200;
inline constexpr std::size_t kMaxTitleChars = 300;
// Extra lines of a finding (the service logs' most frequent messages).
inline constexpr std::size_t kMaxDetails = 5;

// The bundle entry (its name below the bundle's folder) and the line or value that shows the
// finding. `line` is the 1-based line number, 0 when the text is a value rather than a line.
struct Evidence {
    std::string entry;
    std::size_t line = 0;
    std::string text;
};

struct Finding {
    std::string analyzer;
    Level level = Level::pass;
    std::string title;
    std::optional<Evidence> evidence;
    std::vector<std::string> details;
};

// One line of bundle text made safe to show: redacted, cut at the first line break, control
// characters and broken UTF-8 replaced, and at most `maxChars` characters (code points; "…" marks
// a cut).
std::string SafeLine(std::string_view text, std::size_t maxChars = kMaxEvidenceChars);

// "entry:line", or the entry alone for a value.
std::string EvidenceLocation(const Evidence& evidence);

Evidence MakeEvidence(std::string_view entry, std::size_t line, std::string_view text);

// A finding whose title and evidence went through SafeLine.
Finding MakeFinding(std::string_view analyzer, Level level, std::string_view title,
                    std::optional<Evidence> evidence = std::nullopt);

}  // namespace gvx::analyze
