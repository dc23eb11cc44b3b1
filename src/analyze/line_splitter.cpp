/*
 * Splits a stream of chunks into lines, passing lines that lie whole inside one chunk straight to
 * the callback and buffering only lines that span chunks or run long. partial_ holds the start of
 * a line that spans chunks, dropping_ marks a line already emitted at maxLineBytes_, and number_
 * counts lines until Finish resets all three for the next entry.
 */
#include "analyze/line_splitter.h"

#include <cstring>

namespace gvx::analyze {

void LineSplitter::emit(std::string_view line) {
    // Strips one carriage return, so CRLF lines come out the same as LF lines.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine_(line, ++number_);
}

void LineSplitter::Feed(std::string_view chunk) {
    while (!chunk.empty()) {
        const void* found = std::memchr(chunk.data(), '\n', chunk.size());
        std::size_t end =
            found == nullptr ? chunk.size() : static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
        std::string_view piece = chunk.substr(0, end);
        if (dropping_) {
            // The rest of a line that was already handed on, cut.
        } else if (partial_.empty() && found != nullptr && piece.size() <= maxLineBytes_) {
            emit(piece);  // the common case: a whole line inside one chunk, no copy
        } else {
            // partial_ never exceeds maxLineBytes_, so room cannot underflow. Example with a limit
            // of 4: "abcdef\n" emits "abcd" and drops "ef".
            std::size_t room = maxLineBytes_ - partial_.size();
            partial_.append(piece.substr(0, room));
            if (piece.size() > room) {
                emit(partial_);
                partial_.clear();
                dropping_ = true;
            } else if (found != nullptr) {
                emit(partial_);
                partial_.clear();
            }
        }
        // No line feed in this chunk: the piece waits in partial_, or is dropped, until a later
        // chunk ends the line.
        if (found == nullptr) return;
        dropping_ = false;
        chunk.remove_prefix(end + 1);
    }
}

void LineSplitter::Finish() {
    if (!partial_.empty()) emit(partial_);
    partial_.clear();
    dropping_ = false;
    number_ = 0;
}

}  // namespace gvx::analyze
