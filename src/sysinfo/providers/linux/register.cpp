/*
 * Registers creators rather than ready providers, so each lookup builds a fresh Linux provider
 * that reads below the options' Hostfs.
 */
#include "sysinfo/providers/linux/register.h"

#include "sysinfo/providers/linux/linux_host.h"
#include "sysinfo/providers/linux/linux_process.h"

namespace gvx::sysinfo::providers::linuxos {

Status Register(registry::Registry& registry) {
    registry::HostProviderCreator hosts = [](const registry::ProviderOptions& options) {
        return std::shared_ptr<registry::HostProvider>(std::make_shared<HostProvider>(options.Hostfs));
    };
    registry::ProcessProviderCreator processes = [](const registry::ProviderOptions& options) {
        return std::shared_ptr<registry::ProcessProvider>(std::make_shared<ProcessProvider>(options.Hostfs));
    };
    // The process creator is tried only after the host creator was accepted. A refusal, such as an
    // earlier registration, is returned at once.
    if (auto s = registry.Register(std::move(hosts)); !s) return s;
    return registry.Register(std::move(processes));
}

}  // namespace gvx::sysinfo::providers::linuxos
