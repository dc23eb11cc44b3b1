#pragma once
// The spdlog sink behind the diagnostic log: formats each record itself and hands the whole
// line to the file in one write, so concurrent records never mix within a line.

#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

#include "world/file_system.h"

namespace gvx::logging::internal {

// "2025-03-05T02:06:11.123+0100": local time, milliseconds, offset without colon, Z for UTC.
std::string FormatRecordTime(spdlog::log_clock::time_point t);
// "INFO", "WARN", ... as the records print them.
std::string_view LevelText(spdlog::level::level_enum level);
// A name or message as a record holds it: control characters escaped (\n, \r, \t, \xHH), so
// that a text taken from the host (a file name with a line break) can neither start a record of
// its own nor shift the fields; a line break at its end is dropped.
std::string EscapeRecordText(std::string_view text);
// One complete record line: time, level, logger name and message separated by tabs, newline.
std::string FormatRecord(const spdlog::details::log_msg& msg);

class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit FileSink(world::FilePtr file) : file_(std::move(file)) {}

    // Closes the file; records that arrive later are dropped.
    void Close();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    world::FilePtr file_;  // guarded by the base sink's mutex; null once closed
};

}  // namespace gvx::logging::internal
