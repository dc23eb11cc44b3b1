/*
 * Stores at most one of each of four provider kinds behind one mutex. A lookup prefers the creator
 * over the ready provider. Registration and lookup both take the lock.
 */
#include "sysinfo/registry/registry.h"

namespace gvx::sysinfo::registry {

namespace {

template <typename T>
Status registerOnce(std::mutex& mu, T& slot, T value, const char* kind) {
    // An empty value is refused before locking. The check and the store happen under one lock, so
    // two racing registrations of a kind cannot both succeed.
    if (!value) return Errorf("{} must not be empty", kind);
    std::lock_guard<std::mutex> lock(mu);
    if (slot) return Errorf("{} already registered", kind);
    slot = std::move(value);
    return Ok();
}

}  // namespace

Status Registry::Register(std::shared_ptr<HostProvider> provider) {
    return registerOnce(mu_, hostProvider_, std::move(provider), "host provider");
}

Status Registry::Register(HostProviderCreator creator) {
    return registerOnce(mu_, hostCreator_, std::move(creator), "host provider creator");
}

Status Registry::Register(std::shared_ptr<ProcessProvider> provider) {
    return registerOnce(mu_, processProvider_, std::move(provider), "process provider");
}

Status Registry::Register(ProcessProviderCreator creator) {
    return registerOnce(mu_, processCreator_, std::move(creator), "process provider creator");
}

std::shared_ptr<HostProvider> Registry::GetHostProvider(const ProviderOptions& options) const {
    std::lock_guard<std::mutex> lock(mu_);
    // Each call runs the creator again and returns a new provider. The creator runs with mu_ held,
    // so it must not use this registry itself.
    if (hostCreator_) return hostCreator_(options);
    return hostProvider_;
}

std::shared_ptr<ProcessProvider> Registry::GetProcessProvider(const ProviderOptions& options) const {
    std::lock_guard<std::mutex> lock(mu_);
    if (processCreator_) return processCreator_(options);
    return processProvider_;
}

Registry& Default() {
    // Built on first call and shared by every caller.
    static Registry registry;
    return registry;
}

}  // namespace gvx::sysinfo::registry
