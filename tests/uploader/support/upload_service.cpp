/*
 * Runs an HTTP server on a free loopback port, in its own thread, with three routes: a HEAD check
 * that an upload exists, chunked PUTs of numbered parts, and a POST that finalizes an upload. The
 * handlers and the public methods share every field below under mutex_: the uploads registered by
 * AddUpload, the failure, conflict and finalize answers the test sets, and the counters and
 * records the test reads back. Each check on a request's form adds a line to Problems instead of
 * failing the request. Kept parts are stored per upload by number, and finalize joins them in
 * number order and compares their digest with the one in the path. The constructor returns only
 * once the server is running, and the destructor stops it and joins its thread.
 */
#include "uploader/support/upload_service.h"

#include <httplib.h>

#include <chrono>
#include <regex>

#include "uploader/digest.h"

namespace gvx::uploader::testing {

namespace {

std::string sha256(std::string_view bytes) {
    Sha256 sha;
    sha.Update(bytes);
    return sha.HexDigest();
}

}  // namespace

UploadService::UploadService() : server_(std::make_unique<httplib::Server>()) {
    auto& srv = *server_;

    // cpp-httplib dispatches HEAD requests to Get handlers, so this one counts the check and
    // records a problem if a real GET arrives.
    srv.Get(R"(/api/uploads/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        ++heads_;
        if (req.method != "HEAD") problem("existence check sent as " + req.method);
        res.status = uploads_.count(req.matches[1]) ? 200 : 404;
    });

    srv.Put(R"(/api/uploads/([^/]+))", [this](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& content) {
        const std::string id = req.matches[1];
        // A part request without part_number is recorded as -1.
        const int64_t partNr = req.has_param("part_number") ? std::stoll(req.get_param_value("part_number")) : -1;
        std::function<void(int64_t)> hook;
        {
            std::lock_guard lock(mutex_);
            partRequests_.push_back(partNr);
            // The hook is copied under the lock and run outside it, so a hook that blocks, as the
            // stalled-part test does, holds up no other request.
            hook = onPart_;
        }
        if (hook) hook(partNr);
        std::string body;
        // The body is read only after the hook has returned; content returns false when the
        // connection breaks before the body ends.
        const bool complete = content([&](const char* data, size_t n) {
            body.append(data, n);
            return true;
        });
        if (!complete) return;  // the sender gave up mid-body; nobody reads an answer

        std::lock_guard lock(mutex_);
        // When the target has no '?', find gives npos and npos + 1 wraps to 0, so the whole target
        // becomes the query and fails the pattern below.
        const std::string query = req.target.substr(std::min(req.target.size(), req.target.find('?') + 1));
        // The parameters must come in exactly this order, with lowercase 64-digit hex digests and
        // a decimal part number.
        static const std::regex order(
            R"(^file_digest=[0-9a-f]{64}&filename=[^&]+&part_digest=[0-9a-f]{64}&part_number=[0-9]+$)");
        if (!std::regex_match(query, order)) problem("part query out of form: " + query);
        if (req.get_header_value("Transfer-Encoding") != "chunked") problem("part body not chunked");
        if (req.has_header("Content-Type")) problem("part sent with a content type");
        if (req.has_header("Content-Length")) problem("part sent with a length");
        // Recorded before the outcome is decided, so failed and rejected parts also appear in
        // Received.
        received_.push_back(ReceivedPart{partNr, req.get_param_value("filename"), query, body.size()});

        auto upload = uploads_.find(id);
        if (upload == uploads_.end()) {
            problem("part for an unknown upload " + id);
            res.status = 404;
            return;
        }
        // Failing parts get failStatus_ and are not kept, so a later run has to send them again.
        if (failParts_.count(partNr)) {
            res.status = failStatus_;
            return;
        }
        if (sha256(body) != req.get_param_value("part_digest")) {
            problem("digest mismatch for part " + std::to_string(partNr));
            res.status = 400;
            return;
        }
        const std::string fileDigest = req.get_param_value("file_digest");
        // A part carrying a different file digest drops every part kept for the earlier one, so
        // finalize only ever joins parts of one file.
        if (!upload->second.fileDigest.empty() && upload->second.fileDigest != fileDigest) upload->second.parts.clear();
        upload->second.fileDigest = fileDigest;
        upload->second.parts[partNr] = std::move(body);
        // Conflict parts are kept like accepted ones; only the status differs.
        res.status = conflictParts_.count(partNr) ? 409 : 201;
    });

