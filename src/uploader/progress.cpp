/*
 * Renders progress bars as text lines and keeps a pool of them on screen. Each bar keeps its
 * counts in atomics and its texts under a mutex, and Render copies both before it lays out a line.
 * Once started, the pool's ticker thread wakes every interval to redraw. Stop wakes the ticker,
 * joins it, then draws once more with final set, which settles every remaining bar. On a terminal,
 * running bars are rewritten in place by moving the cursor up over them. Elsewhere each bar prints
 * one line when it finishes, and running bars print only on every 25th draw, and only when their
 * count has changed.
 */
#include "uploader/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "console/console.h"

namespace gvx::uploader {

namespace {

// A running bar prints a plain line at most every this many redraws (5 s at 200 ms).
constexpr int64_t kPlainHeartbeat = 25;

int columnsOf(std::FILE* out, bool terminal) {
    if (!terminal) return kBarColumns;
    struct winsize ws {};
    // The width comes from the TIOCGWINSZ query on the stream's descriptor and is capped at 80
    // columns; a failed query or a zero width keeps 80.
    if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        return std::min<int>(kBarColumns, ws.ws_col);
    }
    return kBarColumns;
}

// Columns taken by UTF-8 text: one per character.
int columns(std::string_view text) {
    int n = 0;
    for (char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "é", which takes
        // two bytes, counts as one column.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// A zero or negative count gives empty text, which is the case for the empty part when the fill
// reaches the last column.
std::string repeat(char c, int count) { return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string(); }

}  // namespace

std::string FormatBytes(int64_t count) {
    static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    // For example, 1536 gives "1.50 KiB". Counts of 1024 TiB and more stay in TiB, because there
    // is no larger unit.
    if (count < 1024) return fmt::format("{} B", count);
    double value = static_cast<double>(count);
    size_t unit = 0;
    value /= 1024;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    return fmt::format("{:.2f} {}", value, units[unit]);
}

ProgressBar::ProgressBar(std::string prefix, int64_t total) : total_(total), prefix_(std::move(prefix)) {}

void ProgressBar::SetPrefix(std::string prefix) {
    std::lock_guard lock(mutex_);
    prefix_ = std::move(prefix);
}

std::string ProgressBar::Prefix() const {
    std::lock_guard lock(mutex_);
    return prefix_;
}

void ProgressBar::SetLook(std::string_view look) {
    if (look.size() != 5) return;
    std::lock_guard lock(mutex_);
    look_ = std::string(look);
}

void ProgressBar::SetShowCounters(bool show) {
    std::lock_guard lock(mutex_);
    showCounters_ = show;
}

std::string ProgressBar::Render(int width) const {
    std::string prefix;
    std::string look;
    bool counters = false;
    {
        std::lock_guard lock(mutex_);
        prefix = prefix_;
        look = look_;
        counters = showCounters_;
    }
    // Clamping keeps the count between 0 and the total, so an overshoot cannot draw past full.
    // When the total is 0 or less, the count clamps to 0 and Finished alone decides whether the
    // bar is full.
    const int64_t current = std::clamp<int64_t>(Current(), 0, std::max<int64_t>(total_, 0));
    const bool full = total_ <= 0 ? Finished() : current >= total_;
    // The percentage is truncated: 2 of 3 bytes shows 66%.
    const int64_t percent = total_ <= 0 ? (full ? 100 : 0) : current * 100 / total_;

    std::string head = prefix;
    if (counters) head += fmt::format("{} / {} ", FormatBytes(current), FormatBytes(std::max<int64_t>(total_, 0)));
    const std::string tail = fmt::format(" {:>3}%", percent);
    // The fill area keeps at least 10 columns even when the head and tail leave less room, so a
    // long prefix makes the line wider than `width`.
    const int inner = std::max(10, width - columns(head) - 2 - columns(tail));

    // For example, with inner 40 and a count of 25 of 100, filled is 10. The body is then 10 fill
    // characters, one head character and 29 empty ones.
    int filled =
        full
            ? inner
            : static_cast<int>(static_cast<double>(inner) * static_cast<double>(current) / static_cast<double>(total_));
    std::string body;
    if (filled >= inner) {
        body = repeat(look[1], inner);
    } else {
        body = repeat(look[1], filled) + look[2] + repeat(look[3], inner - filled - 1);
    }
    return head + look[0] + body + look[4] + tail;
}

std::shared_ptr<ProgressBar> newProgressBar(std::string prefix, int64_t total) {
    return std::make_shared<ProgressBar>(std::move(prefix), total);
}

ProgressPool::ProgressPool(std::FILE* out, bool terminal, std::chrono::milliseconds interval)
    : out_(out), terminal_(terminal), width_(columnsOf(out, terminal)), interval_(interval) {}

ProgressPool::~ProgressPool() { Stop(); }

void ProgressPool::Add(std::shared_ptr<ProgressBar> bar) {
    // Add takes the draw mutex, so bars can join while the ticker is drawing.
    std::lock_guard lock(drawMutex_);
    entries_.push_back(Entry{std::move(bar)});
}

void ProgressPool::Start() {
    std::lock_guard lock(stopMutex_);
    // A second Start, or a Start after Stop, does nothing.
    if (stopped_ || ticker_.joinable()) return;
    ticker_ = std::thread([this] {
        std::unique_lock wakeLock(wakeMutex_);
        // With a predicate, wait_for returns false on a timeout, which draws once, and returns
        // true once stopping_ is set. The wake lock is released during the draw, so Stop never
        // waits behind a slow draw to set the flag.
        while (!wake_.wait_for(wakeLock, interval_, [this] { return stopping_; })) {
            wakeLock.unlock();
            draw(false);
            wakeLock.lock();
        }
    });
}

void ProgressPool::Stop() {
    std::lock_guard lock(stopMutex_);
    if (stopped_) return;
    {
        std::lock_guard wakeLock(wakeMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The ticker is joined before the final draw, so no periodic draw can come after the final
    // state.
    if (ticker_.joinable()) ticker_.join();
    draw(true);
    stopped_ = true;
}

void ProgressPool::Draw() { draw(false); }

void ProgressPool::draw(bool final) {
    std::lock_guard lock(drawMutex_);
    ++draws_;
    std::string text = terminal_ ? drawTerminal(final) : drawPlain(final);
    if (!text.empty()) console::PrintLocked(out_, text);
}

std::string ProgressPool::drawTerminal(bool final) {
    std::string text;
    // The cursor returns to column one and moves up over the running lines of the last draw, so
    // this draw overwrites them.
    if (liveLines_ > 0) text += fmt::format("\r\x1b[{}A", liveLines_);
    // Finished bars first, as permanent lines; then the running ones, redrawn next time.
    for (auto& e : entries_) {
        if (e.settled || !(final || e.bar->Finished())) continue;
        // "\x1b[K" clears whatever is left of a longer text that was drawn on this line before.
        text += e.bar->Render(width_) + "\x1b[K\n";
        e.settled = true;
    }
    int live = 0;
    for (auto& e : entries_) {
        if (e.settled) continue;
        text += e.bar->Render(width_) + "\x1b[K\n";
        ++live;
    }
    // When fewer bars run than last time, "\x1b[J" clears the leftover lines below the block.
    if (live < liveLines_) text += "\x1b[J";
    liveLines_ = live;
    return text;
}

std::string ProgressPool::drawPlain(bool final) {
    std::string text;
    // draws_ has already been incremented, so the heartbeat falls on draws 25, 50 and so on.
    const bool heartbeat = draws_ % kPlainHeartbeat == 0;
    for (auto& e : entries_) {
        if (e.settled) continue;
        if (final || e.bar->Finished()) {
            text += e.bar->Render(width_) + "\n";
            e.settled = true;
        } else if (heartbeat && e.bar->Current() != e.lastPrinted) {
            text += e.bar->Render(width_) + "\n";
            e.lastPrinted = e.bar->Current();
        }
    }
    return text;
}

}  // namespace gvx::uploader
