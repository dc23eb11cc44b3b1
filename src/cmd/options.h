#pragma once
// Process-wide state of the command layer, filled by the parser.

#include <string>

#include "config/config.h"
#include "release/metadata.h"

namespace gvx::cmd {

// The analyze command's arguments.
struct AnalyzeOptions {
    std::string bundle;
    std::string format = "text";
    std::string output;
    bool strict = false;
};

struct Options {
    config::Config cfg = config::Config::New();
    std::string ignoreOlderThan = "72h";
    std::string deployments = "unhealthy";
    std::string cpuProfile;
    bool simulated = false;
    // run --analyze: the findings follow the run's final line.
    bool analyze = false;
    AnalyzeOptions analyzeArgs;
    release::Metadata metadata;
};

// Parses --ignoreOlderThan into cfg.OlderThan; fatal when it does not parse.
void initConfig(Options& options);

// A line of 80 "-", the message (a newline added when missing), another line of 80 "-", on
// standard output.
void printOptionsError(const std::string& message);

// The run driver: turns one `run` command into a finished (and optionally uploaded) bundle.
int runDriver(Options& options);

// The analyze command; its status (0, 1 for an unreadable bundle, 2 for --strict with a failure).
int analyzeCommand(const AnalyzeOptions& options);
// Analyzes the bundle the run just finished and prints the findings.
void analyzeFinishedBundle(config::Config& cfg);

// The upload command's checks on its arguments; on failure prints the dashed error block
// and returns false.
bool checkUploadArgs(const std::vector<std::string>& args);
// Uploads `path` under `uploadID` and ends the process with the upload's status (1 on interrupt).
[[noreturn]] void uploadAndExit(const std::string& path, const std::string& uploadID);

}  // namespace gvx::cmd
