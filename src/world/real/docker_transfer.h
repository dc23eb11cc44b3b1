#pragma once
// One HTTP exchange with the Docker Engine over its Unix socket (libcurl). Used only by the
// Engine client; every transfer has its own handles, so transfers may run on any threads at once.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/result.h"

namespace gvx::world {

struct DockerRequest {
    std::string method = "GET";
    std::string url;  // http://docker/<version>/<path>?<query>
    std::string body;
    bool jsonBody = false;
};

// Shared by the thread running a transfer and the one consuming its answer.
struct DockerTransferState {
    std::mutex mutex;
    std::condition_variable changed;

    // Written by the transfer.
    bool headersDone = false;  // the final status line and its headers have arrived
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string buffer;                          // body bytes not yet consumed
    bool finished = false;
    std::string error;      // why the transfer failed; empty when it completed
    size_t received = 0;    // body bytes taken in so far
    void* multi = nullptr;  // the running transfer's multi handle, for waking it up

    // Written by the consumer. A non-zero limit makes the transfer wait while the buffer is full.
    size_t bufferLimit = 0;
    // Set before the transfer starts: the most body bytes the buffer may ever have taken in (0:
    // no such limit, for streams whose reader drains the buffer). Past it the transfer fails.
    size_t bodyCap = 0;
    std::atomic<bool> closed{false};

    // Ends the transfer early (from any thread); it finishes with an error soon after.
    void Abort();
};

// Runs the transfer to its end in the calling thread, feeding `state`. `host` is the endpoint
// text ("unix:///var/run/docker.sock") used in error messages.
void RunDockerTransfer(const std::string& socketPath, const std::string& host, const DockerRequest& request,
                       const ContextPtr& ctx, const std::shared_ptr<DockerTransferState>& state);

}  // namespace gvx::world
