#include "helpers/result.h"

#include <cstring>

namespace gvx {

Error SystemError(const std::string& op, const std::string& path, int errnum) {
    char buf[256];
    // GNU strerror_r returns the text (possibly not in buf).
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return Error(fmt::format("{} {}: {}", op, path, text), errnum);
}

}  // namespace gvx
