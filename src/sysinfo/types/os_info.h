#pragma once
// Operating system identity.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace gvx::sysinfo::types {

struct OSInfo {
    std::string Type;      // always "linux" here
    std::string Family;    // redhat, debian, suse, ...
    std::string Platform;  // ubuntu, centos, ...
    std::string Name;
    std::string Version;
    int64_t Major = 0;
    int64_t Minor = 0;
    int64_t Patch = 0;
    std::string Build;     // left out of JSON when empty
    std::string Codename;  // left out of JSON when empty

    bool operator==(const OSInfo&) const = default;
};

void to_json(nlohmann::ordered_json& j, const OSInfo& os);

}  // namespace gvx::sysinfo::types
