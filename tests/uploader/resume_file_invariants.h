#pragma once
// Properties of the resume file's reader on any bytes, checked by its fuzz target and by the
// replay of kept inputs. Empty when they hold, else the first one broken.

#include <string>
#include <string_view>

#include "uploader/part.h"

namespace gvx::uploader::invariants {

// Records read from a file are written back as one line that reads as the same records, and
// writing those again gives the same line.
inline std::string checkResumeFile(std::string_view text) {
    auto parts = decodeUploadedParts(text);
    if (!parts) return "";
    auto written = encodeUploadedParts(*parts);
    if (!written) return "records read cannot be written: " + written.error().message();
    if (written->find('\n') != std::string::npos && written->find('\n') + 1 != written->size())
        return "written on more than one line";
    auto reread = decodeUploadedParts(*written);
    if (!reread) return "written records cannot be read: " + reread.error().message();
    if (*reread != *parts) return "written records read differently";
    auto rewritten = encodeUploadedParts(*reread);
    if (!rewritten || *rewritten != *written) return "writing the records again changes the line";
    return "";
}

}  // namespace gvx::uploader::invariants
