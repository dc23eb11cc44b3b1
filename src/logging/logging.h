#pragma once
// The diagnostic log: tab-separated records (time, level, logger name, message), one line each,
// written straight to a file through the host's file system.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/result.h"
#include "world/file_system.h"

namespace gvx::logging {

enum class Level { Debug, Info, Warn, Error };

class Sink;  // the shared file writer behind every sub-logger

// A named sub-logger. Cheap to copy; a default-constructed Logger discards everything, so code
// under test may log without a log file.
class Logger {
public:
    Logger() = default;
    Logger(std::shared_ptr<Sink> sink, std::string name) : sink_(std::move(sink)), name_(std::move(name)) {}

    const std::string& Name() const { return name_; }

    void Log(Level level, std::string_view message) const;
    void Debug(std::string_view message) const { Log(Level::Debug, message); }
    void Info(std::string_view message) const { Log(Level::Info, message); }
    void Warn(std::string_view message) const { Log(Level::Warn, message); }
    void Error(std::string_view message) const { Log(Level::Error, message); }

    template <typename... Args>
    void Debugf(fmt::format_string<Args...> f, Args&&... args) const {
        Debug(fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void Infof(fmt::format_string<Args...> f, Args&&... args) const {
        Info(fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void Warnf(fmt::format_string<Args...> f, Args&&... args) const {
        Warn(fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void Errorf(fmt::format_string<Args...> f, Args&&... args) const {
        Error(fmt::format(f, std::forward<Args>(args)...));
    }

private:
    std::shared_ptr<Sink> sink_;
    std::string name_;
};

class Logging {
public:
    // Creates the file at `path` through `fs`, mode 0600; fails when anything (a file, a
    // symbolic link) is already there.
    static Result<std::shared_ptr<Logging>> New(world::FileSystem& fs, const std::string& path);

    Logger NewLogger(std::string name) const { return Logger(sink_, std::move(name)); }
    // Flushes the log's output to the file.
    void Sync() const;
    // Closes the log file; records logged afterwards are dropped.
    void Finalize() const;

    explicit Logging(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}

private:
    std::shared_ptr<Sink> sink_;
};

using LoggingPtr = std::shared_ptr<Logging>;

}  // namespace gvx::logging
