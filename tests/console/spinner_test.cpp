#include "console/spinner.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/console.h"
#include "testsupport/captured_stream.h"
#include "testsupport/pseudo_terminal.h"

namespace gvx::console {
namespace {

using namespace std::chrono_literals;

using testsupport::CapturedStream;
using testsupport::PseudoTerminal;

// Waits until the spinner has drawn `frames` frames (each follows an erase sequence), with a
// bound far beyond any drawing interval: under load a frame may come late, never not at all.
void waitForFrames(PseudoTerminal& out, size_t frames) {
    const std::string erase(kEraseLine);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const std::string text = out.Poll();
        size_t seen = 0;
        for (size_t at = text.find(erase); at != std::string::npos; at = text.find(erase, at + erase.size())) {
            if (at + erase.size() < text.size()) ++seen;  // an erase with a frame after it
        }
        if (seen >= frames) return;
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "only " << seen << " frames drawn";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The pieces between erase sequences: the frames drawn, then whatever follows the last erase.
std::vector<std::string> piecesAfterErase(const std::string& text) {
    std::vector<std::string> pieces;
    const std::string erase(kEraseLine);
    size_t at = text.find(erase);
    EXPECT_EQ(at, 0u) << "output must start with the erase sequence";
    while (at != std::string::npos) {
        const size_t next = text.find(erase, at + erase.size());
        pieces.push_back(text.substr(at + erase.size(), next == std::string::npos ? next : next - at - erase.size()));
        at = next;
    }
    return pieces;
}

TEST(SpinnerTest, StopOnANeverStartedSpinnerPrintsNothing) {
    PseudoTerminal out;
    auto spinner = Spinner::NewSpinner("{} Working...", out.Stream());
    EXPECT_FALSE(spinner->Stop());
    spinner.reset();
    EXPECT_EQ(out.Poll(), "");
}

TEST(SpinnerTest, DrawsFramesInOrderAndLeavesNoFrameAfterStop) {
    PseudoTerminal out;
    auto spinner = Spinner::NewSpinner("{} Working...", out.Stream());
    EXPECT_EQ(&spinner->Start(), spinner.get());
    spinner->Start();  // already active: no second drawer
    waitForFrames(out, 3);
    EXPECT_TRUE(spinner->Stop());
    const std::string afterStop = out.Poll();
    EXPECT_FALSE(spinner->Stop());  // idempotent: nothing more printed
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(out.Poll(), afterStop);

    auto pieces = piecesAfterErase(afterStop);
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces.back(), "") << "a frame remained on the line";
    const std::vector<std::string> box = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
    for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], box[i % box.size()] + " Working...");
}

TEST(SpinnerTest, SetFramesAndTextWithoutPlaceholder) {
    struct Case {
        const char* text;
        const char* frames;
        std::vector<std::string> want;  // first frames drawn
    };
    const Case cases[] = {
        {"[{}]", "ab", {"[a]", "[b]"}},
        {"{}", "✓✕", {"✓", "✕"}},
        {"Working", "ab", {"Working", "Working"}},
    };
    for (const auto& c : cases) {
        PseudoTerminal out;
        auto spinner = Spinner::NewSpinner(c.text, out.Stream());
        spinner->Set(c.frames);
        spinner->Start();
        waitForFrames(out, 2);
        spinner->Stop();
        auto pieces = piecesAfterErase(out.Poll());
        ASSERT_GE(pieces.size(), 2u) << c.text;
        for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], c.want[i % c.want.size()]) << c.text;
    }
}

TEST(SpinnerTest, DestroyingARunningSpinnerStopsAndErases) {
    PseudoTerminal out;
    {
        auto spinner = Spinner::NewSpinner("{} Working...", out.Stream());
        spinner->Start();
        std::this_thread::sleep_for(20ms);
    }
    const std::string text = out.Poll();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(out.Poll(), text);
    EXPECT_THAT(text, ::testing::EndsWith(std::string(kEraseLine)));
}

TEST(SpinnerTest, CanBeStartedAgainAfterStop) {
    PseudoTerminal out;
    auto spinner = Spinner::NewSpinner("{}", out.Stream());
    spinner->Start();
    EXPECT_TRUE(spinner->Stop());
    spinner->Start();
    EXPECT_TRUE(spinner->Stop());
    EXPECT_THAT(out.Poll(), ::testing::EndsWith(std::string(kEraseLine)));
}

// Output that is not a terminal (a file, a pipe) gets no frame and no erase sequence.
TEST(SpinnerTest, DrawsNothingWhenTheStreamIsNoTerminal) {
    CapturedStream out;
    auto spinner = Spinner::NewSpinner("{} Working...", out.get());
    spinner->Start();
    spinner->Refresh();
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(spinner->Stop());
    EXPECT_EQ(out.Text(), "");
}

// The status follows the text on every frame, and Refresh shows a changed status at once.
TEST(SpinnerTest, ShowsTheStatusAfterTheTextAndRefreshDrawsItAtOnce) {
    PseudoTerminal out;
    std::mutex mu;
    std::string status = "first";
    auto spinner = Spinner::NewSpinner("{} Working...", out.Stream());
    spinner->SetStatus([&] {
        std::lock_guard lock(mu);
        return status;
    });
    spinner->Start();
    out.WaitFor("Working... first", std::chrono::seconds(60));
    {
        std::lock_guard lock(mu);
        status = "second";
    }
    spinner->Refresh();
    EXPECT_THAT(out.Poll(), ::testing::HasSubstr("Working... second"));
    {
        std::lock_guard lock(mu);
        status = "";
    }
    spinner->Refresh();
    spinner->Stop();
    auto pieces = piecesAfterErase(out.Poll());
    ASSERT_GE(pieces.size(), 3u);
    EXPECT_THAT(pieces[pieces.size() - 2], ::testing::EndsWith("Working...")) << "an empty status adds nothing";
}

// A frame longer than the terminal is wide would wrap, and the erase sequence reaches only the
// last row: each frame is cut to the row (one column kept for the cursor).
TEST(SpinnerTest, CutsAFrameToTheTerminalsWidth) {
    PseudoTerminal out;
    out.SetColumns(20);
    auto spinner = Spinner::NewSpinner("{} Working...", out.Stream());
    spinner->SetStatus([] { return std::string("1.0 MiB bundled; running: docker, system-info"); });
    spinner->Start();
    waitForFrames(out, 2);
    spinner->Stop();
    auto pieces = piecesAfterErase(out.Poll());
    ASSERT_GE(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "⠋ Working... 1.0 Mi");
    EXPECT_EQ(pieces[1], "⠙ Working... 1.0 Mi");
}

}  // namespace
}  // namespace gvx::console
