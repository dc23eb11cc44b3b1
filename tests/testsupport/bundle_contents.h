#pragma once
// Reads a closed bundle back: entry names and contents in archive order, from a file or from the
// bundle's bytes (a bundle on an in-memory host).
//
// Any archive error fails the calling test: a bundle that cannot be opened, a damaged header, a
// short entry or a stream that ends before the archive's end marker. Checks of the form "no entry
// holds X" would otherwise pass on a truncated bundle.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gvx::testsupport {

using BundleEntries = std::vector<std::pair<std::string, std::string>>;

// One entry with the header fields tests look at.
struct BundleEntryInfo {
    std::string name;
    std::string data;
    int64_t size = 0;
    int64_t mtime = 0;
    unsigned int type = 0;  // AE_IFREG, AE_IFDIR, AE_IFLNK, ...
    unsigned int perm = 0;
    std::string linkTarget;
};

namespace internal {
inline std::string archiveError(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "(no message)";
}

// Reads every entry of `a` once it is open (`opened` is the result of the open call); frees `a`.
// `what` names the bundle in failure messages.
inline std::vector<BundleEntryInfo> readEntries(archive* a, int opened, const std::string& what) {
    std::vector<BundleEntryInfo> out;
    if (opened != ARCHIVE_OK) {
        ADD_FAILURE() << "cannot open bundle " << what << ": " << archiveError(a);
        archive_read_free(a);
        return out;
    }
    for (;;) {
        archive_entry* e = nullptr;
        int rc = archive_read_next_header(a, &e);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) {
            ADD_FAILURE() << "bundle " << what << ": bad header after " << out.size()
                          << " entries: " << archiveError(a);
            break;
        }
        std::string name = archive_entry_pathname(e) != nullptr ? archive_entry_pathname(e) : "";
        std::string data;
        char buf[65536];
        la_ssize_t n = 0;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
        if (n < 0) {
            ADD_FAILURE() << "bundle " << what << ": cannot read entry " << name << ": " << archiveError(a);
            BundleEntryInfo partial;
            partial.name = std::move(name);
            partial.data = std::move(data);
            out.push_back(std::move(partial));
            break;
        }
        if (archive_entry_size_is_set(e) && static_cast<la_int64_t>(data.size()) != archive_entry_size(e)) {
            ADD_FAILURE() << "bundle " << what << ": entry " << name << " holds " << data.size()
                          << " bytes, its header says " << archive_entry_size(e);
        }
        BundleEntryInfo info;
        info.name = std::move(name);
        info.data = std::move(data);
        info.size = archive_entry_size(e);
        info.mtime = archive_entry_mtime(e);
        info.type = archive_entry_filetype(e);
        info.perm = archive_entry_perm(e);
        if (const char* target = archive_entry_symlink(e)) info.linkTarget = target;
        out.push_back(std::move(info));
    }
    archive_read_free(a);
    return out;
}

inline archive* newReader() {
    archive* a = archive_read_new();
    // Bundles are gzip-compressed tar files and nothing else: an empty or foreign file fails.
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    return a;
}
}  // namespace internal

inline std::vector<BundleEntryInfo> ReadBundle(const std::string& path) {
    archive* a = internal::newReader();
    return internal::readEntries(a, archive_read_open_filename(a, path.c_str(), 10240), path);
}

inline std::vector<BundleEntryInfo> ReadBundleFromBytes(std::string_view bytes) {
    archive* a = internal::newReader();
    return internal::readEntries(a, archive_read_open_memory(a, bytes.data(), bytes.size()),
                                 "(" + std::to_string(bytes.size()) + " bytes in memory)");
}

namespace internal {
inline BundleEntries namesAndData(std::vector<BundleEntryInfo> entries) {
    BundleEntries out;
    for (auto& e : entries) out.emplace_back(std::move(e.name), std::move(e.data));
    return out;
}
}  // namespace internal

// Names and contents only.
inline BundleEntries ReadBundleEntries(const std::string& path) { return internal::namesAndData(ReadBundle(path)); }
inline BundleEntries ReadBundleEntriesFromBytes(std::string_view bytes) {
    return internal::namesAndData(ReadBundleFromBytes(bytes));
}

// Entry name -> content; a repeated name keeps its last content.
inline std::map<std::string, std::string> BundleEntryMap(const BundleEntries& entries) {
    std::map<std::string, std::string> out;
    for (const auto& [name, data] : entries) out[name] = data;
    return out;
}

}  // namespace gvx::testsupport
