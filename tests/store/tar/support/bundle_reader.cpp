/*
 * Reads a finished bundle back in the forms the tar tests check. ReadBundle opens a
 * gzip-compressed tar with libarchive and copies each entry's metadata and full contents into a
 * Bundle, marking it complete only when the end of the archive is reached without an error. Gunzip
 * and GzipMemberHeaders share inflateMembers, which decompresses the file one gzip member after
 * another with zlib and lets a callback see where each member starts. RawHeaders walks already
 * decompressed tar bytes block by block, and ReadFile loads a whole file as bytes for these
 * helpers.
 */
#include "store/tar/support/bundle_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace gvx::store::tar::testing {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened throws rather than reading as empty, so an empty result means
    // the file itself is empty.
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bundle ReadBundle(const std::string& path) {
    Bundle bundle;
    // archive_read_free releases the handle on every return path, the early error returns
    // included.
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    // 64 KiB is the block size libarchive reads the file in; if opening fails, complete stays
    // false and libarchive's message is kept.
    if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        bundle.error = archive_error_string(a.get());
        return bundle;
    }
    for (;;) {
        archive_entry* e = nullptr;
        int rc = archive_read_next_header(a.get(), &e);
        if (rc == ARCHIVE_EOF) {
            bundle.complete = true;
            break;
        }
        // ARCHIVE_WARN is accepted and the entry is still read; only ARCHIVE_FAILED and
        // ARCHIVE_FATAL, which are below it, stop the reading with complete left false.
        if (rc < ARCHIVE_WARN) {
            bundle.error = archive_error_string(a.get());
            break;
        }
        Entry entry;
        entry.name = archive_entry_pathname(e);
        entry.type = archive_entry_filetype(e);
        entry.perm = archive_entry_perm(e);
        entry.size = archive_entry_size(e);
        entry.mtime = archive_entry_mtime(e);
        entry.hasAtime = archive_entry_atime_is_set(e);
        entry.hasCtime = archive_entry_ctime_is_set(e);
        entry.uid = archive_entry_uid(e);
        entry.gid = archive_entry_gid(e);
        // The user name, group name and link target may be null when the header has none; the
        // fields then stay empty.
        if (const char* u = archive_entry_uname(e)) entry.uname = u;
        if (const char* g = archive_entry_gname(e)) entry.gname = g;
        if (const char* l = archive_entry_symlink(e)) entry.linkTarget = l;
        char buf[65536];
        for (;;) {
            // Reads the entry's data in chunks of up to 64 KiB until libarchive returns 0 at the
            // entry's end.
            la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
            // The partly read entry is kept so a test can see how far the data got, and complete
            // stays false.
            if (n < 0) {
                bundle.error = archive_error_string(a.get());
                bundle.entries.push_back(std::move(entry));
                return bundle;
            }
            if (n == 0) break;
            entry.data.append(buf, static_cast<size_t>(n));
        }
        bundle.entries.push_back(std::move(entry));
    }
    return bundle;
}

namespace {

GzipHeader headerAt(const std::string& in, size_t at) {
    // Only the ten fixed header bytes are read; any extra field, name or comment after them is not
    // parsed.
    if (in.size() < at + 10) throw std::runtime_error("short gzip member");
    auto b = [&](size_t i) { return static_cast<unsigned char>(in[at + i]); };
    GzipHeader h;
    h.id1 = b(0);
    h.id2 = b(1);
    h.method = b(2);
    h.flags = b(3);
    // The time is little-endian: bytes 01 00 00 00 give 1. The top byte is widened to uint32_t
    // first, so a value of 0x80 or more is not shifted into an int's sign bit.
    h.mtime = b(4) | (b(5) << 8) | (b(6) << 16) | (static_cast<uint32_t>(b(7)) << 24);
    return h;
}

// Inflates every member of the file in turn; `member` is told where each one starts.
template <typename OnMember>
std::string inflateMembers(const std::string& path, OnMember member) {
    std::string in = ReadFile(path);
    // A file with no members at all throws instead of inflating to an empty string.
    if (in.empty()) throw std::runtime_error("empty file: " + path);
    std::string out;
    char buf[65536];
    size_t pos = 0;
    while (pos < in.size()) {
        member(in, pos);
        z_stream zs{};
        // Window bits 16 + 15 make zlib expect a gzip wrapper with the largest window and check
        // the member's trailer.
        if (inflateInit2(&zs, 16 + 15) != Z_OK) throw std::runtime_error("inflateInit2");
        zs.next_in = reinterpret_cast<Bytef*>(in.data() + pos);
        zs.avail_in = static_cast<uInt>(in.size() - pos);
        int rc = Z_OK;
        // The output buffer is drained after every call, so a member of any size passes through
        // the 64 KiB buffer.
        while (rc != Z_STREAM_END) {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            rc = inflate(&zs, Z_NO_FLUSH);
            // Any other code, including Z_BUF_ERROR once the input runs out mid-member, means a
            // truncated or damaged member; the message gives the byte where it starts.
            if (rc != Z_OK && rc != Z_STREAM_END) {
                inflateEnd(&zs);
                throw std::runtime_error("not a complete gzip member at byte " + std::to_string(pos) + ": " + path);
            }
            out.append(buf, sizeof buf - zs.avail_out);
        }
        // avail_in counts the bytes zlib left after this member's trailer, so the next member
        // begins there: in a 1000-byte file whose first member takes 600 bytes, avail_in is 400
        // and pos becomes 600. Trailing bytes that are not a member fail on the next round.
        pos = in.size() - zs.avail_in;
        inflateEnd(&zs);
    }
    return out;
}

}  // namespace

std::string Gunzip(const std::string& path) {
    return inflateMembers(path, [](const std::string&, size_t) {});
}

std::vector<GzipHeader> GzipMemberHeaders(const std::string& path) {
    std::vector<GzipHeader> headers;
    // The callback runs before each member is inflated, so headers come out in file order; the
    // decompressed text is thrown away.
    inflateMembers(path, [&](const std::string& in, size_t at) { headers.push_back(headerAt(in, at)); });
    return headers;
}

// Reads only the first member's header, without inflating or checking anything after it.
GzipHeader ReadGzipHeader(const std::string& path) { return headerAt(ReadFile(path), 0); }

std::vector<RawHeader> RawHeaders(const std::string& tar) {
    std::vector<RawHeader> headers;
    size_t pos = 0;
    // Stops once less than a whole 512-byte block remains.
    while (pos + 512 <= tar.size()) {
        const char* block = tar.data() + pos;
        // A header block whose first byte is zero is taken as the start of the end-of-archive
        // blocks.
        if (block[0] == '\0') break;  // end-of-archive blocks
        RawHeader h;
        // The name field is the first 100 bytes, NUL-terminated unless full; the type flag is at
        // offset 156 and the magic at 257.
        h.name.assign(block, strnlen(block, 100));
        h.typeflag = block[156];
        h.magic.assign(block + 257, strnlen(block + 257, 6));
        // The 12-byte size field at offset 124 is octal text, so "00000001000" reads as 512;
        // std::stoll throws if it holds no digits.
        int64_t size = std::stoll(std::string(block + 124, strnlen(block + 124, 12)), nullptr, 8);
        headers.push_back(std::move(h));
        // Skips the header and the data rounded up to whole blocks: a 1-byte entry advances 512 +
        // 512, an empty one 512. PAX extended headers carry data too, so they are skipped the same
        // way and listed as headers of their own.
        pos += 512 + static_cast<size_t>((size + 511) / 512 * 512);
    }
    return headers;
}

}  // namespace gvx::store::tar::testing
