/*
 * Picks the upload service's base address from the environment or from the built-in default.
 */
#include "uploader/service_address.h"

#include <cstdlib>

namespace gvx::uploader {

std::string UploadServiceURL() {
    const char* fromEnv = std::getenv("GVX_UPLOAD_URL");
    std::string url = (fromEnv != nullptr && *fromEnv != '\0') ? fromEnv : kDefaultUploadURL;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace gvx::uploader
