/*
 * Tests Logging over a RecordingFileSystem that captures the open call and each separate write.
 * The checks cover how the log file is opened, and that each record is one tab-separated line
 * written in a single call, with control characters escaped. They also cover the local time
 * format, line integrity under concurrent loggers, carrying on after a failed write, and how
 * Finalize and Sync reach the file. openLog is the shared setup: a fixed file name on a fresh
 * recording file system.
 */
#include "logging/logging.h"

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/internal/file_sink.h"
#include "logging/support/recording_file_system.h"

namespace gvx::logging {
namespace {

using testing::RecordingFileSystem;

// ECMAScript syntax (\\d, \\t, back references), which gtest's own regex matchers lack.
MATCHER_P(FullyMatches, pattern, "fully matches " + std::string(pattern)) {
    // regex_match must cover the whole string, so trailing text after the newline would also fail.
    return std::regex_match(arg, std::regex(pattern));
}

// Sets TZ for one test and restores the previous zone afterwards.
class ScopedTimeZone {
public:
    // Saves the previous value only when TZ was set, so the destructor can tell an unset zone from
    // one that was set.
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", tz, 1);
        // tzset makes the C library reread TZ now, so local-time conversions in this scope use the
        // new zone.
        tzset();
    }
    ~ScopedTimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// Every test opens the same fixed path; the recording file system never touches the disk.
std::shared_ptr<Logging> openLog(RecordingFileSystem& fs) {
    auto log = Logging::New(fs, "/tmp/gvxdiag-runner-20250305-021106.log");
    EXPECT_TRUE(log.has_value());
    return *log;
}

TEST(LoggingTest, CreatesANewFileOnlyWithMode0600) {
    RecordingFileSystem fs;
    openLog(fs);
    EXPECT_EQ(fs.openedPath, "/tmp/gvxdiag-runner-20250305-021106.log");
    // O_EXCL makes the open fail if the file already exists and O_NOFOLLOW refuses a symbolic link
    // at the path; together with mode 0600 the log must be a new file that only its owner can
    // read.
    EXPECT_EQ(fs.openedFlags, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
    EXPECT_EQ(fs.openedPerm, 0600u);
}

TEST(LoggingTest, OpenErrorIsReturnedUnchanged) {
    RecordingFileSystem fs;
    // Both the message and the errno are expected back unchanged from Logging::New.
    fs.openError = Error("open /nowhere/x.log: permission denied", EACCES);
    auto log = Logging::New(fs, "/nowhere/x.log");
    ASSERT_FALSE(log.has_value());
    EXPECT_EQ(log.error().message(), "open /nowhere/x.log: permission denied");
    EXPECT_EQ(log.error().errnum(), EACCES);
}

TEST(LoggingTest, EachRecordIsOneTabSeparatedLineInOneWrite) {
    struct Case {
        Level level;
        const char* text;
    };
    // Each level runs on its own fresh file system, so the one write seen belongs to that level.
    const Case cases[] = {
        {Level::Debug, "DEBUG"}, {Level::Info, "INFO"}, {Level::Warn, "WARN"}, {Level::Error, "ERROR"}};
    for (const auto& c : cases) {
        RecordingFileSystem fs;
        auto log = openLog(fs);
        log->NewLogger("gvx-api").Log(c.level, "request failed: 500");
        auto writes = fs.file->Writes();
        ASSERT_EQ(writes.size(), 1u) << c.text;
        // The whole write is the date, the time with milliseconds, Z or a ±hhmm offset, a tab, the
        // level, a tab, the logger name, a tab, the message and one newline.
        EXPECT_THAT(writes[0], FullyMatches(std::string(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\d(Z|[-+]\d\d\d\d)\t)") +
                                            c.text + R"(\tgvx-api\trequest failed: 500\n)"));
    }
}

// Texts from the host (file names, command output) reach the messages: a line break or tab in
// them cannot start a record of its own or shift the fields. Quotes and backslashes stay as
// they are; a line break at the very end is the record's own.
TEST(LoggingTest, ControlCharactersInMessagesAndNamesAreEscaped) {
    RecordingFileSystem fs;
    auto log = openLog(fs);
    // The argument "\\n" is a real backslash followed by n and must pass unchanged, while the raw
    // newline, tab, CR, 0x01 and 0x7f become escape sequences; the name is escaped the same way.
    log->NewLogger("sys\ntem").Infof("first line\nsecond\tline \"quoted\" {}\r\x01\x7f\n", "\\n");
    auto writes = fs.file->Writes();
    ASSERT_EQ(writes.size(), 1u);
    // Compares from the level onward, since the timestamp before it varies.
    auto fields = writes[0].substr(writes[0].find("\tINFO\t"));
    EXPECT_EQ(fields, "\tINFO\tsys\\ntem\tfirst line\\nsecond\\tline \"quoted\" \\n\\r\\x01\\x7f\n");
}

TEST(LoggingTest, RecordTimeIsLocalWithMillisecondsAndOffsetWithoutColon) {
    using namespace std::chrono;
    // 2025-03-05T01:06:11.123Z
    const auto t = time_point_cast<spdlog::log_clock::duration>(sys_days{2025y / 3 / 5} + 1h + 6min + 11s + 123ms);
    struct Case {
        const char* tz;
        const char* want;
    };
    // POSIX zone strings invert the sign: "CET-1" is UTC+1, so 01:06 becomes 02:06; "<-0330>3:30"
    // is 3 h 30 west, giving 21:36 the previous day; "<+0545>-5:45" gives 06:51.
    const Case cases[] = {
        {"UTC0", "2025-03-05T01:06:11.123Z"},
        {"CET-1", "2025-03-05T02:06:11.123+0100"},
        {"<-0330>3:30", "2025-03-04T21:36:11.123-0330"},
        {"<+0545>-5:45", "2025-03-05T06:51:11.123+0545"},
    };
    for (const auto& c : cases) {
        // Scoped to one iteration, so each case starts from the zone that was in force before the
        // loop.
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(internal::FormatRecordTime(t), c.want) << c.tz;
    }
    ScopedTimeZone zone("UTC0");
    const auto whole = time_point_cast<spdlog::log_clock::duration>(sys_days{2025y / 3 / 5});
    // Zero milliseconds are still written as three digits, and UTC is written as Z rather than
    // +0000.
    EXPECT_EQ(internal::FormatRecordTime(whole), "2025-03-05T00:00:00.000Z");
}

TEST(LoggingTest, ConcurrentSubLoggersNeverMixWithinALine) {
    RecordingFileSystem fs;
    auto log = openLog(fs);
    // Kept below 10 threads because the pattern below matches the thread number with a single
    // digit.
    constexpr int kThreads = 6;
    constexpr int kRecords = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            auto logger = log->NewLogger("collector-" + std::to_string(t));
            for (int i = 0; i < kRecords; ++i) logger.Infof("record {} of {}", i, t);
        });
    }
    for (auto& t : threads) t.join();
    auto writes = fs.file->Writes();
    ASSERT_EQ(writes.size(), static_cast<size_t>(kThreads * kRecords));
    // The back reference ties the digit in the logger name to the one in the text, so a line that
    // mixes two threads' output fails to match.
    const std::regex whole(R"([^\t\n]+\tINFO\tcollector-(\d)\trecord \d+ of \1\n)");
    std::set<std::string> seen;
    for (const auto& w : writes) {
        ASSERT_TRUE(std::regex_match(w, whole)) << w;
        // Drops the timestamp; each thread and index pair is distinct, so the set's size equals
        // the number of writes only if no record appears twice.
        seen.insert(w.substr(w.find('\t')));
    }
    EXPECT_EQ(seen.size(), writes.size());
}

