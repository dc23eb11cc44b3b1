#pragma once
// The Linux host handle and its provider.

#include <string>

#include "sysinfo/providers/linux/proc_stat.h"
#include "sysinfo/registry/registry.h"
#include "sysinfo/types/host_info.h"

namespace gvx::sysinfo::providers::linuxos {

class LinuxHost : public types::Host {
public:
    LinuxHost(std::string procMount, ProcStat stat, types::HostInfo info)
        : procMount_(std::move(procMount)), stat_(std::move(stat)), info_(std::move(info)) {}
    types::HostInfo Info() const override { return info_; }
    const std::string& ProcMount() const { return procMount_; }
    const ProcStat& Stat() const { return stat_; }

private:
    std::string procMount_;
    ProcStat stat_;
    types::HostInfo info_;
};

// Reads every fact of the host below `hostfs`. No handle when /proc/stat cannot be read; the
// error joins the failed facts.
types::HostResult NewHost(const std::string& hostfs);

class HostProvider : public registry::HostProvider {
public:
    explicit HostProvider(std::string hostfs) : hostfs_(std::move(hostfs)) {}
    types::HostResult Host() override { return NewHost(hostfs_); }

private:
    std::string hostfs_;
};

}  // namespace gvx::sysinfo::providers::linuxos
