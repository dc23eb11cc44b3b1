#pragma once
// The local time zone at the moment of asking.

#include <string>

namespace gvx::sysinfo::providers::shared {

struct Zone {
    std::string Abbreviation;  // such as UTC or CET
    int OffsetSec = 0;         // east of UTC
};

Zone LocalZone();

}  // namespace gvx::sysinfo::providers::shared
