#pragma once
// Ends the fuzzing run with a report when a property check found a broken property, so that
// libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>

inline void requireProperty(const std::string& problem) {
    if (problem.empty()) return;
    std::fprintf(stderr, "broken property: %s\n", problem.c_str());
    std::abort();
}
