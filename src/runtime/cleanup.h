#pragma once
// What a run leaves behind only while it works (temporary files and folders, the unfinished
// bundle) is registered here with the action that removes it, so that an interrupted run can
// remove all of it before it ends. Each owner takes its action back once it has cleaned up
// itself. Process-wide and safe for concurrent use.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"

namespace gvx::runtime {

class Cleanups {
public:
    using Id = uint64_t;

    Cleanups();
    ~Cleanups();
    Cleanups(const Cleanups&) = delete;
    Cleanups& operator=(const Cleanups&) = delete;

    // Runs `make` (which creates the thing) and, when it succeeds, registers `remove`. Creation
    // and the interrupt's removal never overlap, so nothing made here can escape it; once the
    // removal has run, `make` is not called and an error is returned.
    Result<Id> Make(const std::function<Status()>& make, std::function<void()> remove);
    // Registers `remove` for something made elsewhere.
    Id Add(std::function<void()> remove);
    // Takes an action back (the owner removed the thing itself, or it is to be kept).
    void Forget(Id id);
    // Runs every registered action once, newest first, and refuses all later Make calls.
    void RunAll();

    // The process's own; never destroyed, as workers may still use it while the process ends.
    static Cleanups& Process();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Forgets its action (registered with Cleanups::Process()) when it goes out of scope.
class ScopedCleanup {
public:
    ScopedCleanup() = default;
    explicit ScopedCleanup(Cleanups::Id id) : id_(id), active_(true) {}
    ~ScopedCleanup() { Release(); }
    // Forgets the action now.
    void Release() {
        if (active_) Cleanups::Process().Forget(id_);
        active_ = false;
    }
    ScopedCleanup(const ScopedCleanup&) = delete;
    ScopedCleanup& operator=(const ScopedCleanup&) = delete;

private:
    Cleanups::Id id_ = 0;
    bool active_ = false;
};

}  // namespace gvx::runtime
