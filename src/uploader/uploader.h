#pragma once
// Sends one file to the support upload service in resumable, parallel parts.

#include <string>

namespace gvx::uploader {

// Uploads `filePath` under `uploadID` to the configured service (see service_address.h) with
// one worker per usable processor, printing progress on standard output, and ends the process:
// status 0 after a finalized upload, 1 on every failure and on interrupt.
[[noreturn]] void RunUpload(const std::string& filePath, const std::string& uploadID);

}  // namespace gvx::uploader
