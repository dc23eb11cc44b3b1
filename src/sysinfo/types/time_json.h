#pragma once
// Points in time as the host and process records write them.

#include <optional>

#include <nlohmann/json.hpp>

#include "base/time_format.h"

namespace gvx::sysinfo::types {

// A point in time; empty is the zero point (year 1), which nanosecond time cannot hold.
using PointInTime = std::optional<SysNanos>;

// RFC 3339 in the local zone with its offset; the zero point as "0001-01-01T00:00:00Z".
nlohmann::ordered_json TimeToJSON(const PointInTime& t);

}  // namespace gvx::sysinfo::types
