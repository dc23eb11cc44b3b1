#pragma once
// Watches for SIGINT and SIGTERM from a thread of its own. The handler only writes the signal
// number into a pipe; everything else happens on the watching thread.

#include <functional>
#include <memory>
#include <thread>

#include "base/result.h"

namespace gvx::uploader {

class SignalWatcher {
public:
    // Installs the handlers and calls `onSignal` on the watching thread for each signal that
    // arrives. One watcher at a time.
    static Result<std::unique_ptr<SignalWatcher>> Start(std::function<void()> onSignal);
    // Restores the earlier handlers and ends the watching thread.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    SignalWatcher() = default;
    std::thread thread_;
};

}  // namespace gvx::uploader
