/*
 * Splits and trims text without copying. Every result is a view into the caller's text, which must
 * outlive it.
 */
#include "sysinfo/providers/linux/text_util.h"

namespace gvx::sysinfo::providers::linuxos {

namespace {
// ASCII white space only, with no locale involved.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> SplitLines(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        size_t nl = content.find('\n');
        // A final line without a line feed is kept. A trailing line feed adds no empty line, but
        // "a\n\nb" gives "a", "" and "b".
        if (nl == std::string_view::npos) {
            lines.push_back(content);
            break;
        }
        lines.push_back(content.substr(0, nl));
        content.remove_prefix(nl + 1);
    }
    return lines;
}

std::vector<std::string_view> Fields(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        // Leading or trailing white space makes an empty run here, and that run is not pushed.
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

}  // namespace gvx::sysinfo::providers::linuxos
