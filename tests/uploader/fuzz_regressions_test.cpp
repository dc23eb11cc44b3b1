// Replays the inputs kept for the resume_file_fuzzer target (tests/fixtures/fuzz_regressions/resume_file_fuzzer/)
// through the property check the target runs.

#include <gtest/gtest.h>

#include "testsupport/fuzz_regressions.h"
#include "uploader/resume_file_invariants.h"

namespace gvx::uploader {
namespace {

TEST(FuzzRegressions, ResumeFiles) {
    testsupport::ReplayFuzzRegressions("resume_file_fuzzer", invariants::checkResumeFile);
}

}  // namespace
}  // namespace gvx::uploader
