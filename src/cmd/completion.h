#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace gvx::cmd {

// A bash completion script for the commands and their visible flags.
std::string BashCompletion(const CLI::App& app);

}  // namespace gvx::cmd
