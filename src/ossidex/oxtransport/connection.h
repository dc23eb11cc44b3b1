#pragma once
// Server connections and the pools the transport takes them from. A pool with one address
// always hands out that address; with several, failing addresses rest for a while and come
// back on their own (checked when the next connection is asked for, so no timer runs).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "ossidex/oxtransport/url.h"

namespace gvx::ossidex::oxtransport {

using Clock = std::chrono::steady_clock;

struct Connection {
    explicit Connection(oxtransport::URL u) : URL(std::move(u)) {}

    oxtransport::URL URL;
    bool IsDead = false;
    std::optional<Clock::time_point> DeadSince;
    int Failures = 0;
    // When a dead connection goes back to the live list by itself.
    std::optional<Clock::time_point> ResurrectAt;
    std::mutex Mutex;

    // "<url> dead=<bool> failures=<n>"
    std::string String();
};

using ConnectionPtr = std::shared_ptr<Connection>;

class ConnectionPool {
public:
    virtual ~ConnectionPool() = default;
    virtual Result<ConnectionPtr> Next() = 0;
    virtual Status OnSuccess(const ConnectionPtr& c) = 0;
    virtual Status OnFailure(const ConnectionPtr& c) = 0;
    virtual std::vector<URL> URLs() const = 0;
};

class Selector {
public:
    virtual ~Selector() = default;
    virtual Result<ConnectionPtr> Select(const std::vector<ConnectionPtr>& live) = 0;
};

// Picks the live connections in rotation.
class RoundRobinSelector final : public Selector {
public:
    Result<ConnectionPtr> Select(const std::vector<ConnectionPtr>& live) override;

private:
    int curr_ = -1;
};

class SingleConnectionPool final : public ConnectionPool {
public:
    explicit SingleConnectionPool(ConnectionPtr connection) : connection_(std::move(connection)) {}
    Result<ConnectionPtr> Next() override { return connection_; }
    // A single server stays in use whatever happens.
    Status OnSuccess(const ConnectionPtr&) override { return Ok(); }
    Status OnFailure(const ConnectionPtr&) override { return Ok(); }
    std::vector<URL> URLs() const override { return {connection_->URL}; }

private:
    ConnectionPtr connection_;
};

// How long a connection that failed `failures` times rests before it is tried again:
// 60 s doubled per further failure, at most 32 times.
Clock::duration resurrectTimeout(int failures);

class StatusConnectionPool final : public ConnectionPool {
public:
    using Now = std::function<Clock::time_point()>;
    StatusConnectionPool(std::vector<ConnectionPtr> live, std::unique_ptr<Selector> selector, Now now = Clock::now);

    Result<ConnectionPtr> Next() override;
    Status OnSuccess(const ConnectionPtr& c) override;
    Status OnFailure(const ConnectionPtr& c) override;
    std::vector<URL> URLs() const override;

    // Copies of the lists, for inspection.
    std::vector<ConnectionPtr> Live() const;
    std::vector<ConnectionPtr> Dead() const;

private:
    void resurrectDue();                     // under mutex_
    void resurrect(const ConnectionPtr& c);  // under mutex_ and c's lock
    void sortDead();                         // under mutex_

    mutable std::mutex mutex_;
    std::vector<ConnectionPtr> live_;
    std::vector<ConnectionPtr> dead_;
    std::unique_ptr<Selector> selector_;
    Now now_;
};

}  // namespace gvx::ossidex::oxtransport
