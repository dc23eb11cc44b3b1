#pragma once
// When the host booted, read once per proc mount and then reused.

#include <string>

#include "base/result.h"
#include "base/time_format.h"
#include "sysinfo/providers/linux/proc_stat.h"

namespace gvx::sysinfo::providers::linuxos {

// The "btime" of <procMount>/stat. The first successful answer for a proc mount is kept for
// the rest of the process; failures are not kept.
Result<SysNanos> BootTime(const std::string& procMount);
// The same, taking the value from an already parsed /proc/stat when nothing is kept yet.
Result<SysNanos> BootTime(const std::string& procMount, const ProcStat& alreadyRead);

}  // namespace gvx::sysinfo::providers::linuxos
