#include "uploader/uploader.h"

#include "helpers/exit.h"
#include "uploader/service_address.h"
#include "uploader/upload_cmd.h"

namespace gvx::uploader {

void RunUpload(const std::string& filePath, const std::string& uploadID) {
    UploadCmd cmd;
    cmd.UploadID = uploadID;
    cmd.Filepath = filePath;
    cmd.ApiURL = UploadServiceURL();
    cmd.NumWorkers = usableProcessors();
    helpers::ExitProcess(cmd.Execute());
}

}  // namespace gvx::uploader
