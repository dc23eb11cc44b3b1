/*
 * Builds the Linux host description by running every fact reader against one host root and keeping
 * what succeeds. Failures records the errors it is shown, ignoring "not implemented". NewHost
 * returns the handle together with their joined error, so a host can come back with some fields
 * left at their defaults. Only /proc/stat is required: without it there is no handle.
 */
#include "sysinfo/providers/linux/linux_host.h"

#include <vector>

#include "sysinfo/providers/linux/boot_time.h"
#include "sysinfo/providers/linux/host_facts.h"
#include "sysinfo/providers/linux/os_identity.h"
#include "sysinfo/providers/shared/kernel_identity.h"
#include "sysinfo/providers/shared/network.h"
#include "sysinfo/providers/shared/time_zone.h"
#include "sysinfo/types/errors.h"

namespace gvx::sysinfo::providers::linuxos {

namespace {

// Collects the failures of the readers; "not implemented" is no failure.
class Failures {
public:
    // True when `r` holds a value.
    template <typename T>
    bool Check(const Result<T>& r) {
        if (r) return true;
        // A missing machine ID therefore leaves UniqueID empty without turning the result into an
        // error.
        if (!types::IsNotImplemented(r.error())) errors_.push_back(r.error());
        return false;
    }
    std::optional<Error> Joined() const {
        if (errors_.empty()) return std::nullopt;
        return types::JoinErrors(errors_);
    }

private:
    std::vector<Error> errors_;
};

template <typename T>
Result<T> wrapped(Result<T> r, const char* prefix) {
    // A success passes through untouched; a failure gets the prefix in front of its message.
    if (r) return r;
    return r.error().Wrap("{}: {}", prefix, r.error().message());
}

}  // namespace

types::HostResult NewHost(const std::string& hostfs) {
    const std::string procMount = hostfs + "/proc";
    auto stat = ReadProcStat(procMount);
    if (!stat) return {nullptr, stat.error().Wrap("failed to read proc stat: {}", stat.error().message())};

    types::HostInfo info;
    Failures failures;

    if (auto uts = wrapped(shared::Uname(), "architecture"); failures.Check(uts)) info.Architecture = uts->Machine;
    if (auto arch = NativeArchitecture(procMount); failures.Check(arch)) info.NativeArchitecture = *arch;
    // The already parsed stat is passed in, so the first boot time lookup for this mount needs no
    // second read.
    if (auto boot = BootTime(procMount, *stat); failures.Check(boot)) info.BootTime = *boot;
    if (auto inContainer = Containerized(procMount); failures.Check(inContainer)) info.Containerized = *inContainer;
    // Uname is called once per field, so each use can fail on its own; this is the one call whose
    // error gets no prefix.
    if (auto uts = shared::Uname(); failures.Check(uts)) info.Hostname = uts->Nodename;
    if (auto net = shared::Network(); failures.Check(net)) {
        info.IPs = std::move(net->IPs);
        info.MACs = std::move(net->MACs);
    }
    if (auto uts = wrapped(shared::Uname(), "kernel version"); failures.Check(uts)) info.KernelVersion = uts->Release;
    if (auto os = OperatingSystem(hostfs); failures.Check(os)) info.OS = std::move(*os);
    // The time zone has no failure path and is always filled.
    shared::Zone zone = shared::LocalZone();
    info.Timezone = zone.Abbreviation;
    info.TimezoneOffsetSec = zone.OffsetSec;
    if (auto id = MachineID(hostfs); failures.Check(id)) info.UniqueID = *id;

    return {std::make_shared<LinuxHost>(procMount, std::move(*stat), std::move(info)), failures.Joined()};
}

}  // namespace gvx::sysinfo::providers::linuxos
