#pragma once
// A stand-in for the support upload service on loopback. It checks every request the way the
// real service relies on them (query order, chunked body without content type, each part's
// digest, the joined file's digest at finalize) and records what went wrong in Problems().

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace gvx::uploader::testing {

struct ReceivedPart {
    int64_t partNr = 0;
    std::string filename;  // as decoded from the query
    std::string rawQuery;  // as sent
    size_t size = 0;       // of the body
};

class UploadService {
public:
    UploadService();
    ~UploadService();

    std::string URL() const;
    void AddUpload(const std::string& uploadID);

    // Parts with these numbers are answered with `status` (and not kept).
    void FailParts(std::set<int64_t> partNrs, int status = 500);
    // Parts with these numbers are kept and answered 409, as when the service held them already.
    void ConflictParts(std::set<int64_t> partNrs);
    void SetFinalizeAnswer(int status, std::string body);
    // Runs when a part request arrives, before its body is read.
    void OnPart(std::function<void(int64_t partNr)> hook);

    // Part numbers in the order their requests arrived (failed ones included).
    std::vector<int64_t> PartRequests() const;
    std::vector<ReceivedPart> Received() const;
    int HeadRequests() const;
    int FinalizeRequests() const;
    // The whole-file digest of each upload the service joined and verified.
    std::map<std::string, std::string> Finalized() const;
    std::vector<std::string> Problems() const;

private:
    struct Upload {
        std::map<int64_t, std::string> parts;  // kept bodies by part number
        std::string fileDigest;
    };
    void problem(std::string text);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::string, Upload> uploads_;
    std::set<int64_t> failParts_;
    int failStatus_ = 500;
    std::set<int64_t> conflictParts_;
    int finalizeStatus_ = 0;  // 0: the service's own answer
    std::string finalizeBody_;
    std::function<void(int64_t)> onPart_;
    std::vector<int64_t> partRequests_;
    std::vector<ReceivedPart> received_;
    int heads_ = 0;
    int finalizes_ = 0;
    std::map<std::string, std::string> finalized_;
    std::vector<std::string> problems_;
};

}  // namespace gvx::uploader::testing
