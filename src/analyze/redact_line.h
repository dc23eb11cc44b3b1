#pragma once
// Credential redaction for single lines quoted from a bundle. The bundle's own redaction rewrites
// whole API answers; a quoted line is only a piece of such text (or of a log), so here every value
// that follows a credential name is replaced, wherever it appears in the line.

#include <string>
#include <string_view>

namespace gvx::analyze {

inline constexpr std::string_view kRedactedValue = "REDACTED";

// `line` with the values of credential variables ("NAME=value"), credential members
// ("access_key": "value") and password, secret, token and authorization settings replaced by
// "REDACTED".
std::string RedactLine(std::string_view line);

}  // namespace gvx::analyze
