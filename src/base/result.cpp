#include "base/result.h"

#include <cstring>

namespace gvx {

Error SystemError(const std::string& op, const std::string& path, int errnum) {
    char buf[256];
    // GNU strerror_r returns the text (possibly not in buf).
    std::string text = strerror_r(errnum, buf, sizeof buf);
    // The system's texts start with a capital ("No such file or directory"); messages embed
    // them mid-sentence, so they read in lower case.
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return Error(fmt::format("{} {}: {}", op, path, text), errnum);
}

}  // namespace gvx
