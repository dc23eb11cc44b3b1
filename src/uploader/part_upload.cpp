// The requests of one run: existence check and part upload, with the skip rule for parts the
// service accepted before.

#include <fmt/format.h>

#include "base/path.h"
#include "uploader/digest.h"
#include "uploader/service_request.h"
#include "uploader/upload_cmd.h"

namespace gvx::uploader {

namespace {

std::string uploadURL(const UploadCmd& cmd) { return cmd.ApiURL + "/api/uploads/" + escapePathSegment(cmd.UploadID); }

// Parameters ordered by name.
std::string partQuery(const UploadCmd& cmd, std::string_view partDigest, int64_t partNr) {
    return fmt::format("file_digest={}&filename={}&part_digest={}&part_number={}", escapeQueryValue(cmd.fileDigest),
                       escapeQueryValue(BaseName(cmd.Filepath)), escapeQueryValue(partDigest), partNr);
}

}  // namespace

Result<bool> UploadCmd::uploadExists() {
    auto request = ServiceRequest::New("HEAD", uploadURL(*this));
    if (!request) return request.error();
    (*request)->SetWaitBounds(ConnectTimeout, StallTime);
    auto answer = (*request)->Perform();
    if (!answer) return answer.error();
    return answer->status == 200;
}

Result<FileSection> UploadCmd::readPart(const std::shared_ptr<UploadFile>& file, int64_t n) {
    // The bytes are streamed by the part's task; here it is enough that the file still holds them.
    auto size = file->Size();
    if (!size) return size.error().Wrap("Error reading chunk: {}", size.error().message());
    if (*size - file->Position() < n) return Error("Error reading chunk: unexpected EOF");
    FileSection part(file, file->Position(), n);
    file->Skip(n);
    return part;
}

Result<Part> UploadCmd::uploadPart(int64_t partNr, int64_t bytesCount, FileSection buffer,
                                   const std::shared_ptr<ProgressBar>& bar) {
    // The worker slot is the calling worker itself: it runs one part at a time.
    if (pbpool) pbpool->Add(bar);

    std::string digest;
    const auto index = static_cast<size_t>(partNr - 1);
    if (index < partDigests_.size() && partDigests_[index]) {
        digest = *partDigests_[index];
    } else {
        FileSection digestPass = buffer.Reopened();
        auto computed = computeDigest(digestPass, nullptr);
        if (!computed) {
            bar->Finish();
            return computed.error().Wrap("Failed to compute part digest: {}", computed.error().message());
        }
        digest = std::move(*computed);
    }

    const std::string key = partKey(UploadID, fileDigest, digest);
    {
        std::lock_guard lock(mu);
        auto found = UploadedParts.find(key);
        // Identical parts share a key; only the record of this very part number lets it skip.
        if (found != UploadedParts.end() && found->second.PartNr == partNr) {
            bar->SetPrefix(fmt::format("Part {:<4}[SKIPPED] ", partNr));
            bar->SetLook(kSkippedLook);
            bar->SetCurrent(bytesCount);
            bar->Finish();
            return found->second;
        }
    }

    const std::string errorPrefix = fmt::format("Part {:<4}[ERROR] ", partNr);
    auto request = ServiceRequest::New("PUT", uploadURL(*this) + "?" + partQuery(*this, digest, partNr));
    if (!request) {
        bar->SetPrefix(errorPrefix);
        return request.error().Wrap("Failed to create HTTP request: {}", request.error().message());
    }
    (*request)->SetWaitBounds(ConnectTimeout, StallTime);
    FileSection body = buffer.Reopened();
    (*request)->SetStreamedBody(&body, bar.get(), &stopping_);
    auto answer = (*request)->Perform();
    if (!answer) {
        bar->SetPrefix(errorPrefix);
        return answer.error().Wrap("Failed to get HTTP response: {}", answer.error().message());
    }
    if (answer->status != 201 && answer->status != 409) {
        bar->SetPrefix(errorPrefix);
        return Errorf("HTTP error: {}", answer->statusLine);
    }
    return Part{UploadID, fileDigest, partNr, digest};
}

}  // namespace gvx::uploader
