#pragma once
// Redaction of deployment documents that keeps the answer's member order (and repeated members):
// the answer is streamed token by token and written back compactly.

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gvx::collectors::gvxapi {

// Written, quotes included, in place of a redacted string.
inline constexpr std::string_view kOrderKeepingMarker = "\"<REDACTED>\"";

class DeploymentRedactorKeepingOrder {
public:
    // Member names whose string values are redacted.
    static constexpr std::array<std::string_view, 2> sensitiveKeys{"signing_key", "signing_certificate"};

    // The Cleanup step. Reads the first JSON value of the answer (an empty answer gives an empty
    // result) and writes it compactly, every string inside the value of a sensitive member -
    // at any depth - replaced by the marker. Numbers are written in their shortest form.
    // Fails on malformed or truncated JSON. Memory beyond the result does not grow with the
    // answer, and nesting depth is bounded only by memory.
    Result<std::string> redact(std::string_view answer) const;
};

}  // namespace gvx::collectors::gvxapi
