/*
 * Start makes a process-wide pipe once, starts a thread blocked on reading it, then installs
 * onSignal for SIGINT and SIGTERM. The handler writes the signal number as one byte, and the
 * thread calls the callback for each nonzero byte. The destructor restores the earlier handlers,
 * writes a zero byte to end the thread, joins it and clears gActive so another watcher may start.
 */
#include "uploader/signal_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace gvx::uploader {

namespace {

// The pipe lives as long as the process, so a handler that runs late never writes into a
// closed or reused descriptor.
int gPipe[2] = {-1, -1};
struct sigaction gPreviousInt {};
struct sigaction gPreviousTerm {};
std::atomic<bool> gActive{false};

constexpr unsigned char kStopByte = 0;

extern "C" void onSignal(int signal) {
    // The write may change errno, so it is put back for the code the signal interrupted.
    const int saved = errno;
    auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

Status makePipe() {
    static std::once_flag once;
    static int result = 0;
    // A failed pipe2 keeps its errno, so every later Start reports the same error.
    std::call_once(once, [] { result = ::pipe2(gPipe, O_CLOEXEC) == 0 ? 0 : errno; });
    if (result != 0) return SystemError("pipe", "", result);
    return Ok();
}

}  // namespace

Result<std::unique_ptr<SignalWatcher>> SignalWatcher::Start(std::function<void()> onSignalArrived) {
    if (auto made = makePipe(); !made) return made.error();
    if (gActive.exchange(true)) return Error("a signal watcher is already active");

    std::unique_ptr<SignalWatcher> watcher(new SignalWatcher());
    watcher->thread_ = std::thread([callback = std::move(onSignalArrived)] {
        for (;;) {
            unsigned char byte = 0;
            ssize_t n = ::read(gPipe[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            // End of file or the stop byte ends the thread; bytes written before the stop byte are
            // read first, so signals already caught still reach the callback.
            if (n <= 0 || byte == kStopByte) return;
            callback();
        }
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &gPreviousInt);
    ::sigaction(SIGTERM, &action, &gPreviousTerm);
    return watcher;
}

SignalWatcher::~SignalWatcher() {
    ::sigaction(SIGINT, &gPreviousInt, nullptr);
    ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
    unsigned char stop = kStopByte;
    while (::write(gPipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    if (thread_.joinable()) thread_.join();
    // Cleared only after the join, so a new watcher's thread never reads the pipe beside this one.
    gActive = false;
}

}  // namespace gvx::uploader
