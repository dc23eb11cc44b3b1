/*
 * Parses /proc/stat text into ProcStat, keeping only the btime value and the aggregate cpu tick
 * counts. ReadProcStat reads the file below a proc mount and hands it to the parser.
 */
#include "sysinfo/providers/linux/proc_stat.h"

#include <charconv>

#include "sysinfo/providers/linux/text_util.h"
#include "sysinfo/providers/shared/files.h"

namespace gvx::sysinfo::providers::linuxos {

Result<ProcStat> ParseProcStat(std::string_view content) {
    ProcStat stat;
    for (std::string_view line : SplitLines(content)) {
        std::vector<std::string_view> fields = Fields(line);
        if (fields.empty()) continue;
        // A btime line needs exactly one numeric field, or the whole parse fails.
        if (fields[0] == "btime") {
            int64_t value = 0;
            if (fields.size() != 2 || !ParseInt(fields[1], value)) {
                return Errorf("couldn't parse btime line {}", Quote(line));
            }
            stat.BootTime = value;
        } else if (fields[0] == "cpu") {
            stat.CPUTotal.clear();
            for (size_t i = 1; i < fields.size(); ++i) {
                uint64_t ticks = 0;
                if (!ParseInt(fields[i], ticks)) return Errorf("couldn't parse cpu line {}", Quote(line));
                stat.CPUTotal.push_back(ticks);
            }
        }
    }
    // A missing btime line is no error; it leaves BootTime empty.
    return stat;
}

Result<ProcStat> ReadProcStat(const std::string& procMount) {
    auto content = shared::ReadFile(procMount + "/stat");
    if (!content) return content.error();
    return ParseProcStat(*content);
}

}  // namespace gvx::sysinfo::providers::linuxos
