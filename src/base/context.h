#pragma once
// Cancellation context: a deadline plus a cancel flag, waitable, with children that end when
// their parent ends. Shared by std::shared_ptr so that a worker outliving its caller keeps it
// alive.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gvx {

class Context : public std::enable_shared_from_this<Context> {
public:
    using Clock = std::chrono::steady_clock;

    // A context that never expires unless cancelled.
    static std::shared_ptr<Context> Background();
    // A child of `parent` (may be null) that also ends at `deadline`.
    static std::shared_ptr<Context> WithDeadline(const std::shared_ptr<Context>& parent, Clock::time_point deadline);
    static std::shared_ptr<Context> WithTimeout(const std::shared_ptr<Context>& parent, Clock::duration timeout);
    // A child of `parent` that ends only when cancelled (or when the parent ends).
    static std::shared_ptr<Context> WithCancel(const std::shared_ptr<Context>& parent);

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    void Cancel();
    // True once cancelled, or once the deadline has passed.
    bool Done() const;
    // "context canceled" or "context deadline exceeded" once done; empty before.
    std::string Err() const;
    std::optional<Clock::time_point> Deadline() const { return deadline_; }

    // Blocks until done. WaitFor returns true when done within `timeout`.
    void Wait() const;
    bool WaitFor(Clock::duration timeout) const;

    // Private-in-spirit: use the factories.
    struct Token {};
    Context(Token, std::optional<Clock::time_point> deadline) : deadline_(deadline) {}

private:
    void cancelWith(const char* reason);
    void addChild(const std::weak_ptr<Context>& child);

    const std::optional<Clock::time_point> deadline_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    const char* reason_ = nullptr;  // set once the context is cancelled
    std::vector<std::weak_ptr<Context>> children_;
};

using ContextPtr = std::shared_ptr<Context>;

}  // namespace gvx
