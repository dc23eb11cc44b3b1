/*
 * Matches entry names against glob patterns where "*" is the only wildcard and may cross slashes;
 * MatchesAnyPattern tries each pattern in turn and stops at the first match.
 */
#include "analyze/entry_pattern.h"

namespace gvx::analyze {

bool MatchesPattern(std::string_view pattern, std::string_view entry) {
    // Iterative glob with one back-tracking point: linear in practice, never recursive.
    std::size_t p = 0, e = 0, starP = std::string_view::npos, starE = 0;
    while (e < entry.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starE = e;
        } else if (p < pattern.size() && pattern[p] == entry[e]) {
            ++p;
            ++e;
        } else if (starP != std::string_view::npos) {
            // On a mismatch, go back to just after the last star and let it take one more
            // character: "a*c" against "abc" fails at 'b', the star absorbs it, then 'c' matches.
            p = starP + 1;
            e = ++starE;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool MatchesAnyPattern(std::span<const std::string_view> patterns, std::string_view entry) {
    for (auto pattern : patterns) {
        if (MatchesPattern(pattern, entry)) return true;
    }
    return false;
}

}  // namespace gvx::analyze
