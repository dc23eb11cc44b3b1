#pragma once
// What a process is, and the handle a process provider answers with.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "sysinfo/types/time_json.h"

namespace gvx::sysinfo::types {

// A default-built record is the empty one written for a process whose details failed.
struct ProcessInfo {
    std::string Name;
    int PID = 0;
    int PPID = 0;
    std::string CWD;
    std::string Exe;
    std::optional<std::vector<std::string>> Args;  // empty list for an empty command line
    PointInTime StartTime;

    bool operator==(const ProcessInfo&) const = default;
};

void to_json(nlohmann::ordered_json& j, const ProcessInfo& info);

class Process {
public:
    virtual ~Process() = default;
    virtual int PID() const = 0;
    // The details, read on the first successful call and kept for later ones. On failure the
    // caller writes ProcessInfo{}.
    virtual Result<ProcessInfo> Info() = 0;
};

}  // namespace gvx::sysinfo::types
