/*
 * Writes the runtime facts as one JSON object with the members os, arch, max_procs and version, in
 * that order.
 */
#include "sysinfo/types/runtime_info.h"

namespace gvx::sysinfo::types {

void to_json(nlohmann::ordered_json& j, const RuntimeInfo& info) {
    j = nlohmann::ordered_json::object();
    j["os"] = info.OS;
    j["arch"] = info.Arch;
    j["max_procs"] = info.MaxProcs;
    j["version"] = info.Version;
}

}  // namespace gvx::sysinfo::types
