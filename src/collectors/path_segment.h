#pragma once
// Ids taken from platform API answers become parts of request paths; this keeps each one a
// single segment.

#include <string>
#include <string_view>

#include "base/result.h"

namespace gvx::collectors {

// `id` (taken from an API answer) as exactly one percent-encoded path segment, for building a
// URI: "/", "?", "#", "%", "+" and blanks are escaped and "." / ".." cannot climb, so the id
// cannot change which resource is asked for. An empty id is an error.
Result<std::string> EscapePathSegment(std::string_view id);

}  // namespace gvx::collectors
