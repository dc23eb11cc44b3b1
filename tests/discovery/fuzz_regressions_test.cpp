// Replays the inputs kept for the ensemble_state_fuzzer target (tests/fixtures/fuzz_regressions/ensemble_state_fuzzer/)
// through the property check the target runs.

#include <gtest/gtest.h>

#include "discovery/ensemble_state_invariants.h"
#include "testsupport/fuzz_regressions.h"

namespace gvx::discovery {
namespace {

TEST(FuzzRegressions, EnsembleStateInputs) {
    testsupport::ReplayFuzzRegressions("ensemble_state_fuzzer", invariants::checkEnsembleState);
}

}  // namespace
}  // namespace gvx::discovery
