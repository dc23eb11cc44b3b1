#pragma once
// Reading from the operator's terminal: plain lines, and passwords with echo switched off.

#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include "base/result.h"

namespace gvx::config {

// Where prompts are printed and answers read: standard output and standard input in the program.
struct Terminal {
    int in = STDIN_FILENO;
    std::FILE* out = stdout;
};

// One line from `in` without its line break, read unbuffered so that a line typed ahead stays
// for the next read. Stops at the end of input or at a read error, keeping what was read.
std::string readLine(int in);

// Prints `prompt` and reads one line with the terminal's echo off, restoring the terminal's
// settings afterwards. An error when `in` is not a terminal (nothing printed then) or when the
// input ends before anything was read.
Result<std::string> readPassword(const Terminal& terminal, std::string_view prompt);

}  // namespace gvx::config
