#include "sysinfo/providers/shared/time_zone.h"

#include <ctime>

namespace gvx::sysinfo::providers::shared {

Zone LocalZone() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Zone zone;
    zone.Abbreviation = local.tm_zone != nullptr ? local.tm_zone : "UTC";
    zone.OffsetSec = static_cast<int>(local.tm_gmtoff);
    return zone;
}

}  // namespace gvx::sysinfo::providers::shared
