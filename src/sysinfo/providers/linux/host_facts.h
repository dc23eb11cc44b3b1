#pragma once
// The single-file facts of a Linux host, each read below a root prefix.

#include <string>

#include "base/result.h"

namespace gvx::sysinfo::providers::linuxos {

// <procMount>/sys/kernel/arch, or a guess from <procMount>/version when that file is absent.
Result<std::string> NativeArchitecture(const std::string& procMount);
// Whether <procMount>/1/cgroup names a container or a systemd slice; false when absent.
Result<bool> Containerized(const std::string& procMount);
// The first machine ID file below `hostfs` that exists, trimmed; "not implemented" for none.
Result<std::string> MachineID(const std::string& hostfs);

// The machine ID files, in the order they are tried.
extern const char* const machineIDFiles[3];

}  // namespace gvx::sysinfo::providers::linuxos
