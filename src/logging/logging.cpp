#include "logging/logging.h"

#include <fcntl.h>

#include "logging/internal/file_sink.h"

namespace gvx::logging {

// Shared by every sub-logger of one log; the spdlog sink serialises the writes.
class Sink {
public:
    explicit Sink(std::shared_ptr<internal::FileSink> file) : file_(std::move(file)) {}

    void Log(const std::string& name, Level level, std::string_view message) {
        spdlog::details::log_msg msg(spdlog::source_loc{}, name, toSpdlog(level),
                                     spdlog::string_view_t(message.data(), message.size()));
        file_->log(msg);
    }
    void Flush() { file_->flush(); }
    void Close() { file_->Close(); }

private:
    static spdlog::level::level_enum toSpdlog(Level level) {
        switch (level) {
            case Level::Debug: return spdlog::level::debug;
            case Level::Info: return spdlog::level::info;
            case Level::Warn: return spdlog::level::warn;
            case Level::Error: return spdlog::level::err;
        }
        return spdlog::level::info;
    }

    std::shared_ptr<internal::FileSink> file_;
};

void Logger::Log(Level level, std::string_view message) const {
    if (sink_) sink_->Log(name_, level, message);
}

Result<std::shared_ptr<Logging>> Logging::New(world::FileSystem& fs, const std::string& path) {
    // The path is predictable and usually in a shared folder: the file must be new (O_EXCL),
    // so nothing someone else created or linked there is written to, and only its owner may
    // read it.
    auto file = fs.OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!file) return file.error();
    auto fileSink = std::make_shared<internal::FileSink>(std::move(*file));
    fileSink->set_level(spdlog::level::trace);  // every level is recorded
    return std::make_shared<Logging>(std::make_shared<Sink>(std::move(fileSink)));
}

void Logging::Sync() const { sink_->Flush(); }

void Logging::Finalize() const { sink_->Close(); }

}  // namespace gvx::logging
