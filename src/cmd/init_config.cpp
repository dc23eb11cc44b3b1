#include "cmd/options.h"
#include "helpers/duration.h"
#include "helpers/exit.h"

namespace gvx::cmd {

void initConfig(Options& options) {
    auto olderThan = ParseDuration(options.ignoreOlderThan);
    if (!olderThan) helpers::Fatal("Could not parse -i / --ignoreOlderThan duration");
    options.cfg.OlderThan = *olderThan;
}

}  // namespace gvx::cmd
