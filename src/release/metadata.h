#pragma once
// Release metadata: printed by `version` and stored as the bundle's manifest.json.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gvx::release {

struct Metadata {
    std::string Version;
    std::string GVXVersion;
    std::string CommitHash;
    // Empty for the zero time (year 1), when the build-time text did not parse.
    std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> BuildTime;
    std::string ToolchainVersion;
    std::string Architecture;
    std::vector<std::string> CmdLine;
};

// Fills Metadata from the given build-time texts and the process arguments.
Metadata NewMetadata(const std::string& buildDate, const std::string& revision, const std::string& platformVersion,
                     std::vector<std::string> args);
// NewMetadata with the texts injected when the program was built.
Metadata NewMetadata(int argc, char** argv);

// Name of the toolchain that built the program, for the `version` label.
std::string ToolchainName();

// manifest.json: the fields in order, BuildTime in RFC 3339 form.
nlohmann::ordered_json ToJSON(const Metadata& metadata);
// The `version` command's text: the program name and six tab-indented lines.
std::string VersionText(const Metadata& metadata);

}  // namespace gvx::release
