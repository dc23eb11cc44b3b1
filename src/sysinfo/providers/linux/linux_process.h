#pragma once
// Linux process handles and their provider.

#include <optional>
#include <string>
#include <string_view>

#include "sysinfo/registry/registry.h"
#include "sysinfo/types/process_info.h"

namespace gvx::sysinfo::providers::linuxos {

// What /proc/PID/stat says about a process.
struct ProcessStat {
    std::string Name;
    int PPID = 0;
    uint64_t StartTicks = 0;  // clock ticks after boot
};
Result<ProcessStat> ParseProcessStat(std::string_view content);

class LinuxProcess : public types::Process {
public:
    LinuxProcess(int pid, std::string procMount) : pid_(pid), procMount_(std::move(procMount)) {}
    int PID() const override { return pid_; }
    Result<types::ProcessInfo> Info() override;

private:
    int pid_;
    std::string procMount_;
    std::optional<types::ProcessInfo> info_;  // kept after the first success
};

class ProcessProvider : public registry::ProcessProvider {
public:
    explicit ProcessProvider(std::string hostfs) : procMount_(std::move(hostfs) + "/proc") {}
    // Every entry of the proc mount whose name is a decimal number, in listing order.
    Result<std::vector<std::shared_ptr<types::Process>>> Processes() override;
    Result<std::shared_ptr<types::Process>> Process(int pid) override;
    // This program's own process.
    Result<std::shared_ptr<types::Process>> Self() override;

private:
    std::string procMount_;
};

}  // namespace gvx::sysinfo::providers::linuxos
