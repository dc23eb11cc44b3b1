#pragma once
// Durations in the program's compact text form and parsing of duration flags.

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gvx {

using Duration = std::chrono::nanoseconds;

// Compact form: hours, minutes and seconds with the fraction's trailing zeros dropped (3m0s,
// 1m2.345s, 30s), sub-second values in ms/us/ns (250ms), "0s" for zero.
std::string FormatDuration(Duration d);

// FormatDuration of an elapsed time truncated to whole milliseconds, as every "took" suffix prints it.
std::string FormatElapsed(Duration d);

// Parses a sequence of decimal numbers (fractions allowed), each with a unit among ns, us, µs,
// ms, s, m and h, such as "72h", "1.5h" or "1h30m". An optional leading sign is accepted.
Result<Duration> ParseDuration(std::string_view text);

}  // namespace gvx
