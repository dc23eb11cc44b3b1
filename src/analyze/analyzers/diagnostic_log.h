#pragma once
// The records of the bundle's own diagnostic log (gvx-diagnostics.log): time, level, logger name
// and message, separated by tabs. A message with line breaks continues on lines without tabs.

#include <optional>
#include <string_view>

namespace gvx::analyze {

inline constexpr std::string_view kDiagnosticLogEntry = "gvx-diagnostics.log";

struct LogRecord {
    std::string_view time;
    std::string_view level;  // INFO, WARN or ERROR
    std::string_view logger;
    std::string_view message;
};

// None for a line that does not start a record (a continuation line).
std::optional<LogRecord> ParseLogRecord(std::string_view line);

}  // namespace gvx::analyze
