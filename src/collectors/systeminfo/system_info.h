#pragma once
// Records the state of the host operating system in the bundle's "system" sub-tree: the output
// of system commands, copies of system files, and host, process and processor facts as JSON.

#include <functional>
#include <string>
#include <vector>

#include "collectors/collector.h"
#include "config/config.h"
#include "logging/logging.h"

namespace gvx::collectors::systeminfo {

// One command row. The command is RawCmd split at every single space, or, when ComputedCmd is
// set, the program and arguments it builds from the run configuration: a value taken from the
// configuration stays one argument whatever it holds, so it can never add options of its own.
struct SystemCmd {
    std::string Filename;
    std::string RawCmd;
    std::function<std::vector<std::string>(const config::Config&)> ComputedCmd;
    bool WithSudo = false;
};

// One file row: a path or a glob pattern.
struct SystemFile {
    std::string Filename;
    std::string RawFile;
};

std::vector<SystemCmd> NewSystemCmdTasks();
std::vector<SystemFile> NewSystemFileTasks();

class SystemInfo : public Collector {
public:
    std::string Name() const override { return "system-info"; }
    Outcome Run(config::Config cfg) override;
};

// Runs every row at once, each on its own task with its own copy of `cfg`, waits for all of
// them, then writes the JSON documents; a document that cannot be stored is the error.
Status runSystemCmds(const std::vector<SystemCmd>& commands, const std::vector<SystemFile>& files,
                     const config::Config& cfg, const logging::Logger& logger);

void processCmd(const SystemCmd& row, config::Config& cfg, const logging::Logger& logger);
void processFile(const SystemFile& row, config::Config& cfg, const logging::Logger& logger);

// The five JSON documents with host, process and processor facts of the real host; stops at the
// first that cannot be stored.
Status writeRuntimeDocuments(const config::Config& cfg);

}  // namespace gvx::collectors::systeminfo
