#pragma once
// A spinner that shows the program is working while result lines scroll above it.

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gvx::helpers {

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
    // Starts drawing a frame every 100 ms; does nothing when already active.
    Spinner& Start();
    // Stops drawing and erases the line; returns whether it was active. No frame remains on the
    // line once Stop returns.
    bool Stop();

    ~Spinner();
    struct State;
    Spinner(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};

}  // namespace gvx::helpers
