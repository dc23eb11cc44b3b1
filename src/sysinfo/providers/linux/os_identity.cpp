#include "sysinfo/providers/linux/os_identity.h"

#include "sysinfo/providers/linux/os_family.h"
#include "sysinfo/providers/linux/os_release.h"
#include "sysinfo/providers/linux/os_version.h"
#include "sysinfo/providers/linux/text_util.h"
#include "sysinfo/providers/shared/files.h"

namespace gvx::sysinfo::providers::linuxos {

namespace {

using KeyValues = std::map<std::string, std::string>;

// The first of `keys` with a non-empty value.
std::string firstOf(const KeyValues& fields, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (auto it = fields.find(key); it != fields.end() && !it->second.empty()) return it->second;
    }
    return {};
}

types::OSInfo makeOSInfo(const KeyValues& fields) {
    types::OSInfo os;
    os.Type = "linux";
    os.Platform = firstOf(fields, {"ID", "DISTRIB_ID"});
    os.Name = firstOf(fields, {"NAME", "PRETTY_NAME"});
    os.Version = firstOf(fields, {"VERSION", "VERSION_ID", "DISTRIB_RELEASE"});
    os.Build = firstOf(fields, {"BUILD_ID"});
    os.Codename = firstOf(fields, {"VERSION_CODENAME", "DISTRIB_CODENAME"});
    if (os.Codename.empty()) {
        // Distributions name their own codename keys (UBUNTU_CODENAME); the first in key order
        // with a value is taken.
        for (const auto& [key, value] : fields) {
            if (key.find("CODENAME") != std::string::npos && !value.empty()) {
                os.Codename = value;
                break;
            }
        }
    }

    if (os.Platform.empty()) os.Platform = os.Name.substr(0, os.Name.find(' '));
    os.Family = FamilyOf(os.Platform);
    std::string idLike;
    if (auto it = fields.find("ID_LIKE"); it != fields.end()) idLike = it->second;
    if (os.Family.empty()) {
        for (std::string_view word : Fields(idLike)) {
            os.Family = FamilyOf(std::string(word));
            if (!os.Family.empty()) break;
        }
    }

    VersionMatch m;
    if (idLike == "suse") {
        m = MatchVersion(versionRegexpSuse(), os.Version);
    } else if (!os.Version.empty()) {
        m = MatchVersion(versionRegexp(), os.Version);
    }
    if (m.matched) {
        os.Major = VersionNumber(m.major);
        os.Minor = VersionNumber(m.minor);
        os.Patch = VersionNumber(m.patch);
        if (os.Codename.empty()) os.Codename = m.codename;
    }
    return os;
}

}  // namespace

Result<types::OSInfo> OperatingSystem(const std::string& hostfs) {
    const std::string osReleasePath = hostfs + "/etc/os-release";
    auto lsbRelease = shared::ReadFile(hostfs + "/etc/lsb-release");
    auto osRelease = shared::ReadFile(osReleasePath);
    if (!osRelease || osRelease->empty()) return DistribRelease(hostfs);

    // The two files are read as one text, os-release last, so its keys win. A line feed missing
    // at the end of lsb-release is supplied, so os-release's first line is not swallowed.
    std::string combined = lsbRelease ? *lsbRelease : std::string();
    if (!combined.empty() && combined.back() != '\n') combined += '\n';
    combined += *osRelease;
    auto fields = ParseOSRelease(combined);
    if (!fields) return DistribRelease(hostfs);

    types::OSInfo os = makeOSInfo(*fields);
    if (os.Family == "redhat") {
        // os-release of these distributions carries only the major version; the release file
        // has the full one.
        auto release = DistribRelease(hostfs);
        if (!release) return release.error();
        os.Major = release->Major;
        os.Minor = release->Minor;
        os.Patch = release->Patch;
        os.Codename = release->Codename;
    }
    return os;
}

}  // namespace gvx::sysinfo::providers::linuxos
