#pragma once
// Building tar entry headers for the bundle's two kinds of entries. Names and texts go in as the
// bytes they are (the archive is written with binary header texts), whatever the locale.

#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "world/file_system.h"

namespace gvx::store::tar::internal {

struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

// Seconds since the epoch, rounded half up to the whole second.
int64_t roundToSecond(world::TimePoint t);

// User and group names as the system resolves them, remembered per id (lookups read the
// account databases each time otherwise). Not synchronised: used under the bundle's lock.
class OwnerNames {
public:
    const std::string& User(uint32_t uid);
    const std::string& Group(uint32_t gid);

private:
    std::unordered_map<uint32_t, std::string> users_;
    std::unordered_map<uint32_t, std::string> groups_;
};

// A regular file of `size` bytes: mode 0644, owner 0/0 without names, modified at `now`.
EntryPtr headerForData(const std::string& name, int64_t size, world::TimePoint now);

// An entry described by a file's status, named `name`; a link's target is info.linkTarget.
// Sockets and unknown kinds are refused.
Result<EntryPtr> headerForFile(const world::FileInfo& info, const std::string& name, OwnerNames& owners);

}  // namespace gvx::store::tar::internal
