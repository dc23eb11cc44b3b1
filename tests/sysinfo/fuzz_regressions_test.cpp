// Replays the inputs kept for the os_release_fuzzer and proc_stat_fuzzer targets
// (tests/fixtures/fuzz_regressions/<target>/) through the property checks the targets run.

#include <gtest/gtest.h>

#include "sysinfo/sysinfo_invariants.h"
#include "testsupport/fuzz_regressions.h"

namespace gvx::sysinfo {
namespace {

TEST(FuzzRegressions, ReleaseFiles) {
    testsupport::ReplayFuzzRegressions("os_release_fuzzer", invariants::checkOSRelease);
}

TEST(FuzzRegressions, ProcStatFiles) {
    testsupport::ReplayFuzzRegressions("proc_stat_fuzzer", invariants::checkProcStat);
}

}  // namespace
}  // namespace gvx::sysinfo
