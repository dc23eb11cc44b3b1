#include <cstdio>

#include "console/console.h"
#include "store/tar/tarball.h"

namespace gvx::store::tar {

Status Tarball::Finalize(const logging::Logging* logging, world::FileSystem& fs, const std::string& logfilePath,
                         const std::string& tarRelPath) {
    logging::Logger logger = logging != nullptr ? logging->NewLogger("store.tar") : logging::Logger();
    logger.Infof("Adding log file: {}", logfilePath);
    logger.Infof("Finalizing {}", fmt::format(" the tar: {}", Filepath()));

    // A step that outlived its time-out may still be adding an entry, possibly stuck in the
    // kernel (a read that never returns). Wait for it a bounded time only; past that the bundle
    // cannot be finished, and the run must end rather than wait for good.
    if (Status idle = waitForAdditions(); !idle) {
        logger.Error(idle.error().message());
        return idle;
    }

    auto info = fs.Stat(logfilePath);
    if (info) {
        // A failed copy of the log alone leaves a usable bundle; a broken output shows in Close.
        if (Status added = AddFile(fs, logfilePath, *info, tarRelPath); !added) {
            logger.Errorf("could not add the diagnostic log '{}' to the bundle: {}", logfilePath,
                          added.error().message());
        }
    } else {
        // The run is at its end: say what went missing, and still close the bundle.
        std::string problem =
            fmt::format("could not add the diagnostic log '{}' to the bundle: {}", logfilePath, info.error().message());
        logger.Error(problem);
        console::PrintLocked(stderr, fmt::format("{}{}\n", console::kWarningMark, problem));
    }
    Close();
    return Outcome();
}

}  // namespace gvx::store::tar
