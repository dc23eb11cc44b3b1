// Serves arbitrary bytes as ZooKeeper's mntr answer on a loopback port and checks that the reader
// keeps them byte for byte.

#include <cstdint>
#include <string_view>

#include "collectors/zookeeper/mntr_invariants.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto* server = new gvx::collectors::zookeeper::invariants::MntrStandIn();  // lives for the whole run
    std::string_view input(reinterpret_cast<const char*>(data), size);
    requireProperty(gvx::collectors::zookeeper::invariants::checkMntr(*server, input));
    return 0;
}
