#include "cmd/collectors.h"

#include "helpers/exit.h"

namespace gvx::cmd {

world::WorldPtr simulatedHost() { helpers::Fatal("the simulated host is not available in this build"); }

void startCollectors(std::shared_ptr<helpers::HandoffQueue<std::string>> results, config::Config /*cfg*/) {
    results->Close();
}

}  // namespace gvx::cmd
