#include "analyze/analyzers/diagnostic_log.h"

namespace gvx::analyze {

std::optional<LogRecord> ParseLogRecord(std::string_view line) {
    LogRecord r;
    std::string_view* fields[] = {&r.time, &r.level, &r.logger};
    for (auto* field : fields) {
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        *field = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    r.message = line;
    // A record starts with a time ("2025-03-05T02:06:11.123+0100"): a digit, and a known level.
    if (r.time.empty() || r.time[0] < '0' || r.time[0] > '9') return std::nullopt;
    if (r.level != "INFO" && r.level != "WARN" && r.level != "ERROR" && r.level != "DEBUG") return std::nullopt;
    return r;
}

}  // namespace gvx::analyze
