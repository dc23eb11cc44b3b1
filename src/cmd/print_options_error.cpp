/*
 * Prints a message framed by two 80-dash lines on stdout, adding a trailing newline when it is
 * missing, and flushes so the block appears at once.
 */
#include <cstdio>
#include <string>

#include "cmd/options.h"

namespace gvx::cmd {

void printOptionsError(const std::string& message) {
    const std::string dashes(80, '-');
    std::string text = message;
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fputs((dashes + "\n" + text + dashes + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace gvx::cmd
