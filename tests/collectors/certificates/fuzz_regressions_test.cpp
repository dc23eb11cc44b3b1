// Replays the inputs kept for the pem_fuzzer target (tests/fixtures/fuzz_regressions/pem_fuzzer/)
// through the property check the target runs.

#include <gtest/gtest.h>

#include "collectors/certificates/pem_invariants.h"
#include "testsupport/fuzz_regressions.h"

namespace gvx::collectors::certificates {
namespace {

TEST(FuzzRegressions, PemTexts) { testsupport::ReplayFuzzRegressions("pem_fuzzer", invariants::checkPEM); }

}  // namespace
}  // namespace gvx::collectors::certificates
