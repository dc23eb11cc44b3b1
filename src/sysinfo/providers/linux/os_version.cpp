/*
 * Builds three version patterns once each and turns a pattern's first match in a text into a
 * VersionMatch of named groups. VersionNumber then turns the major, minor or patch text into an
 * integer. Callers choose the pattern, call MatchVersion, and convert the groups they need.
 */
#include "sysinfo/providers/linux/os_version.h"

#include <vector>

#include "sysinfo/providers/linux/text_util.h"

namespace gvx::sysinfo::providers::linuxos {

// Needs a major number; minor, patch and a parenthesized codename are optional. "7.9.2009 (Core)"
// gives major 7, minor 9, patch 2009 and codename Core.
const RE2& versionRegexp() {
    static const RE2 re(
        R"re((?P<version>(?P<major>[0-9]+)\.?(?P<minor>[0-9]+)?\.?(?P<patch>\w+)?)(?: \((?P<codename>[-\w ]+)\))?)re");
    return re;
}

// Also accepts SP or a dash before the minor number, so "15-SP3" gives major 15 and minor 3.
const RE2& versionRegexpSuse() {
    static const RE2 re(
        R"re((?P<version>(?P<major>[0-9]+)(?:[.-]?(?:SP)?(?P<minor>[0-9]+))?(?:[.-](?P<patch>[0-9]+|\w+))?)(?: \((?P<codename>[-\w ]+)\))?)re");
    return re;
}

const RE2& distribReleaseRegexp() {
    static const RE2 re(
        R"re((?P<name>[\w]+).* (?P<version>(?P<major>[0-9]+)\.?(?P<minor>[0-9]+)?\.?(?P<patch>\w+)?)(?: \((?P<codename>[-\w ]+)\))?)re");
    return re;
}

VersionMatch MatchVersion(const RE2& pattern, std::string_view text) {
    VersionMatch m;
    int groups = pattern.NumberOfCapturingGroups();
    // Slot 0 holds the whole match, so there is one more slot than there are groups.
    std::vector<re2::StringPiece> pieces(static_cast<size_t>(groups) + 1);
    re2::StringPiece input(text.data(), text.size());
    if (!pattern.Match(input, 0, input.size(), RE2::UNANCHORED, pieces.data(), groups + 1)) return m;
    m.matched = true;
    for (const auto& [name, index] : pattern.NamedCapturingGroups()) {
        // A group that took no part has null data and becomes the empty string.
        std::string value(pieces[static_cast<size_t>(index)].data() == nullptr
                              ? ""
                              : std::string(pieces[static_cast<size_t>(index)]));
        if (name == "name")
            m.name = value;
        else if (name == "version")
            m.version = value;
        else if (name == "major")
            m.major = value;
        else if (name == "minor")
            m.minor = value;
        else if (name == "patch")
            m.patch = value;
        else if (name == "codename")
            m.codename = value;
    }
    return m;
}

// Both an empty group and a non-numeric one give 0. Patch "2009" gives 2009; "el7" gives 0.
int64_t VersionNumber(const std::string& group) {
    int64_t value = 0;
    return ParseInt(std::string_view(group), value) ? value : 0;
}

}  // namespace gvx::sysinfo::providers::linuxos
