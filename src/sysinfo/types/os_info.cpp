/*
 * Writes OSInfo as an ordered JSON object whose key order follows the assignments.
 */
#include "sysinfo/types/os_info.h"

namespace gvx::sysinfo::types {

void to_json(nlohmann::ordered_json& j, const OSInfo& os) {
    j = nlohmann::ordered_json::object();
    j["type"] = os.Type;
    j["family"] = os.Family;
    j["platform"] = os.Platform;
    j["name"] = os.Name;
    j["version"] = os.Version;
    // Major, minor and patch are always written, 0 included.
    j["major"] = os.Major;
    j["minor"] = os.Minor;
    j["patch"] = os.Patch;
    if (!os.Build.empty()) j["build"] = os.Build;
    if (!os.Codename.empty()) j["codename"] = os.Codename;
}

}  // namespace gvx::sysinfo::types
