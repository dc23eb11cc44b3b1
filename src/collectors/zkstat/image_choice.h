#pragma once
// Which of the host's images runs the ZooKeeper statistics tool: the newest platform image of
// version 3.0.0 or later.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "world/docker_client.h"

namespace gvx::collectors::zkstat {

// Whether version a is earlier than b. A trailing pre-release part without "." is ignored
// (3.7.0-latest reads as 3.7.0). The parse error of a text that is not a version.
Result<bool> lessThanVersion(std::string_view a, std::string_view b);

// The reference ("repository:tag") of the chosen image, or nothing when no platform image of
// 3.0.0 or later is listed. Only each image's first tag counts; among equal versions the first
// listed wins. A platform tag that is not a version is an error.
Result<std::optional<std::string>> chooseImage(const std::vector<world::ImageSummary>& images);

}  // namespace gvx::collectors::zkstat
