#pragma once
// Which distribution family a platform belongs to.

#include <map>
#include <string>
#include <vector>

namespace gvx::sysinfo::providers::linuxos {

// family -> platforms, and its inverse.
const std::map<std::string, std::vector<std::string>>& familyMap();
const std::map<std::string, std::string>& platformToFamilyMap();

// The family of the lower-cased platform; else the family of the longest known platform that it
// begins with (opensuse-leap -> suse); else empty.
std::string FamilyOf(const std::string& platform);

}  // namespace gvx::sysinfo::providers::linuxos
