#include <cstdio>

#include "helpers/console.h"
#include "store/tar/tarball.h"

namespace gvx::store::tar {

void Tarball::Finalize(const logging::Logging* logging, world::FileSystem& fs, const std::string& logfilePath,
                       const std::string& tarRelPath) {
    logging::Logger logger = logging != nullptr ? logging->NewLogger("store.tar") : logging::Logger();
    logger.Infof("Adding log file: {}", logfilePath);
    logger.Infof("Finalizing {}", fmt::format(" the tar: {}", Filepath()));

    auto info = fs.Stat(logfilePath);
    if (info) {
        // The bundle is finished either way; a failed copy of the log has nobody left to act on it.
        (void)AddFile(fs, logfilePath, *info, tarRelPath);
    } else {
        // The run is at its end: say what went missing, and still close the bundle.
        std::string problem = fmt::format("could not add the diagnostic log '{}' to the bundle: {}", logfilePath,
                                          info.error().message());
        logger.Error(problem);
        helpers::PrintLocked(stderr, fmt::format("{}{}\n", helpers::kWarningMark, problem));
    }
    Close();
}

}  // namespace gvx::store::tar
