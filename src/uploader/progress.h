#pragma once
// Progress bars and the multi-bar display that redraws them: in place on a terminal, as plain
// lines (no cursor movement) anywhere else.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gvx::uploader {

// Looks: the bar's start, fill, head, empty and end characters, in this order.
inline constexpr std::string_view kDefaultLook = "[~>-]";
inline constexpr std::string_view kSkippedLook = "[x>.]";
inline constexpr int kBarColumns = 80;

// Byte counts in units of 1024 with two decimals ("512 B", "1.50 KiB", "50.00 MiB").
std::string FormatBytes(int64_t count);

// One bar; every operation is safe from any thread.
class ProgressBar {
public:
    ProgressBar(std::string prefix, int64_t total);

    void Add(int64_t count) { current_.fetch_add(count, std::memory_order_relaxed); }
    void SetCurrent(int64_t count) { current_.store(count, std::memory_order_relaxed); }
    int64_t Current() const { return current_.load(std::memory_order_relaxed); }
    int64_t Total() const { return total_; }

    void SetPrefix(std::string prefix);
    std::string Prefix() const;
    // `look` holds exactly five characters; anything else keeps the current look.
    void SetLook(std::string_view look);
    void SetShowCounters(bool show);

    void Finish() { finished_.store(true, std::memory_order_release); }
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // The bar as one line of at most `width` columns (no line end).
    std::string Render(int width = kBarColumns) const;

private:
    const int64_t total_;
    std::atomic<int64_t> current_{0};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;  // guards the texts below
    std::string prefix_;
    std::string look_{kDefaultLook};
    bool showCounters_ = true;
};

// A bar with byte counters, percentage and the default look, at most 80 columns wide.
std::shared_ptr<ProgressBar> newProgressBar(std::string prefix, int64_t total);

// Draws a changing set of bars every `interval` once started. On a terminal the bars still
// running are redrawn in place and finished ones scroll up as permanent lines, so the redrawn
// block never grows beyond the bars in flight. Elsewhere each bar prints one line when it
// finishes, and running bars print a line now and then.
class ProgressPool {
public:
    ProgressPool(std::FILE* out, bool terminal, std::chrono::milliseconds interval = std::chrono::milliseconds(200));
    ~ProgressPool();
    ProgressPool(const ProgressPool&) = delete;
    ProgressPool& operator=(const ProgressPool&) = delete;

    void Add(std::shared_ptr<ProgressBar> bar);
    void Start();
    // Draws the final state once and stops redrawing; later calls do nothing. Safe from any
    // thread, also concurrently with the drawing task.
    void Stop();
    // One redraw, as the drawing task does it.
    void Draw();

private:
    struct Entry {
        std::shared_ptr<ProgressBar> bar;
        bool settled = false;      // printed as a permanent line
        int64_t lastPrinted = -1;  // plain mode: progress shown in the last line
    };
    void draw(bool final);
    std::string drawTerminal(bool final);
    std::string drawPlain(bool final);

    std::FILE* const out_;
    const bool terminal_;
    const int width_;
    const std::chrono::milliseconds interval_;

    std::mutex drawMutex_;  // one redraw at a time; guards entries_ and the counters below
    std::vector<Entry> entries_;
    int liveLines_ = 0;
    int64_t draws_ = 0;

    std::mutex stopMutex_;  // serialises Start and Stop
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool stopped_ = false;
    std::thread ticker_;
};

}  // namespace gvx::uploader
