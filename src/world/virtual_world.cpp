// The simulated host: its composition, builders and the pre-filled host of a simulated run.

#include <stdexcept>

#include "helpers/path.h"
#include "world/fs_util.h"
#include "world/virtual_world.h"

namespace gvx::world {

namespace {

// Whole-request limit of 30 seconds that timeLimitedRoundTripper puts on every request sent
// through a client from HTTPClient.
constexpr auto kRequestTimeout = std::chrono::seconds(30);

// Limits every request to the whole-request time-out of the host's clients (a sooner deadline
// of the caller's context stays).
class timeLimitedRoundTripper final : public RoundTripper {
public:
    explicit timeLimitedRoundTripper(std::shared_ptr<RoundTripper> wrapped) : wrapped_(std::move(wrapped)) {}

    // Works on a copy, so the caller's request keeps its own context; only the copy sent to the
    // wrapped round tripper carries the limited one.
    Result<HttpResponse> RoundTrip(const HttpRequest& request) override {
        HttpRequest limited = request;
        limited.context = Context::WithTimeout(request.context, kRequestTimeout);
        return wrapped_->RoundTrip(limited);
    }

private:
    std::shared_ptr<RoundTripper> wrapped_;
};

// Building the in-memory tree cannot fail unless the code above is wrong.
void must(const Status& status) {
    // Turns a failing status into std::logic_error carrying the error's message, so a setup step
    // that fails stops the caller at once instead of returning a partly built tree.
    if (!status) throw std::logic_error("building the simulated host: " + status.error().message());
}

// A certificate header and footer with no body between them; written twice to make a file of empty
// certificate blocks.
constexpr const char* kEmptyCertificateBlock = "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n";

}  // namespace

// The four parts are held by shared pointer, so worlds made by the builders below share whichever
// parts they do not replace.
VirtualWorld::VirtualWorld(std::shared_ptr<MemMapFs> fs, std::shared_ptr<virtualCmdExec> cmdExec,
                           std::shared_ptr<virtualHTTP> http, std::shared_ptr<virtualDocker> docker)
    : fs_(std::move(fs)), cmdExec_(std::move(cmdExec)), http_(std::move(http)), docker_(std::move(docker)) {}

// Each builder returns a new world and leaves this one unchanged; fs_ is passed on as the same
// pointer, so every world in a builder chain writes to one in-memory tree.
std::shared_ptr<VirtualWorld> VirtualWorld::WithRoundTripper(std::shared_ptr<RoundTripper> roundTripper) const {
    return std::make_shared<VirtualWorld>(fs_, cmdExec_, newVirtualHTTP(std::move(roundTripper)), docker_);
}

std::shared_ptr<VirtualWorld> VirtualWorld::WithDockerClient(DockerClientPtr dockerClient) const {
    return std::make_shared<VirtualWorld>(fs_, cmdExec_, http_, std::make_shared<virtualDocker>(std::move(dockerClient)));
}

std::shared_ptr<VirtualWorld> VirtualWorld::WithCmdExec(std::map<std::string, std::string> commands) const {
    return std::make_shared<VirtualWorld>(fs_, newVirtualCmdExec(std::move(commands)), http_, docker_);
}

// Builds a new client on each call, wrapping the round tripper current in http_ with the time
// limit.
HttpClientPtr VirtualWorld::HTTPClient() {
    return std::make_shared<HttpClient>(std::make_shared<timeLimitedRoundTripper>(http_->roundTripper()));
}

// Starts with an empty in-memory tree, an empty command table, no round tripper and a Docker part
// made without a client; the builders fill these in.
VirtualWorldPtr NewVirtualWorld() {
    return std::make_shared<VirtualWorld>(std::make_shared<MemMapFs>(), newVirtualCmdExec({}), newVirtualHTTP(nullptr),
                                          std::make_shared<virtualDocker>());
}

// Built once, on the first call, from DefaultCoordinatorHost; later calls return the same string,
// so the returned reference stays valid.
const std::string& SimulatedEnsembleStateFile() {
    // Names the default coordinator whatever host the canned API answers for.
    static const std::string content = std::string(R"({"coordinators":{")") + DefaultCoordinatorHost +
                                       R"(":{"public_hostname":")" + DefaultCoordinatorHost + R"("}}})";
    return content;
}

VirtualWorldPtr SimulatedWorldWithConf(const SimulatedWorldConfiguration& configuration) {
    // The runner folder "abc" directly below BaseDir; every entry made below hangs under it.
    const std::string runner = JoinPath({configuration.BaseDir, "abc"});

    // Each builder in the chain returns a new world; all of them share the MemMapFs from
    // NewVirtualWorld, so the files written below are in the tree of the world returned. The
    // command table has one entry, mapping "ls -la /mnt/data" to empty output.
    auto world = NewVirtualWorld()
                     ->WithRoundTripper(std::make_shared<simulatedRoundTripper>(configuration.CoordinatorHost))
                     ->WithDockerClient(std::make_shared<virtualDockerClient>())
                     ->WithCmdExec({{"ls -la /mnt/data", ""}});

    // Uses the world through its FileSystem base, so MkdirAll and WriteFile go to the in-memory
    // tree.
    FileSystem& fs = *world;
    // The docker folder makes the runner folder what storage discovery looks for.
    must(fs.MkdirAll(runner + "/services/runners/containers/docker", 0755));
    // MkdirAll makes every missing folder on the way, which the in-memory file system needs before
    // a file can be made in it.
    must(fs.MkdirAll(runner + "/services/client-forwarder/managed", 0755));
    must(fs.MkdirAll(runner + "/custom_dir/subdir", 0755));

    // Written only after its folder was made above; a missing parent would fail the write, and
    // must would throw.
    must(WriteFile(fs, runner + "/services/client-forwarder/managed/ensemble-state-file.json",
                   SimulatedEnsembleStateFile(), 0666));
    // A certificate file of zero bytes.
    must(WriteFile(fs, runner + "/custom_dir/empty_certificate_file.pem", "", 0666));
    // Two certificate blocks with nothing inside either.
    must(WriteFile(fs, runner + "/custom_dir/subdir/empty_certificates.pem",
                   std::string(kEmptyCertificateBlock) + kEmptyCertificateBlock, 0666));
    // Two copies of the sample certificate in one file.
    must(WriteFile(fs, runner + "/custom_dir/subdir/valid_certificates.pem",
                   SampleCertificatePEM() + SampleCertificatePEM(), 0666));
    // The last world of the chain, which carries the round tripper, Docker client and command
    // table set above.
    return world;
}

}  // namespace gvx::world
