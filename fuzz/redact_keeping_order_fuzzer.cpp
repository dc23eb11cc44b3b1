// Feeds arbitrary bytes to the order-keeping redactor and checks its result's properties.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "collectors/gvxapi/redact_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string problem = gvx::collectors::gvxapi::invariants::checkOrderKeepingRedaction(input);
    if (!problem.empty()) {
        std::fprintf(stderr, "broken property: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
