#include "sysinfo/providers/linux/boot_time.h"

#include <map>
#include <mutex>

namespace gvx::sysinfo::providers::linuxos {

namespace {

// Kept per proc mount: the program reads one (/proc), while a copied host tree used in its
// place is a different host with its own boot time.
std::mutex bootTimeLock;
std::map<std::string, SysNanos> bootTimeValue;

Result<SysNanos> bootTime(const std::string& procMount, const ProcStat* alreadyRead) {
    std::lock_guard<std::mutex> lock(bootTimeLock);
    if (auto it = bootTimeValue.find(procMount); it != bootTimeValue.end()) return it->second;
    ProcStat stat;
    if (alreadyRead != nullptr) {
        stat = *alreadyRead;
    } else {
        auto read = ReadProcStat(procMount);
        if (!read) return read.error();
        stat = std::move(*read);
    }
    if (!stat.BootTime) return Errorf("no btime line in {}/stat", procMount);
    // Nanosecond time spans about 292 years either side of 1970.
    if (*stat.BootTime < -9'000'000'000LL || *stat.BootTime > 9'000'000'000LL) {
        return Errorf("btime {} in {}/stat is out of range", *stat.BootTime, procMount);
    }
    SysNanos value{std::chrono::seconds(*stat.BootTime)};
    bootTimeValue.emplace(procMount, value);
    return value;
}

}  // namespace

Result<SysNanos> BootTime(const std::string& procMount) { return bootTime(procMount, nullptr); }

Result<SysNanos> BootTime(const std::string& procMount, const ProcStat& alreadyRead) {
    return bootTime(procMount, &alreadyRead);
}

}  // namespace gvx::sysinfo::providers::linuxos
