/*
 * Tests FormatBytes, the lines a ProgressBar renders, and how a ProgressPool writes its bars. Bar
 * lines are checked byte for byte and must fit in 80 columns. Each pool is given a one-hour
 * duration and is driven by explicit Draw and Stop calls. With plain output each bar is printed
 * once, while terminal output redraws running bars in place with ANSI escape codes.
 */
#include "uploader/progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "uploader/support/workspace.h"

namespace gvx::uploader {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ProgressTest, ByteCountsInBinaryUnitsWithTwoDecimals) {
    struct Case {
        int64_t count;
        std::string text;
    };
    // Units step by 1024 and stop at TiB: 1536 / 1024 gives 1.50 KiB, and 3 << 50 bytes gives
    // 3072.00 TiB because no larger unit follows.
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {52'428'800, "50.00 MiB"},
        {1LL << 30, "1.00 GiB"},
        {5LL << 40, "5.00 TiB"},
        {3LL << 50, "3072.00 TiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.count), c.text) << c.count;
}

TEST(ProgressTest, BarLines) {
    struct Case {
        std::string name;
        std::string prefix;
        int64_t total;
        int64_t current;
        bool counters;
        std::string look;
        bool finished;
        std::string line;
    };
    // Each line here is 80 characters. The bar takes what the prefix, the two brackets and the
    // 5-character percent leave: 64 cells after "Part 1   " and 53 after the 20-character counter
    // text. At 50%, 32 of 64 cells are filled, then comes one '>' head and then 31 '-'.
    const Case cases[] = {
        {"empty", "Part 1   ", 100, 0, false, "", false, "Part 1   [>" + std::string(63, '-') + "]   0%"},
        {"half", "Part 12  ", 100, 50, false, "", false,
         "Part 12  [" + std::string(32, '~') + ">" + std::string(31, '-') + "]  50%"},
        {"counters", "", 2048, 1024, true, "", false,
         "1.00 KiB / 2.00 KiB [" + std::string(26, '~') + ">" + std::string(26, '-') + "]  50%"},
        {"skipped", "Part 3   [SKIPPED] ", 10, 10, false, "[x>.]", true,
         "Part 3   [SKIPPED] [" + std::string(54, 'x') + "] 100%"},
        {"nothing to do", "", 0, 0, true, "", true, "0 B / 0 B [" + std::string(63, '~') + "] 100%"},
        {"bad look ignored", "", 4, 1, false, "<=>", false,
         "[" + std::string(18, '~') + ">" + std::string(54, '-') + "]  25%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressBar bar(c.prefix, c.total);
        bar.SetCurrent(c.current);
        bar.SetShowCounters(c.counters);
        // The finished "[x>.]" bar is all 'x' with no head. "<=>" leaves the default characters,
        // and 25% of 73 cells rounds down to 18.
        if (!c.look.empty()) bar.SetLook(c.look);
        if (c.finished) bar.Finish();
        const std::string line = bar.Render();
        EXPECT_EQ(line, c.line);
        // Lines must not exceed 80 columns.
        EXPECT_LE(line.size(), 80u);
    }
}

TEST(ProgressTest, PlainOutputPrintsEachFinishedBarOnceWithoutCursorMoves) {
    testing::Captured out;
    ProgressPool pool(out.File(), false, std::chrono::hours(1));
    auto a = newProgressBar("Part 1   ", 10);
    auto b = newProgressBar("Part 2   ", 10);
    a->SetShowCounters(false);
    b->SetShowCounters(false);
    pool.Add(a);
    pool.Add(b);
    pool.Start();
    pool.Draw();
    b->SetCurrent(10);
    b->Finish();
    pool.Draw();
    pool.Draw();
    a->SetCurrent(4);
    pool.Stop();
    pool.Stop();

    // b appears once, when it finishes, despite the repeated Draw calls. a appears at the first
    // Stop in its last state (4 of 10), and the second Stop adds nothing.
    EXPECT_EQ(out.Text(), b->Render() + "\n" + a->Render() + "\n");
}

TEST(ProgressTest, TerminalOutputRedrawsRunningBarsInPlace) {
    testing::Captured out;
    ProgressPool pool(out.File(), true, std::chrono::hours(1));
    auto a = newProgressBar("A ", 10);
    auto b = newProgressBar("B ", 10);
    pool.Add(a);
    pool.Add(b);
    pool.Draw();
    const std::string runningA = a->Render();
    const std::string runningB = b->Render();
    b->SetCurrent(10);
    b->Finish();
    pool.Draw();
    pool.Stop();

    const std::string erase = "\x1b[K\n";
    // ESC[K clears to the end of the line. "\r" and ESC[nA move back up over the n running lines
    // so the next draw overwrites them. ESC[J clears what lies below.
    EXPECT_EQ(out.Text(), runningA + erase + runningB + erase +                                  // both running
                              "\r\x1b[2A" + b->Render() + erase + runningA + erase + "\x1b[J" +  // b settles above a
                              "\r\x1b[1A" + runningA + erase + "\x1b[J");                        // a settles last
}

}  // namespace
}  // namespace gvx::uploader
