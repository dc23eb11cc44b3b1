/*
 * Describes Linux processes from a proc mount. ProcessProvider lists the decimal entries of the
 * mount, or makes a handle for a given PID without touching any files. LinuxProcess::Info then
 * reads the stat, exe, cmdline and cwd of that PID, adds the mount's boot time to the start offset
 * from stat, and keeps the result. ParseProcessStat splits /proc/PID/stat along that path.
 */
#include "sysinfo/providers/linux/linux_process.h"

#include <unistd.h>

#include <cmath>

#include "sysinfo/providers/linux/boot_time.h"
#include "sysinfo/providers/linux/text_util.h"
#include "sysinfo/providers/shared/files.h"

namespace gvx::sysinfo::providers::linuxos {

namespace {

// The kernel's USER_HZ, fixed at 100 on the architectures the program runs on.
constexpr double kTicksPerSecond = 100.0;

// A link's target; empty when the link does not exist (kernel threads have no executable).
Result<std::string> linkTarget(const std::string& path) {
    auto target = shared::ReadLink(path);
    // Any other read error, such as a denied permission, is still returned as a failure.
    if (!target && target.error().IsNotExist()) return std::string();
    return target;
}

// Trailing NULs are dropped first so that the terminator yields no empty last argument: "ls\0-l\0"
// gives ["ls", "-l"], while "a\0\0b" keeps its empty middle argument.
std::vector<std::string> splitCmdline(std::string content) {
    while (!content.empty() && content.back() == '\0') content.pop_back();
    std::vector<std::string> args;
    if (content.empty()) return args;
    size_t start = 0;
    for (;;) {
        size_t nul = content.find('\0', start);
        args.push_back(content.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
    }
    return args;
}

bool isDecimal(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        // Only ASCII digits are accepted, so "self", "-1" and "+5" are rejected before parsing.
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

Result<ProcessStat> ParseProcessStat(std::string_view content) {
    // The command name may hold spaces and parentheses itself: it ends at the last ")".
    size_t open = content.find('(');
    size_t close = content.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return Errorf("unexpected format of process stat {}", Quote(content.substr(0, 64)));
    }
    ProcessStat stat;
    stat.Name = std::string(content.substr(open + 1, close - open - 1));
    // Fields after ")" are counted from the state at index 0. A stat line "1 (my (x) app) S 0 ..."
    // gives the name "my (x) app" and takes the PPID from rest[1].
    std::vector<std::string_view> rest = Fields(content.substr(close + 1));
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime cutime
    // cstime priority nice num_threads itrealvalue starttime ...
    constexpr size_t kPPID = 1, kStartTime = 19;
    // Fewer than 20 fields after the name, or a non-numeric PPID or start time, is a format error.
    if (rest.size() <= kStartTime || !ParseInt(rest[kPPID], stat.PPID) ||
        !ParseInt(rest[kStartTime], stat.StartTicks)) {
        return Errorf("unexpected format of process stat {}", Quote(content.substr(0, 64)));
    }
    return stat;
}

Result<types::ProcessInfo> LinuxProcess::Info() {
    // Only a full success is kept. A failed call caches nothing, so the next call rereads every
    // file.
    if (info_) return *info_;
    const std::string dir = procMount_ + "/" + std::to_string(pid_);

    auto statText = shared::ReadFile(dir + "/stat");
    Result<ProcessStat> stat = statText ? ParseProcessStat(*statText) : Result<ProcessStat>(statText.error());
    if (!stat) return stat.error().Wrap("error fetching process stats: {}", stat.error().message());

    auto exe = linkTarget(dir + "/exe");
    if (!exe) return exe.error().Wrap("error fetching process executable info: {}", exe.error().message());

    auto cmdline = shared::ReadFile(dir + "/cmdline");
    if (!cmdline) return cmdline.error().Wrap("error fetching process cmdline: {}", cmdline.error().message());

    auto cwd = linkTarget(dir + "/cwd");
    if (!cwd) return cwd.error().Wrap("error fetching process CWD: {}", cwd.error().message());

    auto boot = BootTime(procMount_);
    if (!boot) return boot.error().Wrap("error fetching boot time: {}", boot.error().message());

    types::ProcessInfo info;
    info.Name = stat->Name;
    info.PID = pid_;
    info.PPID = stat->PPID;
    info.CWD = std::move(*cwd);
    info.Exe = std::move(*exe);
    info.Args = splitCmdline(std::move(*cmdline));
    // Ticks become seconds and then whole nanoseconds: 12345 ticks are 123.45 s, or 123450000000
    // ns after boot.
    double afterBoot = std::trunc(static_cast<double>(stat->StartTicks) / kTicksPerSecond * 1e9);
    info.StartTime = *boot + std::chrono::nanoseconds(static_cast<int64_t>(afterBoot));
    info_ = info;
    return info;
}

Result<std::vector<std::shared_ptr<types::Process>>> ProcessProvider::Processes() {
    auto names = shared::ListDir(procMount_);
    if (!names) return names.error().Wrap("error fetching all processes: {}", names.error().message());
    std::vector<std::shared_ptr<types::Process>> processes;
    for (const auto& name : *names) {
        int pid = 0;
        // A name that ParseInt rejects is skipped as well.
        if (!isDecimal(name) || !ParseInt(std::string_view(name), pid)) continue;
        processes.push_back(std::make_shared<LinuxProcess>(pid, procMount_));
    }
    return processes;
}

Result<std::shared_ptr<types::Process>> ProcessProvider::Process(int pid) {
    // The PID is not checked here; a process that does not exist fails later, in Info.
    return std::shared_ptr<types::Process>(std::make_shared<LinuxProcess>(pid, procMount_));
}

Result<std::shared_ptr<types::Process>> ProcessProvider::Self() { return Process(static_cast<int>(::getpid())); }

}  // namespace gvx::sysinfo::providers::linuxos
