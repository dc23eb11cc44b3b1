#pragma once
// Parses a whole JSON text into a document, with the same token reader (and so the same
// leniency towards broken UTF-8) as the streaming redactor. Does not recurse.

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace gvx::collectors::gvxapi {

// Fails on malformed JSON, on anything but white space after the value, and on a number too
// large for a double. Integers are kept exactly where 64 bits hold them.
Result<nlohmann::json> parseJSONDocument(std::string_view text);

}  // namespace gvx::collectors::gvxapi
