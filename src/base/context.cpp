/*
 * Contexts form a tree: each factory builds a node with an optional deadline and registers it with
 * its parent as a weak reference, and cancelWith pushes a reason down to every child still alive.
 * Cancellation is a reason pointer set once under the mutex, while deadline expiry is never stored
 * but compared with the clock on each query. Waiters sleep on the condition variable until
 * cancelWith notifies them or the deadline passes.
 */
#include "base/context.h"

namespace gvx {

namespace {
constexpr const char* kCanceled = "context canceled";
constexpr const char* kDeadlineExceeded = "context deadline exceeded";
}  // namespace

Context::~Context() = default;

std::shared_ptr<Context> Context::Background() { return std::make_shared<Context>(Token{}, std::nullopt); }

std::shared_ptr<Context> Context::WithDeadline(const std::shared_ptr<Context>& parent, Clock::time_point deadline) {
    // The earlier deadline wins: a parent ending at 10s and a request for 20s give the child 10s.
    if (parent && parent->deadline_ && *parent->deadline_ < deadline) deadline = *parent->deadline_;
    auto ctx = std::make_shared<Context>(Token{}, deadline);
    // Registering after construction lets the weak reference form; an already cancelled parent
    // cancels the new context at once.
    if (parent) parent->addChild(ctx);
    return ctx;
}

std::shared_ptr<Context> Context::WithTimeout(const std::shared_ptr<Context>& parent, Clock::duration timeout) {
    return WithDeadline(parent, Clock::now() + timeout);
}

std::shared_ptr<Context> Context::WithCancel(const std::shared_ptr<Context>& parent) {
    auto ctx = std::make_shared<Context>(Token{}, parent ? parent->deadline_ : std::nullopt);
    if (parent) parent->addChild(ctx);
    return ctx;
}

void Context::addChild(const std::weak_ptr<Context>& child) {
    const char* reason = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Reading the reason under the same lock as the push means a concurrent cancelWith either
        // finds this child in children_ or is seen here.
        reason = reason_;
        if (!reason) {
            // Drop children that are gone so a long-lived parent does not accumulate them.
            std::erase_if(children_, [](const std::weak_ptr<Context>& c) { return c.expired(); });
            children_.push_back(child);
        }
    }
    if (reason) {
        if (auto c = child.lock()) c->cancelWith(reason);
    }
}

void Context::Cancel() { cancelWith(kCanceled); }

void Context::cancelWith(const char* reason) {
    std::vector<std::weak_ptr<Context>> children;
    {
        std::lock_guard lock(mutex_);
        if (reason_) return;
        reason_ = reason;
        // Swapping empties the list, so children are cancelled without holding this mutex; the
        // early return above makes the first reason stick.
        children.swap(children_);
    }
    cv_.notify_all();
    for (auto& weak : children) {
        if (auto child = weak.lock()) child->cancelWith(reason);
    }
}

bool Context::Done() const {
    {
        std::lock_guard lock(mutex_);
        if (reason_) return true;
    }
    return deadline_ && Clock::now() >= *deadline_;
}

std::string Context::Err() const {
    {
        std::lock_guard lock(mutex_);
        if (reason_) return reason_;
    }
    if (deadline_ && Clock::now() >= *deadline_) return kDeadlineExceeded;
    return {};
}

void Context::Wait() const {
    std::unique_lock lock(mutex_);
    if (deadline_) {
        // Expiry never sets reason_, so only the timed wait ends this at the deadline.
        cv_.wait_until(lock, *deadline_, [this] { return reason_ != nullptr; });
    } else {
        cv_.wait(lock, [this] { return reason_ != nullptr; });
    }
}

bool Context::WaitFor(Clock::duration timeout) const {
    auto until = Clock::now() + timeout;
    if (deadline_ && *deadline_ < until) until = *deadline_;
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, until, [this] { return reason_ != nullptr; });
    return reason_ != nullptr || (deadline_ && Clock::now() >= *deadline_);
}

}  // namespace gvx
