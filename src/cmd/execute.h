#pragma once
// The command layer: commands, flags and the run driver.

#include "release/metadata.h"

namespace gvx::cmd {

// Parses the process's command line and runs the chosen command; returns the exit status
// (some paths end the process themselves).
int Execute(const release::Metadata& metadata);

}  // namespace gvx::cmd
