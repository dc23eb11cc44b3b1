/*
 * Collects host state for the bundle by running a fixed table of command rows and file rows at the
 * same time, one thread per row; each row stores its own entry and logs its own failures.
 * processCmd turns a row into one or two argument lists and stores the first output that succeeds.
 * processFile resolves a glob and stores either one file or a concatenation. Only after every row
 * has been joined does runSystemCmds write the runtime JSON documents, and only a failure there
 * makes the run fail.
 */
#include "collectors/systeminfo/system_info.h"

#include <exception>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "console/console.h"
#include "sysinfo/cpu_info.h"
#include "sysinfo/sysinfo.h"
#include "world/fs_util.h"

namespace gvx::collectors::systeminfo {

namespace {

// Every single space separates two pieces, so doubled spaces give empty arguments.
std::vector<std::string> splitAtSpaces(const std::string& text) {
    // For example, "a  b" gives a, an empty piece and b; an empty text gives one empty piece,
    // which processCmd reports as no program to run. No quoting is understood, so an argument
    // cannot contain a space.
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t space = text.find(' ', start);
        pieces.push_back(text.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) return pieces;
        start = space + 1;
    }
}

std::string joinWithSpaces(const std::vector<std::string>& pieces) { return fmt::format("{}", fmt::join(pieces, " ")); }

// A command on the storage folder: the folder goes in as one argument.
std::function<std::vector<std::string>(const config::Config&)> onStorageFolder(std::vector<std::string> command) {
    // The command is copied into the closure. Each call appends NorvaneFolder as one final
    // argument without splitting it, so ls -la is followed by the folder even if the folder name
    // contains spaces.
    return [command = std::move(command)](const config::Config& cfg) {
        std::vector<std::string> argv = command;
        argv.push_back(cfg.NorvaneFolder);
        return argv;
    };
}

// Runs `work` on a task of its own; anything it throws is logged instead of ending the process.
std::thread startRow(const std::string& filename, const logging::Logger& logger, std::function<void()> work) {
    // The filename, logger and work are copied into the closure, so the task owns everything it
    // uses after startRow returns.
    auto guarded = [filename, logger, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            logger.Errorf("{} failed with error: {}", filename, e.what());
        } catch (...) {
            logger.Errorf("{} failed with error: unknown failure", filename);
        }
    };
    try {
        // std::thread throws system_error when a thread cannot be started.
        return std::thread(guarded);
    } catch (const std::system_error&) {
        guarded();  // no thread to be had: the row still runs, on this task
        // A default-constructed thread is not joinable, which is why runSystemCmds checks joinable
        // before joining.
        return std::thread();
    }
}

}  // namespace

// The last field selects sudo: those rows try sudo -n first and fall back to the plain command.
// Rows with an empty RawCmd depend on their ComputedCmd.
std::vector<SystemCmd> NewSystemCmdTasks() {
    return {
        {"cmdline.txt", "cat /proc/cmdline", {}, false},
        {"cpu.txt", "cat /proc/cpuinfo", {}, false},
        {"fips.txt", "cat /proc/sys/crypto/fips-enabled", {}, false},
        {"uname.txt", "uname -a", {}, false},
        {"top.txt", "top -b -n1", {}, false},
        {"ps.txt", "ps -eaf", {}, false},
        {"df.txt", "df -h", {}, false},
        {"timedatectl.txt", "timedatectl", {}, false},
        {"fs-permissions-storage-path.txt", "", onStorageFolder({"ls", "-la"}), false},
        {"xfs-info.txt", "", onStorageFolder({"xfs_info"}), false},
        {"fs-permissions-mnt-data.txt", "ls -la /mnt/data", {}, false},
        {"netstat-all.txt", "netstat -anp", {}, true},
        {"netstat-listening.txt", "netstat -ntulpn", {}, true},
        {"iptables.txt", "iptables -L -v -n", {}, true},
        {"routes.txt", "route -n", {}, true},
        {"mounts.txt", "mount", {}, false},
        {"systemd.unit", "systemctl cat docker.service", {}, false},
        {"ip-routing-tables.txt", "ip rule show", {}, true},
        {"top-threads.txt", "top -b -n1 -H", {}, false},
        {"sysctl.txt", "sysctl -a", {}, false},
        {"dmesg.txt", "dmesg --ctime", {}, true},
        {"ss.txt", "ss", {}, false},
        {"iostat.txt", "iostat -c -d -x -t -m 1 5", {}, false},
        {"lsblk.txt", "lsblk -o NAME,RA,MOUNTPOINT,TYPE,TRAN,SIZE,MIN-IO,FSTYPE", {}, false},
        {"lsblk.json", "lsblk --json -o NAME,RA,MOUNTPOINT,TYPE,TRAN,SIZE,MIN-IO,FSTYPE", {}, false},
        {"sar-devices.txt", "sar -d -p 1 5", {}, false},
        {"sar-cpu-cores.txt", "sar -P ALL 1 5", {}, false},
        {"sar-load-average-sampled.txt", "sar -q 1 1", {}, false},
        {"sar-memory-sampled.txt", "sar -r 1 5", {}, false},
        {"sar-swap-sampled.txt", "sar -S 1 1", {}, false},
        {"sar-network.txt", "sar -n DEV", {}, false},
        {"docker-ps.txt", "docker ps -a", {}, false},
        {"docker-images.txt", "docker images", {}, false},
    };
}

