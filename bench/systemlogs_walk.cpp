// The system logs collector's walk and selection over a folder tree, through the run
// configuration as the collector does it. Prints the number of selected files on standard
// output. Used by systemlogs_walk.sh.
//
//   systemlogs_walk <folder>               the collector's walk (links examined before use)
//   systemlogs_walk --plain-walk <folder>  the same selection on a plain walk that follows every
//                                          link unexamined: what the walk cost before the host
//                                          reading rules, for comparing the two
#include <cstdio>
#include <cstring>

#include "collectors/systemlogs/file_collector.h"
#include "config/config.h"
#include "world/fs_util.h"
#include "world/real/real_world.h"

namespace {

size_t plainWalk(gvx::config::Config& cfg, const std::string& folder, const RE2& pattern) {
    size_t selected = 0;
    (void)gvx::world::Walk(cfg, folder,
                           [&](const std::string& p, const gvx::world::FileInfo* info, const gvx::Error* err) {
                               if (err == nullptr && info != nullptr && !info->IsDir() && RE2::PartialMatch(p, pattern))
                                   ++selected;
                               return gvx::Ok();
                           });
    return selected;
}

}  // namespace

int main(int argc, char** argv) {
    const bool plain = argc == 3 && std::strcmp(argv[1], "--plain-walk") == 0;
    if (argc != 2 && !plain) {
        std::fprintf(stderr, "usage: %s [--plain-walk] <folder>\n", argv[0]);
        return 2;
    }
    namespace logs = gvx::collectors::systemlogs;
    auto cfg = gvx::config::Config::New();
    cfg.World = gvx::world::RealWorld();
    RE2 pattern(logs::kNorvaneLogsPattern, logs::pathMatchOptions());
    if (plain) {
        std::printf("%zu\n", plainWalk(cfg, argv[2], pattern));
        return 0;
    }
    logs::Files files;
    logs::findPattern(cfg, files, argv[1], pattern, cfg.NewLogger("logs"));
    std::printf("%zu\n", files.size());
    return 0;
}
