#pragma once
// The kernel's identity as uname reports it.

#include <string>

#include "base/result.h"

namespace gvx::sysinfo::providers::shared {

struct KernelIdentity {
    std::string Machine;   // x86_64, aarch64, ...
    std::string Release;   // the kernel version text
    std::string Nodename;  // the host name
};

Result<KernelIdentity> Uname();

}  // namespace gvx::sysinfo::providers::shared
