#pragma once
// Shows a collector's outcome readably in test failures.

#include <ostream>

#include "collectors/outcome.h"

namespace gvx::collectors {

inline void PrintTo(const Outcome& outcome, std::ostream* os) {
    static constexpr const char* kNames[] = {"Collected", "Skipped", "Failed"};
    *os << kNames[static_cast<int>(outcome.status)] << "{summary: \"" << outcome.summary << "\", cause: \""
        << outcome.cause.message() << "\"}";
}

}  // namespace gvx::collectors
