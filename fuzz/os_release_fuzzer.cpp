// Feeds arbitrary bytes to the release-file reader (os-release, lsb-release).

#include <cstdint>
#include <string_view>

#include "property.h"
#include "sysinfo/sysinfo_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    requireProperty(gvx::sysinfo::invariants::checkOSRelease(input));
    return 0;
}
