/*
 * Parses a cpuinfo-style text into one record per processor, then replaces each record's MHz with
 * the cpufreq maximum when the kernel reports one. It also turns the aggregate tick counters from
 * the proc stat file into seconds, and serializes both kinds of record to ordered JSON. The proc
 * and sys roots come from HOST_PROC and HOST_SYS, falling back to /proc and /sys.
 */
#include "sysinfo/cpu_info.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "sysinfo/providers/linux/proc_stat.h"
#include "sysinfo/providers/linux/text_util.h"
#include "sysinfo/providers/shared/files.h"

namespace gvx::sysinfo {

namespace {

using providers::linuxos::Fields;
using providers::linuxos::ParseInt;
using providers::linuxos::SplitLines;
using providers::linuxos::TrimSpace;

// A variable that is set but empty counts as unset, so HOST_PROC="" still yields "/proc".
std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// Whole numbers are written without a fraction, as integers.
nlohmann::ordered_json number(double v) {
    // Below 9.0e15 every whole double is exact and fits int64, so 2400.0 becomes the integer 2400;
    // 2400.5, NaN and huge values stay doubles.
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e15) return static_cast<int64_t>(v);
    return v;
}

// Copied into a std::string because strtod needs a terminated buffer; the parse counts only if
// strtod consumed all of it, so "1.5x" fails while " 1.5" passes, since strtod skips leading
// blanks.
bool parseDouble(std::string_view s, double& out) {
    std::string text(s);
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// cpufreq reports kHz; 0 when the kernel has no frequency scaling data for the processor.
double maxFrequencyMHz(const std::string& sysRoot, int cpu) {
    auto text = providers::shared::ReadFile(sysRoot + "/devices/system/cpu/cpu" + std::to_string(cpu) +
                                            "/cpufreq/cpuinfo_max_freq");
    double khz = 0;
    if (!text || !parseDouble(TrimSpace(*text), khz) || khz <= 0) return 0;
    // For example, 3600000 kHz gives 3600 MHz.
    return khz / 1000.0;
}

void setField(CPUInfoStat& c, std::string_view key, std::string_view value) {
    // Both x86 and ARM key spellings are mapped; a key repeated within one processor block
    // overwrites the earlier value.
    if (key == "vendor_id" || key == "vendorId") {
        c.VendorID = value;
    } else if (key == "CPU implementer") {
        // The ARM implementer fills VendorID only when no vendor_id line has set it already.
        if (c.VendorID.empty()) c.VendorID = value;
    } else if (key == "cpu family") {
        c.Family = value;
    } else if (key == "model") {
        c.Model = value;
    } else if (key == "model name" || key == "cpu") {
        c.ModelName = value;
    } else if (key == "stepping" || key == "CPU revision") {
        int stepping = 0;
        if (ParseInt(value, stepping)) c.Stepping = stepping;
    } else if (key == "cpu MHz" || key == "clock") {
        double mhz = 0;
        std::string_view number = value;
        // A value such as "1500.000000MHz" loses its suffix and is trimmed to give 1500; a value
        // that still fails to parse leaves Mhz unchanged.
        if (number.size() > 3 && number.substr(number.size() - 3) == "MHz") number.remove_suffix(3);
        if (parseDouble(TrimSpace(number), mhz)) c.Mhz = mhz;
    } else if (key == "cache size") {
        auto words = Fields(value);
        int kb = 0;
        // "512 KB" gives 512: only the first word is read, and the unit is ignored.
        if (!words.empty() && ParseInt(words[0], kb)) c.CacheSize = kb;
    } else if (key == "physical id") {
        c.PhysicalID = value;
    } else if (key == "core id") {
        c.CoreID = value;
    } else if (key == "flags" || key == "Features") {
        // Cleared first, so a second flags line replaces the list instead of adding to it.
        c.Flags.clear();
        for (auto word : Fields(value)) c.Flags.emplace_back(word);
    } else if (key == "microcode") {
        c.Microcode = value;
    }
}

}  // namespace

std::string HostProc() { return envOr("HOST_PROC", "/proc"); }
std::string HostSys() { return envOr("HOST_SYS", "/sys"); }

void to_json(nlohmann::ordered_json& j, const CPUInfoStat& c) {
    j = nlohmann::ordered_json::object();
    j["cpu"] = c.CPU;
    j["vendorId"] = c.VendorID;
    j["family"] = c.Family;
    j["model"] = c.Model;
    j["stepping"] = c.Stepping;
    j["physicalId"] = c.PhysicalID;
    j["coreId"] = c.CoreID;
    j["cores"] = c.Cores;
    j["modelName"] = c.ModelName;
    j["mhz"] = number(c.Mhz);
    j["cacheSize"] = c.CacheSize;
    j["flags"] = c.Flags;
    j["microcode"] = c.Microcode;
}

void to_json(nlohmann::ordered_json& j, const CPUTimesStat& t) {
    j = nlohmann::ordered_json::object();
    j["cpu"] = t.CPU;
    j["user"] = number(t.User);
    j["system"] = number(t.System);
    j["idle"] = number(t.Idle);
    j["nice"] = number(t.Nice);
    j["iowait"] = number(t.Iowait);
    j["irq"] = number(t.Irq);
    j["softirq"] = number(t.Softirq);
    j["steal"] = number(t.Steal);
    j["guest"] = number(t.Guest);
    j["guestNice"] = number(t.GuestNice);
}

Result<std::vector<CPUInfoStat>> ReadCPUInfo(const std::string& procRoot, const std::string& sysRoot) {
    auto content = providers::shared::ReadFile(procRoot + "/cpuinfo");
    if (!content) return content.error();
    std::vector<CPUInfoStat> cpus;
    for (std::string_view line : SplitLines(*content)) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = TrimSpace(line.substr(0, colon));
        std::string_view value = TrimSpace(line.substr(colon + 1));
        if (key == "processor") {
            CPUInfoStat c;
            int number = 0;
            // When the processor number does not parse, the record's position in the list is used
            // instead.
            c.CPU = ParseInt(value, number) ? number : static_cast<int>(cpus.size());
            cpus.push_back(std::move(c));
            continue;
        }
        // Lines before the first processor or after the last one describe the machine.
        if (!cpus.empty()) setField(cpus.back(), key, value);
    }
    for (auto& c : cpus) {
        // The cpuinfo figure is kept only for processors that have no positive cpufreq maximum.
        if (double max = maxFrequencyMHz(sysRoot, c.CPU); max > 0) c.Mhz = max;
    }
    return cpus;
}

