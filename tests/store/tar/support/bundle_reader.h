#pragma once
// Reads finished bundles back for the tests: the entries through libarchive, and the raw gzip
// and tar header bytes for checking the exact forms written.

#include <cstdint>
#include <string>
#include <vector>

namespace gvx::store::tar::testing {

struct Entry {
    std::string name;
    unsigned int type = 0;  // AE_IFREG, AE_IFDIR, ...
    unsigned int perm = 0;  // including set-user-id, set-group-id and sticky bits
    int64_t size = 0;
    int64_t mtime = 0;
    bool hasAtime = false;
    bool hasCtime = false;
    int64_t uid = 0;
    int64_t gid = 0;
    std::string uname;
    std::string gname;
    std::string linkTarget;
    std::string data;
};

struct Bundle {
    std::vector<Entry> entries;
    bool complete = false;  // the reader reached the end of the archive without an error
    std::string error;
};

Bundle ReadBundle(const std::string& path);

// The whole file decompressed, member after member; throws unless the file is one or more
// complete gzip members and nothing else.
std::string Gunzip(const std::string& path);

// The fixed part of the gzip header (RFC 1952).
struct GzipHeader {
    unsigned char id1 = 0, id2 = 0, method = 0, flags = 0;
    uint32_t mtime = 0;
};
GzipHeader ReadGzipHeader(const std::string& path);
// The header of every member, in file order (throws as Gunzip does).
std::vector<GzipHeader> GzipMemberHeaders(const std::string& path);

// One 512-byte tar header block as stored, in archive order, extended (PAX) headers included.
struct RawHeader {
    std::string name;
    char typeflag = 0;
    std::string magic;  // "ustar" for ustar and PAX archives
};
std::vector<RawHeader> RawHeaders(const std::string& tarBytes);

std::string ReadFile(const std::string& path);

}  // namespace gvx::store::tar::testing
