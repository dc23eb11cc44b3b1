/*
 * Turns every line break of a text into the two characters \n, using one RE2 pattern compiled on
 * first use.
 */
#include "collectors/certificates/remove_lbr.h"

#include <re2/re2.h>

namespace gvx::collectors::certificates {

std::string removeLBR(std::string_view text) {
    // CR LF comes first in the alternation, so the pair becomes a single \n.
    static const RE2 lineBreak("\\x{000D}\\x{000A}|[\\x{000A}\\x{000B}\\x{000C}\\x{000D}\\x{0085}\\x{2028}\\x{2029}]");
    std::string out(text);
    RE2::GlobalReplace(&out, lineBreak, "\\\\n");
    return out;
}

}  // namespace gvx::collectors::certificates
