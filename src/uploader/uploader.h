#pragma once
// Sends one file to the support upload service in resumable, parallel parts.

#include <functional>
#include <string>

namespace gvx::uploader {

// Uploads `filePath` under `uploadID` to the configured service (see service_address.h) with
// one worker per usable processor, printing progress on standard output. Returns the status for
// the process: 0 after a finalized upload, 1 on every failure. On SIGINT or SIGTERM during the
// parts phase it prints "Exiting..." and calls `onInterrupt`, which ends the process.
int RunUpload(const std::string& filePath, const std::string& uploadID, std::function<void()> onInterrupt);

}  // namespace gvx::uploader
