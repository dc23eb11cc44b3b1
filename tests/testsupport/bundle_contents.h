#pragma once
// Reads a closed bundle back: entry names and contents in archive order, from a file or from the
// bundle's bytes (a bundle on an in-memory host).

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gvx::testsupport {

using BundleEntries = std::vector<std::pair<std::string, std::string>>;

namespace internal {
// Reads every entry of `a` once it is open (`opened` is the result of the open call); frees `a`.
inline BundleEntries readEntries(archive* a, int opened) {
    BundleEntries out;
    if (opened == ARCHIVE_OK) {
        archive_entry* e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            std::string data(static_cast<size_t>(archive_entry_size(e)), '\0');
            if (!data.empty()) archive_read_data(a, data.data(), data.size());
            out.emplace_back(archive_entry_pathname(e), std::move(data));
        }
    }
    archive_read_free(a);
    return out;
}

inline archive* newReader() {
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    return a;
}
}  // namespace internal

// Empty when the bundle cannot be opened.
inline BundleEntries ReadBundleEntries(const std::string& path) {
    archive* a = internal::newReader();
    return internal::readEntries(a, archive_read_open_filename(a, path.c_str(), 10240));
}

inline BundleEntries ReadBundleEntriesFromBytes(std::string_view bytes) {
    archive* a = internal::newReader();
    return internal::readEntries(a, archive_read_open_memory(a, bytes.data(), bytes.size()));
}

// Entry name -> content; a repeated name keeps its last content.
inline std::map<std::string, std::string> BundleEntryMap(const BundleEntries& entries) {
    std::map<std::string, std::string> out;
    for (const auto& [name, data] : entries) out[name] = data;
    return out;
}

}  // namespace gvx::testsupport
