#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/text.h"
#include "cmd/exit.h"
#include "cmd/options.h"
#include "uploader/uploader.h"

namespace gvx::cmd {

bool checkUploadArgs(const std::vector<std::string>& args) {
    if (args.empty()) {
        printOptionsError("[!] Path to the file is missing");
        return false;
    }
    if (args.size() > 1) {
        printOptionsError("[!] Please pass only a single file to the command");
        return false;
    }
    // The file to upload is always looked up on the real file system, also in a simulated run.
    struct stat st {};
    if (::stat(args[0].c_str(), &st) != 0) {
        int err = errno;
        if (err == ENOENT) {
            printOptionsError(fmt::format("[!] File {} does not exist", Quote(args[0])));
        } else {
            printOptionsError(
                fmt::format("[!] Error reading file {}: stat {}: {}", Quote(args[0]), args[0], std::strerror(err)));
        }
        return false;
    }
    return true;
}

void uploadAndExit(const std::string& path, const std::string& uploadID) {
    // An interrupt ends the process from the uploader's signal watcher, while parts are in flight.
    ExitProcess(uploader::RunUpload(path, uploadID, [] { ExitProcess(1); }));
}

}  // namespace gvx::cmd
