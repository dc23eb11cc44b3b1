#pragma once
// Points in time as the bundle writes them, read back.

#include <chrono>
#include <optional>
#include <string_view>

namespace gvx::analyze {

using TimePoint = std::chrono::system_clock::time_point;

// "2023-01-19 15:28:55 +0000 UTC" (certificate records; a fraction of seconds is allowed),
// "2023-01-19T15:28:55Z" and "2023-01-19T15:28:55.123+01:00" (RFC 3339), "2023-01-19" (midnight
// UTC). None for anything else.
std::optional<TimePoint> ParseTimeText(std::string_view text);

// Whole days from `now` to `then`, rounded towards minus infinity (negative once passed).
long long DaysUntil(TimePoint then, TimePoint now);

// "2023-01-19".
std::string DateText(TimePoint t);

}  // namespace gvx::analyze
