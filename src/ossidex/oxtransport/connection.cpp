/*
 * Implements the connection text form, round-robin choice and the status pool's bookkeeping. Every
 * pool method takes the pool mutex first and then a connection's lock, and dead connections return
 * to the live list only inside Next, OnSuccess or resurrectDue.
 */
#include "ossidex/oxtransport/connection.h"

#include <algorithm>

#include <fmt/format.h>

namespace gvx::ossidex::oxtransport {

std::string Connection::String() {
    std::lock_guard lock(Mutex);
    return fmt::format("<{}> dead={} failures={}", URL.String(), IsDead ? "true" : "false", Failures);
}

Result<ConnectionPtr> RoundRobinSelector::Select(const std::vector<ConnectionPtr>& live) {
    if (live.empty()) return Error("no connection available");
    // curr_ starts at -1, so the first pick is index 0; with three live connections picks run 0,
    // 1, 2, 0. The modulo keeps the index in range after the list has shrunk.
    curr_ = (curr_ + 1) % static_cast<int>(live.size());
    return live[static_cast<size_t>(curr_)];
}

Clock::duration resurrectTimeout(int failures) {
    // One failure gives 60 s, two give 120 s, three give 240 s; from six on it stays at 60 × 32 =
    // 1920 s, and zero or fewer count as one.
    const int exponent = std::clamp(failures - 1, 0, 5);
    return std::chrono::seconds(60) * (1 << exponent);
}

StatusConnectionPool::StatusConnectionPool(std::vector<ConnectionPtr> live, std::unique_ptr<Selector> selector, Now now)
    : live_(std::move(live)), selector_(std::move(selector)), now_(std::move(now)) {}

void StatusConnectionPool::resurrect(const ConnectionPtr& c) {
    c->IsDead = false;
    c->ResurrectAt.reset();
    dead_.erase(std::remove(dead_.begin(), dead_.end(), c), dead_.end());
    live_.push_back(c);
}

void StatusConnectionPool::resurrectDue() {
    const auto now = now_();
    // Due connections are collected first because resurrect erases from dead_, which would
    // invalidate the loop over it.
    std::vector<ConnectionPtr> due;
    for (const auto& c : dead_) {
        std::lock_guard lock(c->Mutex);
        if (c->IsDead && c->ResurrectAt && *c->ResurrectAt <= now) due.push_back(c);
    }
    for (const auto& c : due) {
        std::lock_guard lock(c->Mutex);
        resurrect(c);
    }
}

void StatusConnectionPool::sortDead() {
    std::stable_sort(dead_.begin(), dead_.end(),
                     [](const ConnectionPtr& a, const ConnectionPtr& b) { return a->Failures > b->Failures; });
}

Result<ConnectionPtr> StatusConnectionPool::Next() {
    std::lock_guard lock(mutex_);
    resurrectDue();
    if (!live_.empty()) return selector_->Select(live_);
    if (dead_.empty()) return Error("no connection available");
    // Nothing live: bring back the one that failed least rather than fail the request.
    auto least = std::min_element(dead_.begin(), dead_.end(), [](const ConnectionPtr& a, const ConnectionPtr& b) {
        return a->Failures < b->Failures;
    });
    // min_element returns the first of equal counts, so a tie goes to the one earliest in dead_.
    ConnectionPtr c = *least;
    std::lock_guard clock(c->Mutex);
    resurrect(c);
    return c;
}

Status StatusConnectionPool::OnSuccess(const ConnectionPtr& c) {
    std::lock_guard lock(mutex_);
    std::lock_guard clock(c->Mutex);
    // Failures is reset only here, for a connection still marked dead; one brought back by Next or
    // resurrectDue keeps its count, so its next failure rests it longer.
    if (!c->IsDead) return Ok();
    c->DeadSince.reset();
    c->Failures = 0;
    resurrect(c);
    return Ok();
}

Status StatusConnectionPool::OnFailure(const ConnectionPtr& c) {
    std::lock_guard lock(mutex_);
    {
        std::lock_guard clock(c->Mutex);
        // A second failure report for an already dead connection changes nothing.
        if (c->IsDead) return Ok();
        c->IsDead = true;
        // DeadSince keeps the time of the first failure until OnSuccess clears it.
        if (!c->DeadSince) c->DeadSince = now_();
        ++c->Failures;
        c->ResurrectAt = now_() + resurrectTimeout(c->Failures);
    }
    dead_.push_back(c);
    sortDead();
    auto it = std::find(live_.begin(), live_.end(), c);
    if (it == live_.end()) return Error("connection not in live list");
    live_.erase(it);
    return Ok();
}

std::vector<URL> StatusConnectionPool::URLs() const {
    std::lock_guard lock(mutex_);
    std::vector<URL> urls;
    for (const auto& c : live_) urls.push_back(c->URL);
    return urls;
}

std::vector<ConnectionPtr> StatusConnectionPool::Live() const {
    std::lock_guard lock(mutex_);
    return live_;
}

std::vector<ConnectionPtr> StatusConnectionPool::Dead() const {
    std::lock_guard lock(mutex_);
    return dead_;
}

}  // namespace gvx::ossidex::oxtransport
