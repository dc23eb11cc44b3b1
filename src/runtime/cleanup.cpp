/*
 * Keeps the removal actions in a map keyed by increasing Ids, all under one mutex. RunAll can
 * therefore run them newest first and then mark the registry so that Make refuses.
 */
#include "runtime/cleanup.h"

#include <map>
#include <mutex>

namespace gvx::runtime {

struct Cleanups::State {
    std::mutex mu;
    std::map<Id, std::function<void()>> actions;  // guarded by mu
    Id next = 1;                                  // guarded by mu
    bool ran = false;                             // guarded by mu
};

Cleanups::Cleanups() : state_(std::make_unique<State>()) {}
Cleanups::~Cleanups() = default;

Cleanups& Cleanups::Process() {
    static auto* cleanups = new Cleanups;
    return *cleanups;
}

Result<Cleanups::Id> Cleanups::Make(const std::function<Status()>& make, std::function<void()> remove) {
    std::lock_guard lock(state_->mu);
    if (state_->ran) return Error("the run is being stopped");
    // make runs with the lock held, so RunAll cannot come between creating the thing and
    // registering its removal; make must not call back into this registry, whose mutex is not
    // recursive.
    if (Status made = make(); !made) return made.error();
    Id id = state_->next++;
    state_->actions.emplace(id, std::move(remove));
    return id;
}

Cleanups::Id Cleanups::Add(std::function<void()> remove) {
    std::lock_guard lock(state_->mu);
    // Unlike Make, Add does not check ran, so an action added after RunAll is kept but not run.
    Id id = state_->next++;
    state_->actions.emplace(id, std::move(remove));
    return id;
}

void Cleanups::Forget(Id id) {
    std::lock_guard lock(state_->mu);
    state_->actions.erase(id);
}

void Cleanups::RunAll() {
    std::lock_guard lock(state_->mu);
    state_->ran = true;
    // The map is ordered by Id, so reverse iteration goes newest first; actions run under the lock
    // and must not call Forget or Add.
    for (auto it = state_->actions.rbegin(); it != state_->actions.rend(); ++it) it->second();
    state_->actions.clear();
}

}  // namespace gvx::runtime
