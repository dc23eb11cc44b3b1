// Replays the inputs kept for the ox_response_fuzzer target (tests/fixtures/fuzz_regressions/ox_response_fuzzer/)
// through the property check the target runs.

#include <gtest/gtest.h>

#include "collectors/gvxmetrics/ox_response_invariants.h"
#include "testsupport/fuzz_regressions.h"

namespace gvx::collectors::gvxmetrics {
namespace {

TEST(FuzzRegressions, SearchAnswers) {
    testsupport::ReplayFuzzRegressions("ox_response_fuzzer", invariants::checkOxResponse);
}

}  // namespace
}  // namespace gvx::collectors::gvxmetrics
