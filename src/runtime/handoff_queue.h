#pragma once
// An unbuffered queue: Send waits until a receiver has taken the value, so values are handed
// over one at a time in the order receivers take them. Close ends every pending and later
// Receive once the queue is drained.

#include <condition_variable>
#include <mutex>
#include <optional>

namespace gvx::runtime {

template <typename T>
class HandoffQueue {
public:
    // Returns false when the queue was closed (the value was not delivered).
    bool Send(T value) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return closed_ || !slot_; });
        if (closed_) return false;
        slot_ = std::move(value);
        const auto ticket = ++sent_;
        cv_.notify_all();
        cv_.wait(lock, [this, ticket] { return taken_ >= ticket || closed_; });
        return taken_ >= ticket;
    }

    // The next value, or nullopt once the queue is closed and nothing is pending.
    std::optional<T> Receive() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return slot_.has_value() || closed_; });
        if (!slot_) return std::nullopt;
        std::optional<T> value = std::move(slot_);
        slot_.reset();
        ++taken_;
        cv_.notify_all();
        return value;
    }

    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<T> slot_;
    unsigned long long sent_ = 0;
    unsigned long long taken_ = 0;
    bool closed_ = false;
};

}  // namespace gvx::runtime
