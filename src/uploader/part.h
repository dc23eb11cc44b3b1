#pragma once
// The record of one part the service has accepted, its key, and the resume file's content.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gvx::uploader {

// 52,428,800 bytes: every part but the last has exactly this size.
inline constexpr int64_t kPartSize = 50LL * 1024 * 1024;

struct Part {
    std::string UploadID;
    std::string FileDigest;
    int64_t PartNr = 0;
    std::string Digest;

    bool operator==(const Part&) const = default;
};

// UploadID, FileDigest and Digest joined by "-". The part number is not part of the key.
std::string partKey(std::string_view uploadID, std::string_view fileDigest, std::string_view digest);
std::string partKey(const Part& part);

// Keys in ascending byte order, as the resume file lists them.
using PartMap = std::map<std::string, Part>;

// One JSON object on one line: the keys in order, each with its record's members UploadID,
// FileDigest, PartNr and Digest, in this order.
Result<std::string> encodeUploadedParts(const PartMap& parts);
// The records of a resume file's content; the error text is the cause alone.
Result<PartMap> decodeUploadedParts(std::string_view text);

}  // namespace gvx::uploader
