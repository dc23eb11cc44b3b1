#pragma once
// Counters of running steps that a caller can wait on. The bounded form also limits how many
// steps run at once: Add waits for a free slot.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/context.h"

namespace gvx::runtime {

class GenericWaitGroup {
public:
    virtual ~GenericWaitGroup() = default;
    // Counts one more running step; a bounded group waits here until a slot is free.
    virtual void Add() = 0;
    // Like Add, for a step started by another step: counts nothing and returns false once
    // `parent` has ended (also while waiting for a slot). The parent's own Done comes only after
    // its end, so a Wait that has returned never misses a step started on its behalf.
    virtual bool AddUnlessDone(const Context& parent) = 0;
    // Counts one step as ended.
    virtual void Done() = 0;
    // Blocks until every step counted by Add has called Done.
    virtual void Wait() = 0;
};

// No bound: Add never waits.
class StandardWaitGroup : public GenericWaitGroup {
public:
    void Add() override;
    bool AddUnlessDone(const Context& parent) override;
    void Done() override;
    void Wait() override;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int64_t count_ = 0;
};

// At most `limit` steps at once (a limit below one counts as one, so Add can always proceed
// eventually).
class BoundedWaitGroup : public GenericWaitGroup {
public:
    explicit BoundedWaitGroup(int limit);

    void Add() override;
    bool AddUnlessDone(const Context& parent) override;
    void Done() override;
    void Wait() override;

private:
    const int64_t limit_;
    std::mutex mutex_;
    std::condition_variable cv_;
    int64_t running_ = 0;
};

}  // namespace gvx::runtime
