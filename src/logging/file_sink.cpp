/*
 * Turns spdlog records into single tab-separated lines and writes them to a file. FormatRecord
 * joins the local timestamp, level word and escaped name and message. FileSink writes each line
 * and syncs the file on flush, while Close, under the same base-sink mutex, ends output for good.
 */
#include "logging/internal/file_sink.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

namespace gvx::logging::internal {

std::string FormatRecordTime(spdlog::log_clock::time_point t) {
    using namespace std::chrono;
    const auto secs = system_clock::to_time_t(time_point_cast<system_clock::duration>(t));
    // Milliseconds come from the raw count and seconds from to_time_t; a stamp 250 ms before 1970
    // leaves a remainder of -250, which becomes 750.
    auto millis = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
    if (millis < 0) millis += 1000;  // before 1970 the remainder is negative; to_time_t rounded down
    std::tm local{};
    localtime_r(&secs, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    if (offset == 0) return fmt::format("{}.{:03d}Z", stamp, millis);
    const long magnitude = offset < 0 ? -offset : offset;
    // The offset loses its colon: 19800 seconds gives "+0530".
    return fmt::format("{}.{:03d}{}{:02d}{:02d}", stamp, millis, offset < 0 ? '-' : '+', magnitude / 3600,
                       (magnitude / 60) % 60);
}

std::string_view LevelText(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        // trace folds into DEBUG, critical prints as FATAL, and any other level, such as off,
        // prints as INFO.
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARN";
        case spdlog::level::err: return "ERROR";
        case spdlog::level::critical: return "FATAL";
        default: return "INFO";
    }
}

std::string EscapeRecordText(std::string_view text) {
    // A line break closing the text is the record's own end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, keeping UTF-8 intact; only controls and DEL are
        // escaped, so an inner tab becomes backslash-t.
        if (u >= 0x20 && u != 0x7f) {
            out += c;
            continue;
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += fmt::format("\\x{:02x}", u); break;
        }
    }
    return out;
}

std::string FormatRecord(const spdlog::details::log_msg& msg) {
    const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    const std::string_view text(msg.payload.data(), msg.payload.size());
    // Escaping both name and message leaves every tab and newline in the line a separator, so each
    // record has exactly four fields.
    return fmt::format("{}\t{}\t{}\t{}\n", FormatRecordTime(msg.time), LevelText(msg.level), EscapeRecordText(name),
                       EscapeRecordText(text));
}

void FileSink::Close() {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    auto closed = file_->Close();
    if (!closed) std::fprintf(stderr, "diagnostic log: closing failed: %s\n", closed.error().what());
    // With the file gone, sink_it_ and flush_ return early, so later records vanish without an
    // error.
    file_.reset();
}

void FileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (!file_) return;
    const std::string line = FormatRecord(msg);
    std::string_view rest = line;
    // One write per record; only a short write (which a regular file does not produce in
    // practice) makes a second one, for the remainder.
    while (!rest.empty()) {
        auto written = file_->Write(rest.data(), rest.size());
        if (!written) {
            // Failures go to stderr, not to the log, since the log file itself is what failed.
            std::fprintf(stderr, "diagnostic log: write failed: %s\n", written.error().what());
            return;
        }
        // A write that takes nothing would loop forever, so it ends the record instead.
        if (*written == 0) {
            std::fputs("diagnostic log: write failed: no progress\n", stderr);
            return;
        }
        // min keeps an over-reported count from stepping past the end of the view.
        rest.remove_prefix(std::min(*written, rest.size()));
    }
}

void FileSink::flush_() {
    if (!file_) return;
    auto synced = file_->Sync();
    if (!synced) std::fprintf(stderr, "diagnostic log: sync failed: %s\n", synced.error().what());
}

}  // namespace gvx::logging::internal
