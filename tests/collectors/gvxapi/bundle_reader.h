#pragma once
// Reads a closed bundle back: entry names and contents in archive order.

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gvx::collectors::gvxapi::testing {

inline std::vector<std::pair<std::string, std::string>> ReadBundle(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    if (archive_read_open_filename(a, path.c_str(), 10240) == ARCHIVE_OK) {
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

// Entry name -> content; a repeated name keeps its last content.
inline std::map<std::string, std::string> BundleMap(const std::string& path) {
    std::map<std::string, std::string> out;
    for (auto& [name, data] : ReadBundle(path)) out[name] = data;
    return out;
}

}  // namespace gvx::collectors::gvxapi::testing
