/*
 * Writes HostInfo as an ordered JSON object whose key order follows the assignments below.
 */
#include "sysinfo/types/host_info.h"

namespace gvx::sysinfo::types {

void to_json(nlohmann::ordered_json& j, const HostInfo& info) {
    j = nlohmann::ordered_json::object();
    j["architecture"] = info.Architecture;
    j["native_architecture"] = info.NativeArchitecture;
    j["boot_time"] = TimeToJSON(info.BootTime);
    // Three treatments of absent data: containerized is left out when unknown, ip and id are left
    // out when empty, and mac and os are written as null.
    if (info.Containerized) j["containerized"] = *info.Containerized;
    j["name"] = info.Hostname;
    if (!info.IPs.empty()) j["ip"] = info.IPs;
    j["kernel_version"] = info.KernelVersion;
    j["mac"] = info.MACs ? nlohmann::ordered_json(*info.MACs) : nlohmann::ordered_json(nullptr);
    j["os"] = info.OS ? nlohmann::ordered_json(*info.OS) : nlohmann::ordered_json(nullptr);
    j["timezone"] = info.Timezone;
    j["timezone_offset_sec"] = info.TimezoneOffsetSec;
    if (!info.UniqueID.empty()) j["id"] = info.UniqueID;
}

}  // namespace gvx::sysinfo::types
