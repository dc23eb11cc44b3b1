#include "helpers/spinner.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <system_error>

#include "helpers/console.h"

namespace gvx::helpers {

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

}  // namespace

struct Spinner::State {
    State(std::string text, std::FILE* out) : stream(out) {
        const std::string full = std::string(kEraseLine) + text;
        const size_t at = full.find("{}");
        if (at == std::string::npos) {
            before = full;
            placeholder = false;
        } else {
            before = full.substr(0, at);
            after = full.substr(at + 2);
        }
        frames = characters(Default);
    }

    std::FILE* const stream;
    std::string before;  // printed text up to the frame
    std::string after;   // printed text after the frame
    bool placeholder = true;  // without "{}" the text is printed as it is
    std::atomic<bool> active{false};

    std::mutex mutex;  // guards frames, pos; the drawer sleeps on cv under it
    std::condition_variable cv;
    std::vector<std::string> frames;
    uint64_t pos = 0;

    std::mutex lifecycle;  // serialises Start and Stop; guards drawer
    std::thread drawer;

    // Draws until `active` is cleared. The check and the print happen under the console lock,
    // the same lock Stop holds while clearing the flag and erasing, so no frame can land after
    // the erase.
    static void draw(const std::shared_ptr<State>& self) {
        while (true) {
            {
                std::lock_guard console(ConsoleMutex());
                if (!self->active.load()) return;
                std::string frame;
                {
                    std::lock_guard lock(self->mutex);
                    if (self->placeholder && !self->frames.empty()) frame = self->frames[self->pos % self->frames.size()];
                    ++self->pos;
                }
                const std::string line = self->before + frame + self->after;
                std::fwrite(line.data(), 1, line.size(), self->stream);
                std::fflush(self->stream);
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

Spinner& Spinner::Start() {
    std::lock_guard lifecycle(state_->lifecycle);
    if (state_->active.exchange(true)) return *this;
    try {
        // The drawer owns the state, never the Spinner; Stop (and so the destructor) joins it.
        state_->drawer = std::thread([state = state_] { State::draw(state); });
    } catch (const std::system_error&) {
        state_->active = false;  // no thread to be had: the spinner just stays still
    }
    return *this;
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

}  // namespace gvx::helpers