TEST(LoggingTest, WriteErrorsGoToStandardErrorAndLoggingGoesOn) {
    RecordingFileSystem fs;
    auto log = openLog(fs);
    auto logger = log->NewLogger("main");
    // While set, each write returns the ENOSPC error and stores nothing.
    fs.file->FailWrites(true);
    ::testing::internal::CaptureStderr();
    logger.Error("lost");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The failure is reported on standard error instead of being returned to the caller.
    EXPECT_THAT(err, ::testing::HasSubstr("no space left on device"));
    fs.file->FailWrites(false);
    logger.Info("kept");
    auto writes = fs.file->Writes();
    // Only "kept" is in the file; the failed record is not written again later.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_THAT(writes[0], ::testing::EndsWith("\tINFO\tmain\tkept\n"));
}

TEST(LoggingTest, FinalizeClosesOnceAndLaterRecordsAreDropped) {
    RecordingFileSystem fs;
    auto log = openLog(fs);
    auto logger = log->NewLogger("store.tar");
    logger.Info("Finalizing /tmp/x.tar.gz");
    // After Finalize a record is dropped before it reaches the file, and a second Finalize does
    // not close the file a second time.
    log->Finalize();
    logger.Info("after the end");
    log->Finalize();
    EXPECT_EQ(fs.file->Closes(), 1);
    auto writes = fs.file->Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_THAT(writes[0], ::testing::EndsWith("Finalizing /tmp/x.tar.gz\n"));
}

TEST(LoggingTest, SyncReachesTheFile) {
    RecordingFileSystem fs;
    auto log = openLog(fs);
    // One Sync on the Logging gives exactly one Sync on the file.
    log->Sync();
    EXPECT_EQ(fs.file->Syncs(), 1);
}

TEST(LoggingTest, DefaultLoggerDiscardsEverything) {
    // Built with no Logging behind it: calls must be harmless and the name is empty.
    Logger logger;
    logger.Info("nobody listens");
    logger.Errorf("nor {}", "here");
    EXPECT_EQ(logger.Name(), "");
}

}  // namespace
}  // namespace gvx::logging
