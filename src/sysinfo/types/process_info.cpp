/*
 * Writes ProcessInfo as an ordered JSON object in a fixed key order.
 */
#include "sysinfo/types/process_info.h"

namespace gvx::sysinfo::types {

void to_json(nlohmann::ordered_json& j, const ProcessInfo& info) {
    j = nlohmann::ordered_json::object();
    j["name"] = info.Name;
    j["pid"] = info.PID;
    j["ppid"] = info.PPID;
    j["cwd"] = info.CWD;
    j["exe"] = info.Exe;
    // Null when the arguments are unset, and [] for an empty command line.
    j["args"] = info.Args ? nlohmann::ordered_json(*info.Args) : nlohmann::ordered_json(nullptr);
    j["start_time"] = TimeToJSON(info.StartTime);
}

}  // namespace gvx::sysinfo::types
