#pragma once
// Shows the line breaks of a text as the two characters \n, so an error text stays on one log line.

#include <string>
#include <string_view>

namespace gvx::collectors::certificates {

// Replaces CR LF, and each single LF, VT, FF, CR, NEL (U+0085), LS (U+2028) and PS (U+2029),
// by a backslash and "n".
std::string removeLBR(std::string_view text);

}  // namespace gvx::collectors::certificates
