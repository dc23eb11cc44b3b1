// Feeds arbitrary bytes to the PEM reader and writes every block found back out.

#include <cstdint>
#include <string_view>

#include "collectors/certificates/pem_invariants.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    requireProperty(gvx::collectors::certificates::invariants::checkPEM(input));
    return 0;
}
