#pragma once
// Processor descriptions (/proc/cpuinfo, with the maximum frequency from cpufreq when the kernel
// has it) and cumulative processor times (/proc/stat). /proc and /sys are taken from HOST_PROC
// and HOST_SYS when those are set.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace gvx::sysinfo {

struct CPUInfoStat {
    int CPU = 0;
    std::string VendorID;
    std::string Family;
    std::string Model;
    int Stepping = 0;
    std::string PhysicalID;
    std::string CoreID;
    int Cores = 1;
    std::string ModelName;
    double Mhz = 0;
    int CacheSize = 0;  // KB
    std::vector<std::string> Flags;
    std::string Microcode;
};

// Processor times in seconds.
struct CPUTimesStat {
    std::string CPU;
    double User = 0, System = 0, Idle = 0, Nice = 0, Iowait = 0, Irq = 0, Softirq = 0, Steal = 0, Guest = 0,
           GuestNice = 0;
};

void to_json(nlohmann::ordered_json& j, const CPUInfoStat& info);
void to_json(nlohmann::ordered_json& j, const CPUTimesStat& times);

// One entry per processor of /proc/cpuinfo.
Result<std::vector<CPUInfoStat>> CPUInfo();
Result<std::vector<CPUInfoStat>> ReadCPUInfo(const std::string& procRoot, const std::string& sysRoot);

// One entry, "cpu-total", for all processors together.
Result<std::vector<CPUTimesStat>> CPUTimes();
Result<std::vector<CPUTimesStat>> ReadCPUTimes(const std::string& procRoot);

// HOST_PROC / HOST_SYS, or /proc and /sys.
std::string HostProc();
std::string HostSys();

}  // namespace gvx::sysinfo
