#pragma once
// The console line of one collector's report.

#include <string>

#include "collectors/collector.h"

namespace gvx::cmd {

// The outcome's mark ("✓ ", "⚠ " or "✕ "), its summary and " (took: <elapsed>)". A failure
// without a summary reads "<collector> failed with error: <cause>".
std::string resultLine(const collectors::Report& report);

}  // namespace gvx::cmd
