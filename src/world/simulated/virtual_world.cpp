// The simulated host's composition and its builders.

#include "world/simulated/internal/virtual_world.h"

namespace gvx::world {

namespace {

// Whole-request limit of 30 seconds that TimeLimitedRoundTripper puts on every request sent
// through a client from HTTPClient.
constexpr auto kRequestTimeout = std::chrono::seconds(30);

// Limits every request to the whole-request time-out of the host's clients (a sooner deadline
// of the caller's context stays).
class TimeLimitedRoundTripper final : public RoundTripper {
public:
    explicit TimeLimitedRoundTripper(std::shared_ptr<RoundTripper> wrapped) : wrapped_(std::move(wrapped)) {}

    // Works on a copy, so the caller's request object keeps its own context; only the copy sent to
    // the wrapped round tripper carries the limited one.
    Result<HttpResponse> RoundTrip(const HttpRequest& request) override {
        HttpRequest limited = request;
        limited.context = Context::WithTimeout(request.context, kRequestTimeout);
        return wrapped_->RoundTrip(limited);
    }

private:
    std::shared_ptr<RoundTripper> wrapped_;
};

}  // namespace

// The four parts are held by shared pointer, so worlds made by the builders below share whichever
// parts they do not replace.
VirtualWorld::VirtualWorld(std::shared_ptr<MemMapFs> fs, std::shared_ptr<VirtualCmdExec> cmdExec,
                           std::shared_ptr<VirtualHttp> http, std::shared_ptr<VirtualDocker> docker)
    : fs_(std::move(fs)), cmdExec_(std::move(cmdExec)), http_(std::move(http)), docker_(std::move(docker)) {}

// Each builder returns a new world and leaves this one unchanged; fs_ is passed on as the same
// pointer, so files written through a derived world are in the same in-memory tree.
std::shared_ptr<VirtualWorld> VirtualWorld::WithRoundTripper(std::shared_ptr<RoundTripper> roundTripper) const {
    return std::make_shared<VirtualWorld>(fs_, cmdExec_, newVirtualHTTP(std::move(roundTripper)), docker_);
}

std::shared_ptr<VirtualWorld> VirtualWorld::WithDockerClient(DockerClientPtr dockerClient) const {
    return std::make_shared<VirtualWorld>(fs_, cmdExec_, http_,
                                          std::make_shared<VirtualDocker>(std::move(dockerClient)));
}

std::shared_ptr<VirtualWorld> VirtualWorld::WithCmdExec(std::map<std::string, std::string> commands) const {
    return std::make_shared<VirtualWorld>(fs_, newVirtualCmdExec(std::move(commands)), http_, docker_);
}

// Builds a new client on each call, wrapping the round tripper current in http_ with the time
// limit.
HttpClientPtr VirtualWorld::HTTPClient() {
    return std::make_shared<HttpClient>(std::make_shared<TimeLimitedRoundTripper>(http_->roundTripper()));
}

// Starts with an empty in-memory tree, an empty command table, no round tripper and a Docker part
// made without a client; the builders fill these in.
VirtualWorldPtr NewVirtualWorld() {
    return std::make_shared<VirtualWorld>(std::make_shared<MemMapFs>(), newVirtualCmdExec({}), newVirtualHTTP(nullptr),
                                          std::make_shared<VirtualDocker>());
}

}  // namespace gvx::world
