/*
 * Builds the key that names an accepted part, and turns the map of accepted parts into the resume
 * file's JSON text and back. Encoding writes each record's four members in a fixed order on one
 * compact line. Decoding accepts null in place of the whole document, of a record or of a member.
 * It fails with a message that gives the cause alone when any value has the wrong type.
 */
#include "uploader/part.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/text.h"

namespace gvx::uploader {

std::string partKey(std::string_view uploadID, std::string_view fileDigest, std::string_view digest) {
    std::string key;
    key.reserve(uploadID.size() + fileDigest.size() + digest.size() + 2);
    // For the upload ID "u1", the file digest "ab" and the part digest "cd", the key is
    // "u1-ab-cd".
    key.append(uploadID).append("-").append(fileDigest).append("-").append(digest);
    return key;
}

std::string partKey(const Part& part) { return partKey(part.UploadID, part.FileDigest, part.Digest); }

Result<std::string> encodeUploadedParts(const PartMap& parts) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [key, part] : parts) {
        nlohmann::ordered_json record;
        record["UploadID"] = part.UploadID;
        record["FileDigest"] = part.FileDigest;
        record["PartNr"] = part.PartNr;
        record["Digest"] = part.Digest;
        doc[key] = std::move(record);
    }
    try {
        return DumpJSONCompact(doc);
    } catch (const std::exception& e) {
        return Error(e.what());
    }
}

namespace {

Result<std::string> textMember(const nlohmann::json& record, const std::string& key, const char* name) {
    auto it = record.find(name);
    // A member that is missing or null reads as empty text, so a record that lacks it still loads.
    if (it == record.end() || it->is_null()) return std::string();
    if (!it->is_string()) return Errorf("record {}: member {} is not a string", Quote(key), Quote(name));
    return it->get<std::string>();
}

}  // namespace

Result<PartMap> decodeUploadedParts(std::string_view text) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return Error(e.what());
    }
    PartMap parts;
    // The text "null" decodes to an empty map rather than to an error.
    if (doc.is_null()) return parts;
    if (!doc.is_object()) return Error("the content is not a JSON object");
    for (const auto& [key, record] : doc.items()) {
        if (record.is_null()) continue;
        if (!record.is_object()) return Errorf("record {} is not a JSON object", Quote(key));
        Part part;
        auto uploadID = textMember(record, key, "UploadID");
        if (!uploadID) return uploadID.error();
        auto fileDigest = textMember(record, key, "FileDigest");
        if (!fileDigest) return fileDigest.error();
        auto digest = textMember(record, key, "Digest");
        if (!digest) return digest.error();
        if (auto nr = record.find("PartNr"); nr != record.end() && !nr->is_null()) {
            // Floating-point numbers fail this test, and so do unsigned numbers above INT64_MAX.
            // For example, 9223372036854775808 and 1.0 are refused, while -1 and 0 pass.
            const bool fits = nr->is_number_integer() &&
                              !(nr->is_number_unsigned() && nr->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX));
            if (!fits) return Errorf("record {}: member \"PartNr\" is not a 64-bit integer", Quote(key));
            part.PartNr = nr->get<int64_t>();
        }
        part.UploadID = std::move(*uploadID);
        part.FileDigest = std::move(*fileDigest);
        part.Digest = std::move(*digest);
        // Each key is taken from the file as it stands and is not rebuilt from the record's
        // members.
        parts[key] = std::move(part);
    }
    return parts;
}

}  // namespace gvx::uploader
