#pragma once
// /proc/stat: the parts this provider uses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace gvx::sysinfo::providers::linuxos {

struct ProcStat {
    std::optional<int64_t> BootTime;  // "btime": seconds since the epoch
    std::vector<uint64_t> CPUTotal;   // the "cpu" line's tick counts, in the kernel's order
};

Result<ProcStat> ParseProcStat(std::string_view content);
// Reads and parses <procMount>/stat.
Result<ProcStat> ReadProcStat(const std::string& procMount);

}  // namespace gvx::sysinfo::providers::linuxos
