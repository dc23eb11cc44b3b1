/*
 * Maps a distribution platform name to its family. The family table is the single source, and its
 * inverse is built from it once, on first use. FamilyOf looks a name up in the inverse first and
 * falls back to a prefix search.
 */
#include "sysinfo/providers/linux/os_family.h"

#include <algorithm>

namespace gvx::sysinfo::providers::linuxos {

const std::map<std::string, std::vector<std::string>>& familyMap() {
    static const std::map<std::string, std::vector<std::string>> families = {
        {"alpine", {"alpine"}},
        {"arch", {"arch", "antergos", "manjaro"}},
        {"redhat",
         {"redhat", "fedora", "centos", "scientific", "oraclelinux", "ol", "amzn", "rhel", "almalinux", "openeuler",
          "rocky"}},
        {"debian", {"debian", "ubuntu", "raspbian", "linuxmint"}},
        {"suse", {"suse", "sles", "opensuse"}},
    };
    return families;
}

const std::map<std::string, std::string>& platformToFamilyMap() {
    static const std::map<std::string, std::string> inverse = [] {
        std::map<std::string, std::string> m;
        for (const auto& [family, platforms] : familyMap()) {
            // Each platform appears under only one family in the table, so no entry overwrites
            // another.
            for (const auto& platform : platforms) m[platform] = family;
        }
        return m;
    }();
    return inverse;
}

std::string FamilyOf(const std::string& platform) {
    std::string lower = platform;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto& known = platformToFamilyMap();
    if (auto it = known.find(lower); it != known.end()) return it->second;
    // Several known platforms may start the name (ol, oraclelinux); the longest says most.
    std::string best, family;
    // "rhel-server" misses the exact lookup and matches only the prefix "rhel", giving "redhat".
    // An empty name matches nothing and returns empty.
    for (const auto& [name, fam] : known) {
        if (lower.rfind(name, 0) == 0 && name.size() > best.size()) {
            best = name;
            family = fam;
        }
    }
    return family;
}

}  // namespace gvx::sysinfo::providers::linuxos
