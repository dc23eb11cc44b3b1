/*
 * Finds the distribution's own release file in a host root's etc directory and turns its first
 * line into an OS identity. releaseFileNames lists and sorts the candidates. DistribRelease skips
 * the generic and unusable files and hands the rest to parseReleaseFile in order, stopping at the
 * first one that parses. The platform comes from the file name and the numbers from the version
 * pattern. A file whose first line does not match the pattern still counts as a success, with only
 * type, platform and family set.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "sysinfo/providers/linux/os_family.h"
#include "sysinfo/providers/linux/os_identity.h"
#include "sysinfo/providers/linux/os_version.h"
#include "sysinfo/providers/linux/text_util.h"
#include "sysinfo/providers/shared/files.h"
#include "sysinfo/types/errors.h"

namespace gvx::sysinfo::providers::linuxos {

namespace {

constexpr std::string_view kReleaseSuffix = "-release";

// The release files below `etc`, in ascending byte order of their names.
std::vector<std::string> releaseFileNames(const std::string& etc) {
    std::vector<std::string> names;
    auto listed = shared::ListDir(etc);
    // A directory that cannot be listed yields no names, which DistribRelease reports as "no
    // release file".
    if (!listed) return names;
    for (auto& name : *listed) {
        if (name.size() >= kReleaseSuffix.size() &&
            name.compare(name.size() - kReleaseSuffix.size(), kReleaseSuffix.size(), kReleaseSuffix) == 0) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

Result<types::OSInfo> parseReleaseFile(const std::string& path, const std::string& fileName) {
    auto content = shared::ReadFile(path);
    if (!content) return content.error();
    size_t nl = content->find('\n');
    // A file with no line feed at all is a failure, and the next candidate gets its turn.
    if (nl == std::string::npos) return Errorf("failed to parse {}", path);

    types::OSInfo os;
    os.Type = "linux";
    // The platform is the file name up to its first dash, lower-cased: "CentOS-release" gives
    // "centos".
    std::string platform = fileName.substr(0, fileName.find('-'));
    std::transform(platform.begin(), platform.end(), platform.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    os.Platform = platform;
    os.Family = FamilyOf(platform);

    VersionMatch m = MatchVersion(distribReleaseRegexp(), TrimSpace(std::string_view(*content).substr(0, nl)));
    if (m.matched) {
        os.Name = m.name;
        os.Major = VersionNumber(m.major);
        os.Minor = VersionNumber(m.minor);
        os.Patch = VersionNumber(m.patch);
        os.Codename = m.codename;
        // Version joins the matched version and codename as "version (codename)", even when the
        // codename is empty.
        os.Version = m.version + " (" + m.codename + ")";
    }
    return os;
}

}  // namespace

Result<types::OSInfo> DistribRelease(const std::string& hostfs) {
    std::string etc = hostfs + "/etc";
    std::vector<Error> failures;
    for (const auto& name : releaseFileNames(etc)) {
        if (name == "os-release" || name == "lsb-release") continue;
        std::string path = etc + "/" + name;
        struct stat st {};
        // Directories, empty files and entries that cannot be stat'ed are passed over silently and
        // add no failure.
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || st.st_size == 0) continue;
        auto os = parseReleaseFile(path, name);
        if (os) return os;
        failures.push_back(os.error().Wrap("in {}: {}", path, os.error().message()));
    }
    std::string cause =
        failures.empty() ? fmt::format("no release file in {}", etc) : types::JoinErrors(failures).message();
    return Errorf("no valid /etc/<distrib>-release file found: {}", cause);
}

}  // namespace gvx::sysinfo::providers::linuxos
