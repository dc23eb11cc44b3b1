#pragma once
// The program's own runtime facts.

#include <string>

#include <nlohmann/json.hpp>

namespace gvx::sysinfo::types {

struct RuntimeInfo {
    std::string OS;       // the system the program was built for
    std::string Arch;     // the processor architecture it was built for
    int MaxProcs = 0;     // processors the program may use at once
    std::string Version;  // the build toolchain's version text
};

void to_json(nlohmann::ordered_json& j, const RuntimeInfo& info);

}  // namespace gvx::sysinfo::types
