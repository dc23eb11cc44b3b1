#pragma once
// The operating system identity of a Linux host, from its release files.

#include <string>

#include "base/result.h"
#include "sysinfo/types/os_info.h"

namespace gvx::sysinfo::providers::linuxos {

// From <hostfs>/etc/lsb-release and <hostfs>/etc/os-release; from the distribution release file
// when os-release is missing, empty or unparseable, and for the redhat family also its numbers.
Result<types::OSInfo> OperatingSystem(const std::string& hostfs);

// From the first usable <hostfs>/etc/*-release file other than os-release and lsb-release.
Result<types::OSInfo> DistribRelease(const std::string& hostfs);

}  // namespace gvx::sysinfo::providers::linuxos
