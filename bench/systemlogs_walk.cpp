// The system logs collector's walk and selection over a folder tree, through the run
// configuration as the collector does it (links followed). Prints the number of selected files
// on standard output. Used by systemlogs_walk.sh.
//
//   systemlogs_walk <folder>

#include <cstdio>

#include "collectors/systemlogs/file_collector.h"
#include "config/config.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    namespace logs = gvx::collectors::systemlogs;
    auto cfg = gvx::config::Config::New();
    cfg.World = gvx::world::RealWorld();
    RE2 pattern(logs::kNorvaneLogsPattern, logs::pathMatchOptions());
    logs::Files files;
    logs::findPattern(cfg, files, argv[1], pattern, cfg.NewLogger("logs"));
    std::printf("%zu\n", files.size());
    return 0;
}
