#pragma once
// A spinner that shows the program is working while result lines scroll above it. It draws
// only on a terminal: output that goes to a file or a pipe gets no frames.

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gvx::console {

// The ten braille frames "⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏".
extern const std::string Box1;
// The frames spinners use unless Set is called.
extern const std::string Default;

class Spinner {
public:
    // A stopped spinner printing "\r\x1b[K" + text, with the frame in place of "{}" in `text`.
    static std::shared_ptr<Spinner> NewSpinner(std::string text, std::FILE* stream = stdout);

    // The frames become the (UTF-8) characters of `frames`, in order.
    void Set(const std::string& frames);
    // Each frame shows `status()` after the text (separated by a blank, when not empty); it is
    // called on the drawing thread, under the console lock, so it must be quick and not print.
    void SetStatus(std::function<std::string()> status);
    // Starts drawing a frame every 100 ms; does nothing when already active or when the stream
    // is not a terminal.
    Spinner& Start();
    // Draws the current frame now (a status that changed shows at once); nothing when stopped.
    void Refresh();
    // Stops drawing and erases the line; returns whether it was active. No frame remains on the
    // line once Stop returns.
    bool Stop();

    ~Spinner();
    struct State;
    Spinner(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};

}  // namespace gvx::console