std::vector<SystemFile> NewSystemFileTasks() {
    return {
        {"linux-release.txt", "/etc/*-release"},
        {"fstab.txt", "/etc/fstab"},
        {"limits.txt", "/etc/security/limits.conf"},
    };
}

void processCmd(const SystemCmd& row, config::Config& cfg, const logging::Logger& logger) {
    std::vector<std::string> base = row.ComputedCmd ? row.ComputedCmd(cfg) : splitAtSpaces(row.RawCmd);
    const std::string baseText = joinWithSpaces(base);
    // The check is on the joined text, so only commands whose program is exactly sar are skipped
    // when cfg.HasSar is false.
    if (baseText.rfind("sar ", 0) == 0 && !cfg.HasSar) {
        logger.Infof("Skipping command {}: sar is not available", baseText);
        return;
    }
    std::vector<std::vector<std::string>> attempts;
    // sudo -n never prompts for a password; when it cannot run without one it fails, and the loop
    // moves on to the plain command.
    if (row.WithSudo) {
        std::vector<std::string> sudo{"sudo", "-n"};
        sudo.insert(sudo.end(), base.begin(), base.end());
        attempts.push_back(std::move(sudo));
    }
    attempts.push_back(std::move(base));

    // Attempts are tried in order until one ends the row: a success, a storage failure or a
    // timeout.
    for (const auto& argv : attempts) {
        const std::string text = joinWithSpaces(argv);
        if (argv.empty() || argv.front().empty()) {
            logger.Errorf("command failed: {}, `{}`, {}", row.Filename, text, "no program to run");
            continue;
        }
        world::CommandOutput result =
            cfg.ExecWithCombinedOutput(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
        // A timeout ends the row at once. The plain attempt is not tried, so, for example, a sudo
        // -n dmesg --ctime that timed out is not run a second time.
        if (!result.status && result.status.error().errnum() == ETIMEDOUT) {
            // Ended at its deadline: what it printed until then is still worth keeping.
            logger.Errorf("command failed: {}, `{}`, {}", row.Filename, text, result.status.error().message());
            if (Status stored = cfg.Store.AddSystemData(row.Filename, result.output); !stored) {
                logger.Errorf("could not store {}: {}", row.Filename, stored.error().message());
            }
            return;
        }
        // Any other failure discards its output and moves on to the next attempt; after the last
        // attempt the row ends with only the logged errors.
        if (!result.status) {
            logger.Errorf("command failed: {}, `{}`, {}", row.Filename, text, result.status.error().message());
            continue;
        }
        Status stored = cfg.Store.AddSystemData(row.Filename, result.output);
        if (!stored) {
            logger.Errorf("could not store {}: {}", row.Filename, stored.error().message());
            // The row stops here even when a plain attempt remains, because the command itself
            // succeeded.
            return;
        }
        logger.Infof("command completed: \"{}\" -> {}", text, row.Filename);
        return;
    }
}

void processFile(const SystemFile& row, config::Config& cfg, const logging::Logger& logger) {
    auto matches = world::Glob(cfg, row.RawFile);
    if (!matches) {
        logger.Error(matches.error().message());
        return;
    }
    if (matches->empty()) {
        logger.Errorf("no files found for pattern {}", row.RawFile);
        return;
    }
    // A single match is passed to AddSystemFile together with its Stat result; only when there are
    // several matches are the files read here.
    if (matches->size() == 1) {
        const std::string& path = matches->front();
        auto info = cfg.Stat(path);
        if (!info) {
            logger.Error(info.error().message());
            return;
        }
        Status stored = cfg.Store.AddSystemFile(cfg, path, *info, row.Filename);
        if (!stored) {
            logger.Errorf("could not store {}: {}", row.Filename, stored.error().message());
            return;
        }
        logger.Infof("collected {} as {}", path, row.Filename);
        return;
    }
    std::string combined;
    for (const auto& path : *matches) {
        // Each match gets a ==> path <== header. A file that cannot be read adds just its header
        // and a newline, and no error is logged for it.
        combined += fmt::format("==> {} <==\n", path);
        if (auto content = world::ReadFile(cfg, path)) combined += *content;
        combined += '\n';
    }
    Status stored = cfg.Store.AddSystemData(row.Filename, combined);
    if (!stored) {
        logger.Errorf("could not store {}: {}", row.Filename, stored.error().message());
        return;
    }
    logger.Infof("combined contents of [{}] into {}", joinWithSpaces(*matches), row.Filename);
}

// The documents are written in a fixed order, and the first failed write returns, leaving the
// later documents unwritten. Facts that cannot be gathered do not fail the call: a missing host
// writes null, and missing process or CPU lists write empty arrays.
Status writeRuntimeDocuments(const config::Config& cfg) {
    if (Status written = cfg.Store.WriteJSON("runtime-sys-info.txt", sysinfo::GetRuntimeInfo()); !written)
        return written;

    auto host = sysinfo::Host();
    nlohmann::ordered_json hostInfo = nullptr;
    if (host.host) hostInfo = host.host->Info();
    if (Status written = cfg.Store.WriteJSON("runtime-host-info.txt", hostInfo); !written) return written;

    auto processes = sysinfo::Processes();
    nlohmann::ordered_json procInfo = nlohmann::ordered_json::array();
    if (processes) {
        for (const auto& p : *processes) {
            auto info = p->Info();
            // A process whose details cannot be read still gets an entry, a default ProcessInfo,
            // so the array keeps one element for each listed process.
            procInfo.push_back(info ? *info : sysinfo::types::ProcessInfo{});
        }
    }
    if (Status written = cfg.Store.WriteJSON("runtime-proc-info.txt", procInfo); !written) return written;

    nlohmann::ordered_json cpuInfo = nlohmann::ordered_json::array();
    if (auto cpus = sysinfo::CPUInfo()) cpuInfo = *cpus;
    if (Status written = cfg.Store.WriteJSON("runtime-cpu-info.txt", cpuInfo); !written) return written;

    nlohmann::ordered_json cpuTimes = nlohmann::ordered_json::array();
    if (auto times = sysinfo::CPUTimes()) cpuTimes = *times;
    return cfg.Store.WriteJSON("runtime-cpu-time-stat.txt", cpuTimes);
}

Status runSystemCmds(const std::vector<SystemCmd>& commands, const std::vector<SystemFile>& files,
                     const config::Config& cfg, const logging::Logger& logger) {
    // Every thread is created before any is joined, so all rows run at the same time.
    std::vector<std::thread> rows;
    rows.reserve(commands.size() + files.size());
    for (const auto& row : commands) {
        rows.push_back(startRow(row.Filename, logger,
                                [row, cfg = config::Config(cfg), logger]() mutable { processCmd(row, cfg, logger); }));
    }
    for (const auto& row : files) {
        rows.push_back(startRow(row.Filename, logger,
                                [row, cfg = config::Config(cfg), logger]() mutable { processFile(row, cfg, logger); }));
    }
    // Every started thread must be joined before this returns, because destroying a joinable
    // std::thread terminates the process.
    for (auto& t : rows) {
        if (t.joinable()) t.join();
    }
    // Row failures were only logged, so this write is the only thing that can return an error.
    return writeRuntimeDocuments(cfg);
}

Outcome SystemInfo::Run(config::Config cfg) {
    logging::Logger logger = cfg.NewLogger("system");
    // Only a failed runtime document reaches this branch; row errors still leave the run counted
    // as collected.
    if (Status ran = runSystemCmds(NewSystemCmdTasks(), NewSystemFileTasks(), cfg, logger); !ran) {
        return Outcome::Failed(ran.error());
    }
    return Outcome::Collected("collected system information");
}

}  // namespace gvx::collectors::systeminfo
