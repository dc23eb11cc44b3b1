// Feeds arbitrary bytes to the ensemble state file's parser and checks what it reads.

#include <cstdint>
#include <string_view>

#include "discovery/ensemble_state_invariants.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    requireProperty(gvx::discovery::invariants::checkEnsembleState(input));
    return 0;
}
