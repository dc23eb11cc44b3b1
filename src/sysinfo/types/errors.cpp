/*
 * Builds the shared not-implemented error and merges lists of errors into one.
 */
#include "sysinfo/types/errors.h"

#include <cerrno>

namespace gvx::sysinfo::types {

namespace {
constexpr const char* kNotImplemented = "not implemented";
}

Error NotImplemented() { return Error(kNotImplemented, ENOSYS); }

// Both errno and text must match, so another ENOSYS error is not taken for this one.
bool IsNotImplemented(const Error& error) { return error.errnum() == ENOSYS && error.message() == kNotImplemented; }

Error JoinErrors(const std::vector<Error>& errors) {
    std::string text;
    for (const auto& e : errors) {
        if (!text.empty()) text += '\n';
        text += e.message();
    }
    // errno is kept only for a single error. Two errors give 0, and an empty list gives empty text
    // with 0.
    return Error(std::move(text), errors.size() == 1 ? errors.front().errnum() : 0);
}

}  // namespace gvx::sysinfo::types
