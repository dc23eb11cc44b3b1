/*
 * Turns the --ignoreOlderThan text, "72h" by default, into the config's duration, and ends the
 * process with status 1 when it does not parse.
 */
#include "base/duration.h"
#include "cmd/exit.h"
#include "cmd/options.h"

namespace gvx::cmd {

void initConfig(Options& options) {
    auto olderThan = ParseDuration(options.ignoreOlderThan);
    if (!olderThan) Fatal("Could not parse -i / --ignoreOlderThan duration");
    options.cfg.OlderThan = *olderThan;
}

}  // namespace gvx::cmd
