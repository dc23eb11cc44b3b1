#pragma once
// Where the support upload service lives.

#include <string>

namespace gvx::uploader {

// The built-in address of the support upload service.
inline constexpr const char* kDefaultUploadURL = "https://upload.norvane.com";

// The service's base address: GVX_UPLOAD_URL when it is set and not empty, the built-in
// default otherwise; trailing slashes are dropped so paths can be appended directly.
std::string UploadServiceURL();

}  // namespace gvx::uploader
