// Replays inputs that once broke a redactor (kept by scripts/fuzz.sh under
// tests/fixtures/fuzz_regressions/) and checks the properties the fuzz targets check.

#include <string>

#include <gtest/gtest.h>

#include "collectors/gvxapi/redact_invariants.h"
#include "testsupport/fuzz_regressions.h"

namespace gvx::collectors::gvxapi {
namespace {

TEST(RedactRegressions, FieldRedactionInputs) {
    testsupport::ReplayFuzzRegressions("redact_fields_fuzzer", invariants::checkFieldRedaction);
}

TEST(RedactRegressions, OrderKeepingInputs) {
    testsupport::ReplayFuzzRegressions("redact_keeping_order_fuzzer", invariants::checkOrderKeepingRedaction);
}

}  // namespace
}  // namespace gvx::collectors::gvxapi