Result<std::vector<CPUInfoStat>> CPUInfo() { return ReadCPUInfo(HostProc(), HostSys()); }

Result<std::vector<CPUTimesStat>> ReadCPUTimes(const std::string& procRoot) {
    auto stat = providers::linuxos::ReadProcStat(procRoot);
    if (!stat) return stat.error();
    const auto& ticks = stat->CPUTotal;
    // At least user, nice, system and idle are required; any later counter the kernel omits reads
    // as 0 through at().
    if (ticks.size() < 4) return Errorf("no cpu line in {}/stat", procRoot);
    long perSecond = ::sysconf(_SC_CLK_TCK);
    // Ticks divided by clock ticks per second give seconds, with 100 used when sysconf fails; for
    // example, 250000 user ticks at 100 Hz give 2500 seconds.
    double hz = perSecond > 0 ? static_cast<double>(perSecond) : 100.0;
    auto at = [&](size_t i) { return i < ticks.size() ? static_cast<double>(ticks[i]) / hz : 0.0; };
    CPUTimesStat t;
    t.CPU = "cpu-total";
    // Kernel order: user nice system idle iowait irq softirq steal guest guest_nice.
    t.User = at(0);
    t.Nice = at(1);
    t.System = at(2);
    t.Idle = at(3);
    t.Iowait = at(4);
    t.Irq = at(5);
    t.Softirq = at(6);
    t.Steal = at(7);
    t.Guest = at(8);
    t.GuestNice = at(9);
    // Only the machine-wide total is returned, as a single entry.
    return std::vector<CPUTimesStat>{t};
}

Result<std::vector<CPUTimesStat>> CPUTimes() { return ReadCPUTimes(HostProc()); }

}  // namespace gvx::sysinfo
