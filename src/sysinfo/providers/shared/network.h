#pragma once
// The host's network interfaces and addresses.

#include <string>
#include <vector>

#include "base/result.h"

namespace gvx::sysinfo::providers::shared {

struct NetworkFacts {
    std::vector<std::string> IPs;   // every interface address as address/prefix length
    std::vector<std::string> MACs;  // hardware addresses of interfaces that have one
};

// Both lists in the order the system gives them.
Result<NetworkFacts> Network();

// "52:54:00:12:34:56"; empty for no bytes.
std::string FormatHardwareAddress(const unsigned char* bytes, size_t length);
// Leading one bits of a network mask of `length` bytes; -1 when the mask is not contiguous.
int PrefixLength(const unsigned char* mask, size_t length);

}  // namespace gvx::sysinfo::providers::shared
