#pragma once
// Console output: one lock shared by every line printed to the operator, the result-line marks,
// and the preparation step reporter.

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logging/logging.h"

namespace gvx::console {

inline constexpr std::string_view kSuccessMark = "✓ ";
inline constexpr std::string_view kFailureMark = "✕ ";
inline constexpr std::string_view kWarningMark = "⚠ ";
// Carriage return and erase-to-end-of-line: overwrites the spinner's current frame.
inline constexpr std::string_view kEraseLine = "\r\x1b[K";

// Held while one line (text and newline) is printed, so concurrent lines never mix.
std::mutex& ConsoleMutex();
// Writes `text` to `stream` under the console lock and flushes it.
void PrintLocked(std::FILE* stream, std::string_view text);

// Reports preparation steps on standard error: a header per step, indented sub-lines under it;
// keeps headers and sub-lines until a diagnostic logger is attached, then writes through.
class ConsoleLogger {
public:
    virtual ~ConsoleLogger() = default;

    template <typename... Args>
    void LogHeader(fmt::format_string<Args...> f, Args&&... args) {
        logHeader(fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void LogSuccess(fmt::format_string<Args...> f, Args&&... args) {
        logSubLine(kSuccessMark, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void LogFailure(fmt::format_string<Args...> f, Args&&... args) {
        logSubLine(kFailureMark, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void LogWarning(fmt::format_string<Args...> f, Args&&... args) {
        logSubLine(kWarningMark, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void LogInfo(fmt::format_string<Args...> f, Args&&... args) {
        logInfo(fmt::format(f, std::forward<Args>(args)...));
    }

    virtual void SetLogger(logging::Logger logger) = 0;

protected:
    virtual void logHeader(std::string text) = 0;
    virtual void logSubLine(std::string_view mark, std::string text) = 0;
    virtual void logInfo(std::string text) = 0;
};

// The one implementation; prints to `stream` (standard error in the program).
std::unique_ptr<ConsoleLogger> NewConsoleLogger(std::FILE* stream = stderr);

}  // namespace gvx::console
