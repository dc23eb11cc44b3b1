#pragma once
// Small text helpers shared by every subsystem.

#include <string>
#include <string_view>

namespace gvx {

// A double-quoted string with backslash escapes, as the %q of the message tables prints it.
std::string Quote(std::string_view s);

// Byte counts in units of 1024: "512 B", "1.5 KiB", "8.0 EiB".
std::string ByteCountBinary(long long count);

}  // namespace gvx
