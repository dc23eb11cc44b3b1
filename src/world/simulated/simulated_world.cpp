// The pre-filled simulated host of a simulated run: runner abc's storage folder, the canned
// command, the canned coordinator API and the empty Docker client.

#include <stdexcept>

#include "base/path.h"
#include "world/fs_util.h"
#include "world/simulated/internal/virtual_world.h"
#include "world/simulated/simulated_world.h"

namespace gvx::world {

namespace {

// Building the in-memory tree cannot fail unless the code above is wrong.
void must(const Status& status) {
    if (!status) throw std::logic_error("building the simulated host: " + status.error().message());
}

constexpr const char* kEmptyCertificateBlock = "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n";

}  // namespace

const std::string& SimulatedEnsembleStateFile() {
    // Names the default coordinator whatever host the canned API answers for.
    static const std::string content = std::string(R"({"coordinators":{")") + DefaultCoordinatorHost +
                                       R"(":{"public_hostname":")" + DefaultCoordinatorHost + R"("}}})";
    return content;
}

VirtualWorldPtr PrefilledVirtualWorld(const SimulatedWorldConfiguration& configuration) {
    const std::string runner = JoinPath({configuration.BaseDir, "abc"});

    auto world = NewVirtualWorld()
                     ->WithRoundTripper(std::make_shared<SimulatedRoundTripper>(configuration.CoordinatorHost))
                     ->WithDockerClient(std::make_shared<VirtualDockerClient>())
                     ->WithCmdExec({{"ls -la /mnt/data", ""}});

    FileSystem& fs = *world;
    // The docker folder makes the runner folder what storage discovery looks for.
    must(fs.MkdirAll(runner + "/services/runners/containers/docker", 0755));
    must(fs.MkdirAll(runner + "/services/client-forwarder/managed", 0755));
    must(fs.MkdirAll(runner + "/custom_dir/subdir", 0755));

    must(WriteFile(fs, runner + "/services/client-forwarder/managed/ensemble-state-file.json",
                   SimulatedEnsembleStateFile(), 0666));
    must(WriteFile(fs, runner + "/custom_dir/empty_certificate_file.pem", "", 0666));
    must(WriteFile(fs, runner + "/custom_dir/subdir/empty_certificates.pem",
                   std::string(kEmptyCertificateBlock) + kEmptyCertificateBlock, 0666));
    must(WriteFile(fs, runner + "/custom_dir/subdir/valid_certificates.pem",
                   SampleCertificatePEM() + SampleCertificatePEM(), 0666));
    return world;
}

WorldPtr SimulatedWorldWithConf(const SimulatedWorldConfiguration& configuration) {
    return PrefilledVirtualWorld(configuration);
}

}  // namespace gvx::world
