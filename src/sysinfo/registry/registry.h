#pragma once
// Which host and process providers answer on this platform. Providers register once at start,
// either ready-made or as a creator that builds one from ProviderOptions.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "sysinfo/types/host_info.h"
#include "sysinfo/types/process_info.h"

namespace gvx::sysinfo::registry {

struct ProviderOptions {
    // Put in front of every path read, so a copy of a host's files can stand in for it.
    std::string Hostfs;
};

class HostProvider {
public:
    virtual ~HostProvider() = default;
    virtual types::HostResult Host() = 0;
};

class ProcessProvider {
public:
    virtual ~ProcessProvider() = default;
    virtual Result<std::vector<std::shared_ptr<types::Process>>> Processes() = 0;
    virtual Result<std::shared_ptr<types::Process>> Process(int pid) = 0;
    virtual Result<std::shared_ptr<types::Process>> Self() = 0;
};

using HostProviderCreator = std::function<std::shared_ptr<HostProvider>(const ProviderOptions&)>;
using ProcessProviderCreator = std::function<std::shared_ptr<ProcessProvider>(const ProviderOptions&)>;

class Registry {
public:
    // Each kind (ready host provider, host creator, ready process provider, process creator)
    // takes one registration; a second one is refused.
    Status Register(std::shared_ptr<HostProvider> provider);
    Status Register(HostProviderCreator creator);
    Status Register(std::shared_ptr<ProcessProvider> provider);
    Status Register(ProcessProviderCreator creator);

    // The creator's provider when a creator is registered, else the ready one, else empty.
    std::shared_ptr<HostProvider> GetHostProvider(const ProviderOptions& options) const;
    std::shared_ptr<ProcessProvider> GetProcessProvider(const ProviderOptions& options) const;

private:
    mutable std::mutex mu_;
    std::shared_ptr<HostProvider> hostProvider_;
    HostProviderCreator hostCreator_;
    std::shared_ptr<ProcessProvider> processProvider_;
    ProcessProviderCreator processCreator_;
};

// The program's registry.
Registry& Default();

}  // namespace gvx::sysinfo::registry
