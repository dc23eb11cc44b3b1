/*
 * Serialises all console output through one process-wide mutex and implements the console logger.
 * Headers and sub-lines are printed and also kept; SetLogger replays the kept lines into the
 * diagnostic log and later ones are forwarded as they come, while info text is only printed. Locks
 * here are taken as mutex_ first, then the console mutex, never the other way round.
 */
#include "console/console.h"

#include <optional>

namespace gvx::console {

std::mutex& ConsoleMutex() {
    // Never destroyed: detached workers may still print while the process ends.
    static auto* mutex = new std::mutex;
    return *mutex;
}

void PrintLocked(std::FILE* stream, std::string_view text) {
    std::lock_guard lock(ConsoleMutex());
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

namespace {

constexpr std::string_view kIndent = "    ";

class StreamConsoleLogger final : public ConsoleLogger {
public:
    explicit StreamConsoleLogger(std::FILE* stream) : stream_(stream) {}

    void SetLogger(logging::Logger logger) override {
        std::lock_guard lock(mutex_);
        logger_ = std::move(logger);
        // Every kept line is replayed, so lines printed before the log existed reach it too.
        for (const auto& line : messages_) logger_->Info(line);
    }

protected:
    void logHeader(std::string text) override {
        std::lock_guard lock(mutex_);
        currentHeader_ = text;
        keep(text);
        PrintLocked(stream_, "- " + text + "\n");
    }

    void logSubLine(std::string_view mark, std::string text) override {
        std::string line = std::string(mark) + text;
        std::lock_guard lock(mutex_);
        // Kept with the current header in front, so the log shows which step each sub-line belongs
        // to.
        keep(currentHeader_ + ": " + line);
        PrintLocked(stream_, std::string(kIndent) + line + "\n");
    }

    void logInfo(std::string text) override {
        // Every piece, empty ones too, becomes its own indented line.
        size_t start = 0;
        // Text "a\n\nb" prints three indented lines, the middle one empty.
        while (true) {
            size_t end = text.find('\n', start);
            std::string_view piece = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
            PrintLocked(stream_, std::string(kIndent) + std::string(piece) + "\n");
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }

private:
    // Called with mutex_ held.
    void keep(std::string line) {
        if (logger_) logger_->Info(line);
        messages_.push_back(std::move(line));
    }

    std::FILE* const stream_;
    std::mutex mutex_;
    std::string currentHeader_;
    std::vector<std::string> messages_;
    std::optional<logging::Logger> logger_;
};

}  // namespace

std::unique_ptr<ConsoleLogger> NewConsoleLogger(std::FILE* stream) {
    return std::make_unique<StreamConsoleLogger>(stream);
}

}  // namespace gvx::console
