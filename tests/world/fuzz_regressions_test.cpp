// Replays the inputs kept for the docker_stdcopy_fuzzer target (tests/fixtures/fuzz_regressions/docker_stdcopy_fuzzer/)
// through the property check the target runs.

#include <gtest/gtest.h>

#include "testsupport/fuzz_regressions.h"
#include "world/docker_stdcopy_invariants.h"

namespace gvx::world {
namespace {

TEST(FuzzRegressions, DockerLogStreams) {
    testsupport::ReplayFuzzRegressions("docker_stdcopy_fuzzer", invariants::checkDemultiplexer);
}

}  // namespace
}  // namespace gvx::world
