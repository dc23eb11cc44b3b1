/*
 * Reads three host facts, each from files below a given root: the native architecture, whether
 * process 1 runs in a container, and the machine ID. A missing file is an ordinary answer (an
 * empty string, false or "not implemented"). Any other read error is returned wrapped.
 */
#include "sysinfo/providers/linux/host_facts.h"

#include "sysinfo/providers/linux/text_util.h"
#include "sysinfo/providers/shared/files.h"
#include "sysinfo/types/errors.h"

namespace gvx::sysinfo::providers::linuxos {

const char* const machineIDFiles[3] = {"/etc/machine-id", "/var/lib/dbus/machine-id", "/var/db/dbus/machine-id"};

Result<std::string> NativeArchitecture(const std::string& procMount) {
    auto arch = shared::ReadFile(procMount + "/sys/kernel/arch");
    if (arch) {
        // Only trailing line feeds are removed; other whitespace stays.
        std::string text = std::move(*arch);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    if (!arch.error().IsNotExist()) return arch.error().Wrap("failed to read kernel arch: {}", arch.error().message());

    // Older kernels have no arch file; the version banner names the build architecture.
    auto version = shared::ReadFile(procMount + "/version");
    if (!version) {
        if (version.error().IsNotExist()) return std::string();
        return version.error().Wrap("failed to read kernel version: {}", version.error().message());
    }
    const std::string& banner = *version;
    // The whole banner is searched, so "x86_64" anywhere maps to "amd64", and "aarch64" or "arm64"
    // maps to "aarch64". Any other architecture gives an empty string.
    if (banner.find("amd64") != std::string::npos || banner.find("x86_64") != std::string::npos) {
        return std::string("amd64");
    }
    if (banner.find("arm64") != std::string::npos || banner.find("aarch64") != std::string::npos) {
        return std::string("aarch64");
    }
    return std::string();
}

Result<bool> Containerized(const std::string& procMount) {
    auto cgroups = shared::ReadFile(procMount + "/1/cgroup");
    if (!cgroups) {
        if (cgroups.error().IsNotExist()) return false;
        return cgroups.error().Wrap("failed to read process cgroups: {}", cgroups.error().message());
    }
    for (std::string_view line : SplitLines(*cgroups)) {
        // Any line holding any marker answers true, so a line naming a systemd slice counts the
        // same as a container runtime.
        for (std::string_view marker : {"docker", ".slice", "lxc", "kubepods"}) {
            if (line.find(marker) != std::string_view::npos) return true;
        }
    }
    return false;
}

Result<std::string> MachineID(const std::string& hostfs) {
    for (const char* file : machineIDFiles) {
        std::string path = hostfs + file;
        if (!shared::Exists(path)) continue;
        auto id = shared::ReadFile(path);
        // A file that exists but cannot be read ends the search with an error instead of moving on
        // to the next file.
        if (!id) return id.error().Wrap("failed to read {}: {}", path, id.error().message());
        return std::string(TrimSpace(*id));
    }
    return types::NotImplemented();
}

}  // namespace gvx::sysinfo::providers::linuxos
