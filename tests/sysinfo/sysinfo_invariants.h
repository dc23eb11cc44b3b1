#pragma once
// Properties of the readers of release files, /proc/stat and /proc/<pid>/stat on any bytes,
// checked by their fuzz targets and by the replay of kept inputs. Empty when they hold, else the
// first one broken.

#include <string>
#include <string_view>

#include "sysinfo/providers/linux/linux_process.h"
#include "sysinfo/providers/linux/os_release.h"
#include "sysinfo/providers/linux/proc_stat.h"

namespace gvx::sysinfo::invariants {

inline bool hasOuterSpace(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    return !s.empty() &&
           (kSpace.find(s.front()) != std::string_view::npos || kSpace.find(s.back()) != std::string_view::npos);
}

// Keys are trimmed, hold no "=" and no line feed, and never start a comment; lines are read
// one by one, so reading the text twice in a row gives the same fields. (A value may hold a
// line feed: a quoted "\n" escape stands for one.)
inline std::string checkOSRelease(std::string_view content) {
    using providers::linuxos::ParseOSRelease;
    auto fields = ParseOSRelease(content);
    if (!fields) return "";
    for (const auto& [key, value] : *fields) {
        if (key.find('=') != std::string::npos || key.find('\n') != std::string::npos)
            return "key holds = or a line feed: " + key;
        if (hasOuterSpace(key)) return "key not trimmed: " + key;
        if (!key.empty() && key.front() == '#') return "comment read as a key: " + key;
    }
    std::string twice = std::string(content) + "\n" + std::string(content);
    auto again = ParseOSRelease(twice);
    if (!again) return "the text twice is refused: " + again.error().message();
    if (*again != *fields) return "the text twice reads differently";
    return "";
}

// The cpu line's counts are words of the text; a process's name is the text between the first
// "(" and the last ")".
inline std::string checkProcStat(std::string_view content) {
    using namespace providers::linuxos;
    if (auto stat = ParseProcStat(content)) {
        if (!stat->CPUTotal.empty() && content.find("cpu") == std::string_view::npos)
            return "cpu counts without a cpu line";
        if (stat->BootTime && content.find("btime") == std::string_view::npos) return "boot time without a btime line";
    }
    if (auto process = ParseProcessStat(content)) {
        size_t open = content.find('(');
        size_t close = content.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            return "name without parentheses";
        if (process->Name != content.substr(open + 1, close - open - 1)) return "name is not the text in parentheses";
    }
    return "";
}

}  // namespace gvx::sysinfo::invariants
