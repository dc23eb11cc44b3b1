// Feeds arbitrary bytes to the reader of search answers and to the hit total.

#include <cstdint>
#include <string_view>

#include "collectors/gvxmetrics/ox_response_invariants.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    requireProperty(gvx::collectors::gvxmetrics::invariants::checkOxResponse(input));
    return 0;
}
