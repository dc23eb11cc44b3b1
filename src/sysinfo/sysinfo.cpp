/*
 * Public entry points that look up the host or process provider in the program registry and
 * forward to it. They answer NotImplemented when no provider is registered. The registry receives
 * the Linux providers the first time any entry point asks for it. GetRuntimeInfo stands apart and
 * reads only build facts and the processor affinity.
 */
#include "sysinfo/sysinfo.h"

#include <sched.h>

#include <thread>

#include "release/metadata.h"
#include "sysinfo/providers/linux/register.h"
#include "sysinfo/types/errors.h"

namespace gvx::sysinfo {

namespace {

// The program's registry with the Linux providers in it, set up on first use.
registry::Registry& programRegistry() {
    // The lambda runs once, under the static's thread-safe initialization. If the default registry
    // already holds creators, the refusal is dropped and the earlier creators answer.
    static registry::Registry& r = []() -> registry::Registry& {
        registry::Registry& def = registry::Default();
        (void)providers::linuxos::Register(def);
        return def;
    }();
    return r;
}

std::shared_ptr<registry::ProcessProvider> processProvider(const registry::ProviderOptions& options) {
    return programRegistry().GetProcessProvider(options);
}

}  // namespace

types::HostResult Host(const registry::ProviderOptions& options) {
    auto provider = programRegistry().GetHostProvider(options);
    // No handle, and an error that IsNotImplemented recognizes.
    if (!provider) return {nullptr, types::NotImplemented()};
    return provider->Host();
}

Result<std::vector<std::shared_ptr<types::Process>>> Processes(const registry::ProviderOptions& options) {
    auto provider = processProvider(options);
    if (!provider) return types::NotImplemented();
    return provider->Processes();
}

Result<std::shared_ptr<types::Process>> Process(int pid, const registry::ProviderOptions& options) {
    auto provider = processProvider(options);
    if (!provider) return types::NotImplemented();
    return provider->Process(pid);
}

Result<std::shared_ptr<types::Process>> Self(const registry::ProviderOptions& options) {
    auto provider = processProvider(options);
    if (!provider) return types::NotImplemented();
    return provider->Self();
}

types::RuntimeInfo GetRuntimeInfo() {
    // The same build texts the release metadata shows.
    release::Metadata build = release::NewMetadata("", "", "", {});
    types::RuntimeInfo info;
    info.OS = "linux";
    info.Arch = build.Architecture;
    // Counts the processors this process may run on; pinned to 2 of 8, it gives 2.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        info.MaxProcs = CPU_COUNT(&set);
    }
    // Falls back when the affinity call fails or counts none. hardware_concurrency may return 0,
    // so the result is at least 1.
    if (info.MaxProcs <= 0) info.MaxProcs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    info.Version = build.ToolchainVersion;
    return info;
}

}  // namespace gvx::sysinfo
