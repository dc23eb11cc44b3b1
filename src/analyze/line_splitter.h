#pragma once
// Turns the chunks of one bundle entry into lines, with bounded memory: a line longer than
// kMaxLineBytes is handed on cut at that length and the rest of it is dropped.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace gvx::analyze {

inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

class LineSplitter {
public:
    // Called with each line (without its line feed) and its 1-based number.
    using LineFn = std::function<void(std::string_view line, std::size_t number)>;

    explicit LineSplitter(LineFn onLine, std::size_t maxLineBytes = kMaxLineBytes)
        : onLine_(std::move(onLine)), maxLineBytes_(maxLineBytes) {}

    void Feed(std::string_view chunk);
    // Hands on a last line without a line feed; the next Feed starts a new entry at line 1.
    void Finish();

private:
    void emit(std::string_view line);

    LineFn onLine_;
    std::size_t maxLineBytes_;
    std::string partial_;
    bool dropping_ = false;  // the current line was already handed on, cut
    std::size_t number_ = 0;
};

}  // namespace gvx::analyze
