#include "world/real/real_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "base/duration.h"
#include "base/text.h"
#include "runtime/cleanup.h"

extern char** environ;

namespace gvx::world {

namespace {

// strerror's text with a lower-case first letter, as error texts are written here.
std::string systemText(int errnum) {
    std::string text = strerrordesc_np(errnum) ? strerrordesc_np(errnum) : fmt::format("errno {}", errnum);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

Error startError(const std::string& name, int errnum) {
    if (errnum == ENOENT && name.find('/') == std::string::npos) {
        return Errorf("exec: {}: executable file not found in $PATH", Quote(name));
    }
    return Error(fmt::format("fork/exec {}: {}", name, systemText(errnum)), errnum);
}

Status exitStatus(int status) {
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return Ok();
        return Errorf("exit status {}", WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        const char* desc = sigdescr_np(WTERMSIG(status));
        std::string text = desc ? desc : fmt::format("signal {}", WTERMSIG(status));
        if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return Errorf("signal: {}{}", text, WCOREDUMP(status) ? " (core dumped)" : "");
    }
    return Errorf("unexpected wait status {:#x}", status);
}

// Closes a descriptor once, whatever way the function is left.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// posix_spawn attribute and file-action objects, destroyed on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool haveActions = false;
    bool haveAttr = false;
    ~SpawnSetup() {
        if (haveActions) posix_spawn_file_actions_destroy(&actions);
        if (haveAttr) posix_spawnattr_destroy(&attr);
    }
};

// Reads what the program writes until the pipe closes or `deadline` passes; false on time-out.
bool readUntil(int fd, std::optional<std::chrono::steady_clock::time_point> deadline, CommandOutput& result) {
    char buf[65536];
    for (;;) {
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
            if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            result.output.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            // Keep what was read; the program is still reaped by the caller.
            result.status = Error(fmt::format("read command output: {}", systemText(errno)), errno);
            return true;
        }
    }
}

CommandOutput runCommand(const std::string& name, const std::vector<std::string>& args,
                         std::optional<std::chrono::nanoseconds> timeout) {
    // Both ends close-on-exec: a program started at the same time by another thread must not
    // inherit them, or this call would wait for that program's end as well.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {{}, Error(fmt::format("pipe: {}", systemText(errno)), errno)};
    Fd readEnd{ends[0]};
    Fd writeEnd{ends[1]};

    SpawnSetup setup;
    int rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0) return {{}, startError(name, rc)};
    setup.haveActions = true;
    rc = posix_spawnattr_init(&setup.attr);
    if (rc != 0) return {{}, startError(name, rc)};
    setup.haveAttr = true;

    // dup2 onto 1 and 2 clears close-on-exec for the child's copies only; everything above 2
    // is closed in the child, so no descriptor of this process (sockets, the bundle, other
    // pipes) leaks into the program.
    if ((rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) != 0 ||
        (rc = posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.fd, STDOUT_FILENO)) != 0 ||
        (rc = posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.fd, STDERR_FILENO)) != 0 ||
        (rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1)) != 0) {
        return {{}, startError(name, rc)};
    }

    // The program starts with no blocked signals and default dispositions, whatever the calling
    // thread blocks or the process ignores (a signal watcher, an ignored SIGPIPE).
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A bounded program gets a process group of its own, so that ending it also ends whatever
    // it started (which would otherwise keep the pipe open).
    if (timeout) {
        posix_spawnattr_setpgroup(&setup.attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&setup.attr, flags);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    rc = posix_spawnp(&pid, name.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) return {{}, startError(name, rc)};
    writeEnd.reset();
    // An interrupted run ends the program and what it started. Taken back before the program
    // is reaped, so the group id cannot have been reused when the action runs.
    std::optional<runtime::ScopedCleanup> endOnInterrupt;
    if (timeout) endOnInterrupt.emplace(runtime::Cleanups::Process().Add([pid] { ::kill(-pid, SIGKILL); }));

    CommandOutput result;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;
    bool timedOut = false;
    if (!readUntil(readEnd.fd, deadline, result)) {
        timedOut = true;
        ::kill(-pid, SIGKILL);
        // Collect what was written before the end; a descendant that left the group could hold
        // the pipe open, so this wait is short.
        readUntil(readEnd.fd, std::chrono::steady_clock::now() + std::chrono::seconds(1), result);
    }
    readEnd.reset();
    endOnInterrupt.reset();

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        if (result.status) result.status = SystemError("wait", name, errno);
        return result;
    }
    if (timedOut) {
        result.status = Error(fmt::format("command timed out after {}", FormatDuration(*timeout)), ETIMEDOUT);
    } else if (result.status) {
        result.status = exitStatus(status);
    }
    return result;
}

}  // namespace

CommandOutput RealCmdExec::ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) {
    return runCommand(name, args, defaultDeadline_);
}

CommandOutput RealCmdExec::ExecWithCombinedOutputTimeout(const std::string& name, const std::vector<std::string>& args,
                                                         std::chrono::nanoseconds timeout) {
    return runCommand(name, args, timeout);
}

}  // namespace gvx::world
