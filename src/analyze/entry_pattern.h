#pragma once
// Which entries an analyzer reads, written as patterns over the entry's name below the bundle's
// folder: "*" stands for any run of characters, "/" included ("services/*.log").

#include <span>
#include <string_view>

namespace gvx::analyze {

bool MatchesPattern(std::string_view pattern, std::string_view entry);
bool MatchesAnyPattern(std::span<const std::string_view> patterns, std::string_view entry);

}  // namespace gvx::analyze
