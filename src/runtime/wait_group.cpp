#include "runtime/wait_group.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace gvx::runtime {

namespace {
// More Done than Add is a programming error that would let Wait return early; stop loudly.
[[noreturn]] void negativeCounter() {
    std::fputs("wait group: Done called more often than Add\n", stderr);
    std::abort();
}
}  // namespace

void StandardWaitGroup::Add() {
    std::lock_guard lock(mutex_);
    ++count_;
}

bool StandardWaitGroup::AddUnlessDone(const Context& parent) {
    std::lock_guard lock(mutex_);
    if (parent.Done()) return false;
    ++count_;
    return true;
}

void StandardWaitGroup::Done() {
    std::lock_guard lock(mutex_);
    if (count_ <= 0) negativeCounter();
    // Notify while holding the lock: a waiter cannot return (and free the group) before we let go.
    if (--count_ == 0) cv_.notify_all();
}

void StandardWaitGroup::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return count_ == 0; });
}

BoundedWaitGroup::BoundedWaitGroup(int limit) : limit_(limit < 1 ? 1 : limit) {}

void BoundedWaitGroup::Add() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return running_ < limit_; });
    ++running_;
}

bool BoundedWaitGroup::AddUnlessDone(const Context& parent) {
    std::unique_lock lock(mutex_);
    // A cancelled parent wakes nobody here; looking again now and then bounds how long a
    // refused step lingers.
    constexpr auto recheck = std::chrono::milliseconds(50);
    while (running_ >= limit_ && !parent.Done()) cv_.wait_for(lock, recheck);
    if (parent.Done()) return false;
    ++running_;
    return true;
}

void BoundedWaitGroup::Done() {
    std::lock_guard lock(mutex_);
    if (running_ <= 0) negativeCounter();
    --running_;
    // Both waiting adders (a slot is free) and waiters (maybe zero) may proceed.
    cv_.notify_all();
}

void BoundedWaitGroup::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace gvx::runtime
