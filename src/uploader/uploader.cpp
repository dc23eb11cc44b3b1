/*
 * Builds one upload command for `filePath` under `uploadID`, aimed at the upload service URL with
 * `usableProcessors()` workers, and runs it with `onInterrupt` passed through.
 */
#include "uploader/uploader.h"

#include "uploader/service_address.h"
#include "uploader/upload_cmd.h"

namespace gvx::uploader {

int RunUpload(const std::string& filePath, const std::string& uploadID, std::function<void()> onInterrupt) {
    UploadCmd cmd;
    cmd.UploadID = uploadID;
    cmd.Filepath = filePath;
    cmd.ApiURL = UploadServiceURL();
    cmd.NumWorkers = usableProcessors();
    RunOptions options;
    options.onInterrupt = std::move(onInterrupt);
    return cmd.Execute(options);
}

}  // namespace gvx::uploader
