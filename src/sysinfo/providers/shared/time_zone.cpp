#include "sysinfo/providers/shared/time_zone.h"

#include <ctime>
#include <mutex>

namespace gvx::sysinfo::providers::shared {

Zone LocalZone() {
    // localtime_r may re-read the zone and replace libc's zone-name strings that tm_zone points
    // into, so concurrent callers would read them while they change.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Zone zone;
    zone.Abbreviation = local.tm_zone != nullptr ? local.tm_zone : "UTC";
    zone.OffsetSec = static_cast<int>(local.tm_gmtoff);
    return zone;
}

}  // namespace gvx::sysinfo::providers::shared
