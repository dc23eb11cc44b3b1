#pragma once
// Writing a rendered report to the file named by --output.

#include <string>
#include <string_view>

#include "base/result.h"

namespace gvx::analyze {

// Creates `path` with `content`: written under a temporary name in the same folder (never through
// a link), then renamed into place only when complete. An existing file is not replaced.
Status WriteReportFile(const std::string& path, std::string_view content);

}  // namespace gvx::analyze
