#include "console/spinner.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <system_error>

#include <sys/ioctl.h>
#include <unistd.h>

#include "console/console.h"

namespace gvx::console {

const std::string Box1 = "⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏";
const std::string Default = Box1;

namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(100);

// The characters of a UTF-8 text; a byte that starts no valid sequence counts on its own.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > text.size()) len = 1;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        }
        out.push_back(text.substr(i, len));
        i += len;
    }
    return out;
}

// `line` cut to fit in one row of the terminal behind `stream` (every character counted as one
// column): a line that wrapped would leave rows behind that the erase sequence cannot reach.
std::string fitToRow(const std::string& line, std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return line;
    const size_t room = size.ws_col - 1;  // the cursor's own column
    std::string out;
    size_t used = 0;
    for (const std::string& c : characters(line)) {
        if (used++ >= room) break;
        out += c;
    }
    return out;
}

}  // namespace

struct Spinner::State {
    State(std::string text, std::FILE* out) : stream(out) {
        const size_t at = text.find("{}");
        if (at == std::string::npos) {
            before = text;
            placeholder = false;
        } else {
            before = text.substr(0, at);
            after = text.substr(at + 2);
        }
        frames = characters(Default);
    }

    std::FILE* const stream;
    std::string before;       // printed text up to the frame
    std::string after;        // printed text after the frame
    bool placeholder = true;  // without "{}" the text is printed as it is
    std::atomic<bool> active{false};

    std::mutex mutex;  // guards frames, pos; the drawer sleeps on cv under it
    std::condition_variable cv;
    std::vector<std::string> frames;
    uint64_t pos = 0;
    std::function<std::string()> status;

    std::mutex lifecycle;  // serialises Start and Stop; guards drawer
    std::thread drawer;

    // Prints the frame at `pos` (moving on when `advance`). Called with the console lock held,
    // and only while `active`, so no frame can land after Stop's erase.
    void drawFrame(bool advance) {
        std::string frame;
        std::function<std::string()> statusNow;
        {
            std::lock_guard lock(mutex);
            if (placeholder && !frames.empty()) frame = frames[pos % frames.size()];
            if (advance) ++pos;
            statusNow = status;
        }
        std::string line = before + frame + after;
        if (statusNow) {
            if (std::string more = statusNow(); !more.empty()) line += " " + more;
        }
        line = std::string(kEraseLine) + fitToRow(line, stream);
        std::fwrite(line.data(), 1, line.size(), stream);
        std::fflush(stream);
    }

    // Draws until `active` is cleared.
    static void draw(const std::shared_ptr<State>& self) {
        while (true) {
            {
                std::lock_guard console(ConsoleMutex());
                if (!self->active.load()) return;
                self->drawFrame(true);
            }
            std::unique_lock lock(self->mutex);
            self->cv.wait_for(lock, kFrameInterval, [&] { return !self->active.load(); });
        }
    }
};

Spinner::Spinner(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<Spinner> Spinner::NewSpinner(std::string text, std::FILE* stream) {
    return std::make_shared<Spinner>(std::make_shared<State>(std::move(text), stream));
}

void Spinner::Set(const std::string& frames) {
    auto split = characters(frames);
    std::lock_guard lock(state_->mutex);
    state_->frames = std::move(split);
}

void Spinner::SetStatus(std::function<std::string()> status) {
    std::lock_guard lock(state_->mutex);
    state_->status = std::move(status);
}

Spinner& Spinner::Start() {
    std::lock_guard lifecycle(state_->lifecycle);
    // Frames in a file or a pipe are only noise for whoever reads it later.
    if (::isatty(::fileno(state_->stream)) != 1) return *this;
    if (state_->active.exchange(true)) return *this;
    try {
        // The drawer owns the state, never the Spinner; Stop (and so the destructor) joins it.
        state_->drawer = std::thread([state = state_] { State::draw(state); });
    } catch (const std::system_error&) {
        state_->active = false;  // no thread to be had: the spinner just stays still
    }
    return *this;
}

void Spinner::Refresh() {
    std::lock_guard console(ConsoleMutex());
    if (state_->active.load()) state_->drawFrame(false);
}

bool Spinner::Stop() {
    std::lock_guard lifecycle(state_->lifecycle);
    bool wasActive = false;
    {
        std::lock_guard console(ConsoleMutex());
        wasActive = state_->active.exchange(false);
        if (wasActive) {
            std::fwrite(kEraseLine.data(), 1, kEraseLine.size(), state_->stream);
            std::fflush(state_->stream);
        }
    }
    {
        // Taking the lock orders the flag change before the drawer's next look at it.
        std::lock_guard lock(state_->mutex);
    }
    state_->cv.notify_all();
    if (state_->drawer.joinable()) state_->drawer.join();
    return wasActive;
}

Spinner::~Spinner() {
    if (state_) Stop();
}

}  // namespace gvx::console