    srv.Post(R"(/api/uploads/([^/]+)/([^/]+)/_finalize)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        ++finalizes_;
        if (req.get_header_value("Content-Type") != "application/json") problem("finalize without JSON content type");
        if (!req.body.empty()) problem("finalize with a body");
        // A set answer replaces all checks on the upload, yet the request is still counted and its
        // form still checked.
        if (finalizeStatus_ != 0) {
            res.status = finalizeStatus_;
            res.set_content(finalizeBody_, "application/json");
            return;
        }
        const std::string id = req.matches[1];
        const std::string digest = req.matches[2];
        auto upload = uploads_.find(id);
        if (upload == uploads_.end()) {
            res.status = 404;
            return;
        }
        Sha256 joined;
        // The map walks parts in ascending number and they must run 1, 2, 3 with no gap; with
        // parts {1, 3}, expected is 2 when nr is 3, and the problem names part 2. With no parts
        // the loop is skipped and the digest of nothing is compared.
        int64_t expected = 1;
        for (const auto& [nr, body] : upload->second.parts) {
            if (nr != expected++) {
                problem("finalize with part " + std::to_string(expected - 1) + " missing");
                res.status = 400;
                return;
            }
            joined.Update(body);
        }
        if (joined.HexDigest() != digest) {
            problem("joined parts do not match the file digest");
            res.status = 400;
            return;
        }
        finalized_[id] = digest;
        res.status = 200;
        // The slug is "s-" followed by the ID, e.g. up-1 gives {"slug":"s-up-1"}.
        res.set_content(R"({"slug":"s-)" + id + R"("})", "application/json");
    });

    // The OS picks the port, so services in concurrent tests do not collide.
    port_ = srv.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks in this thread; the loop below waits for is_running so that URL
    // works as soon as the constructor returns.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UploadService::~UploadService() {
    server_->stop();
    thread_.join();
}

std::string UploadService::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void UploadService::AddUpload(const std::string& uploadID) {
    std::lock_guard lock(mutex_);
    // operator[] creates an empty Upload; adding an existing ID again keeps its parts.
    uploads_[uploadID];
}

void UploadService::FailParts(std::set<int64_t> partNrs, int status) {
    std::lock_guard lock(mutex_);
    failParts_ = std::move(partNrs);
    failStatus_ = status;
}

void UploadService::ConflictParts(std::set<int64_t> partNrs) {
    std::lock_guard lock(mutex_);
    conflictParts_ = std::move(partNrs);
}

void UploadService::SetFinalizeAnswer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    finalizeStatus_ = status;
    finalizeBody_ = std::move(body);
}

void UploadService::OnPart(std::function<void(int64_t)> hook) {
    std::lock_guard lock(mutex_);
    onPart_ = std::move(hook);
}

std::vector<int64_t> UploadService::PartRequests() const {
    std::lock_guard lock(mutex_);
    return partRequests_;
}

std::vector<ReceivedPart> UploadService::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

int UploadService::HeadRequests() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

int UploadService::FinalizeRequests() const {
    std::lock_guard lock(mutex_);
    return finalizes_;
}

std::map<std::string, std::string> UploadService::Finalized() const {
    std::lock_guard lock(mutex_);
    return finalized_;
}

std::vector<std::string> UploadService::Problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

// Only called with mutex_ already held by the caller.
void UploadService::problem(std::string text) { problems_.push_back(std::move(text)); }

}  // namespace gvx::uploader::testing
