// Replays the inputs kept for the mntr_fuzzer target (tests/fixtures/fuzz_regressions/mntr_fuzzer/)
// through the property check the target runs, against one stand-in server.

#include <gtest/gtest.h>

#include "collectors/zookeeper/mntr_invariants.h"
#include "testsupport/fuzz_regressions.h"

namespace gvx::collectors::zookeeper {
namespace {

TEST(FuzzRegressions, MntrAnswers) {
    invariants::MntrStandIn server;
    testsupport::ReplayFuzzRegressions("mntr_fuzzer",
                                       [&](std::string_view answer) { return invariants::checkMntr(server, answer); });
}

}  // namespace
}  // namespace gvx::collectors::zookeeper
