#pragma once
// Host, operating-system and process facts of the machine the program runs on. These read the
// real host directly (below ProviderOptions::Hostfs), never the simulated one.

#include <memory>
#include <vector>

#include "base/result.h"
#include "sysinfo/registry/registry.h"
#include "sysinfo/types/host_info.h"
#include "sysinfo/types/process_info.h"
#include "sysinfo/types/runtime_info.h"

namespace gvx::sysinfo {

// The host handle with the joined error of every fact that failed; no handle when /proc/stat
// could not be read. "not implemented" without a registered provider.
types::HostResult Host(const registry::ProviderOptions& options = {});

// One handle per process, or "error fetching all processes: ...".
Result<std::vector<std::shared_ptr<types::Process>>> Processes(const registry::ProviderOptions& options = {});
Result<std::shared_ptr<types::Process>> Process(int pid, const registry::ProviderOptions& options = {});
Result<std::shared_ptr<types::Process>> Self(const registry::ProviderOptions& options = {});

// The program's own build and processor facts.
types::RuntimeInfo GetRuntimeInfo();

}  // namespace gvx::sysinfo
