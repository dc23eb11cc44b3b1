/*
 * Writes a point in time as JSON text; an empty one gives the fixed zero-point text.
 */
#include "sysinfo/types/time_json.h"

namespace gvx::sysinfo::types {

nlohmann::ordered_json TimeToJSON(const PointInTime& t) {
    if (!t) return "0001-01-01T00:00:00Z";
    return FormatRFC3339Local(*t);
}

}  // namespace gvx::sysinfo::types
