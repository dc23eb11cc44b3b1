#pragma once
// What a host is, and the handle a host provider answers with.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "sysinfo/types/os_info.h"
#include "sysinfo/types/time_json.h"

namespace gvx::sysinfo::types {

struct HostInfo {
    std::string Architecture;
    std::string NativeArchitecture;
    PointInTime BootTime;
    std::optional<bool> Containerized;  // empty when its reader failed
    std::string Hostname;
    std::vector<std::string> IPs;  // address/prefix length
    std::string KernelVersion;
    std::optional<std::vector<std::string>> MACs;  // empty when the interfaces were not read
    std::optional<OSInfo> OS;
    std::string Timezone;
    int TimezoneOffsetSec = 0;
    std::string UniqueID;
};

// Members in their fixed order; optional members left out or null as the bundle format has them.
void to_json(nlohmann::ordered_json& j, const HostInfo& info);

class Host {
public:
    virtual ~Host() = default;
    virtual HostInfo Info() const = 0;
};

// A host provider's answer: the handle (empty when nothing could be read) together with the
// joined error of every fact that failed. Both may be set.
struct HostResult {
    std::shared_ptr<Host> host;
    std::optional<Error> error;
};

}  // namespace gvx::sysinfo::types
