#pragma once
// Points in time as text.

#include <chrono>
#include <optional>
#include <string>

namespace gvx {

using SysNanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// RFC 3339 in UTC ("2025-03-05T02:06:11Z"), fractional seconds only when not whole, trailing
// zeros dropped ("...11.5Z").
std::string FormatRFC3339(SysNanos t);
// RFC 3339 in the local time zone with its offset ("2025-03-05T02:06:11+01:00", Z for UTC).
std::string FormatRFC3339Local(SysNanos t);
// RFC 3339 with exactly nine fraction digits in UTC, as the Docker Engine's "since" expects.
std::string FormatRFC3339Nano(SysNanos t);
// Parses RFC 3339 text ("2025-03-05T02:06:11Z", "2025-03-05T02:06:11.5+01:00").
std::optional<SysNanos> ParseRFC3339(const std::string& text);

}  // namespace gvx
