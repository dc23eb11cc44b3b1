// Feeds arbitrary bytes to the Docker log demultiplexer, whole and in chunks.

#include <cstdint>
#include <string_view>

#include "property.h"
#include "world/docker_stdcopy_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    requireProperty(gvx::world::invariants::checkDemultiplexer(input));
    return 0;
}
