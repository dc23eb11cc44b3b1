#pragma once
// One upload run: the file, the service, the parts the service has accepted, and the steps of
// the upload protocol.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "uploader/part.h"
#include "uploader/progress.h"
#include "uploader/service_request.h"
#include "uploader/upload_file.h"

namespace gvx::uploader {

// How a run meets its surroundings; the defaults are the program's own.
struct RunOptions {
    std::FILE* out = stdout;
    // Whether `out` is drawn on as a terminal; by default, whether it is one.
    std::optional<bool> terminal;
    // Smaller parts keep multi-part tests small; the program always uses kPartSize.
    int64_t partSize = kPartSize;
    // SIGINT and SIGTERM end the run from the parts phase on, through `onInterrupt` (after
    // "Exiting..."), which ends the process. Without it the signals keep their default effect.
    bool watchSignals = true;
    std::function<void()> onInterrupt;
};

class UploadCmd {
public:
    std::string UploadID;
    std::string Filepath;
    // Scheme and host of the upload service, no trailing slash.
    std::string ApiURL;
    int NumWorkers = 1;
    // How long a request may take to connect, and to move no byte, before it fails.
    std::chrono::milliseconds ConnectTimeout = ServiceRequest::kConnectTimeout;
    std::chrono::milliseconds StallTime = ServiceRequest::kStallTime;
    PartMap UploadedParts;
    std::mutex mu;  // guards UploadedParts

    // The whole run, console included. Returns the status the process is to end with: 0 after
    // a finalized upload, 1 otherwise.
    int Execute(const RunOptions& options = {});

    // Existence check: true when the service answers 200; an error when it did not answer.
    Result<bool> uploadExists();
    // The next `n` bytes from the file's cursor, streamed later by the part's task.
    Result<FileSection> readPart(const std::shared_ptr<UploadFile>& file, int64_t n);
    // Sends one part, or returns its record when the service accepted it before.
    Result<Part> uploadPart(int64_t partNr, int64_t bytesCount, FileSection buffer,
                            const std::shared_ptr<ProgressBar>& bar);
    Status loadUploadedParts();
    // The resume file's name, and whether writing it worked.
    std::pair<std::string, Status> storeUploadedParts();
    std::string resumeFileName() const;

    // Set by Execute; exposed for the protocol steps above.
    std::string fileDigest;
    std::shared_ptr<ProgressPool> pbpool;

private:
    int storeUploadProgressAndExit(std::FILE* out);
    void precomputePartDigests(std::shared_ptr<const UploadFile> file, int64_t size, int64_t partSize);
    void recordFailure(std::string text);

    std::atomic<bool> stopping_{false};  // set when the run gives up: transfers stop early
    std::mutex failuresMutex_;
    std::vector<std::string> failures_;  // in the order the parts failed
    // Digests of the parts worked out beside the whole-file digest, by part number - 1;
    // written before the parts phase, read only afterwards.
    std::vector<std::optional<std::string>> partDigests_;
};

// The number of processors this process may run on (at least 1).
int usableProcessors();

}  // namespace gvx::uploader
