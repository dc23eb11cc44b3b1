/*
 * Builds libarchive entry headers for the bundle's tar. headerForData gives in-memory data a fixed
 * regular-file header, while headerForFile maps a file's status onto one and refuses sockets and
 * unknown kinds before allocating an entry. Both round the modification time with roundToSecond.
 * headerForFile takes owner names from an OwnerNames, which keeps each id's answer, empty ones
 * included.
 */
#include "store/tar/internal/entry_header.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace gvx::store::tar::internal {

namespace {

constexpr uint32_t kPermissionBits = 07777;  // rwx for all three plus set-user-id, set-group-id, sticky

// sysconf returns -1 when there is no fixed limit, so the lookups then start at 16384 bytes and
// grow on demand.
size_t lookupBufferSize(int which) {
    long size = sysconf(which);
    return size > 0 ? static_cast<size_t>(size) : 16384;
}

std::string resolveUser(uint32_t uid) {
    std::vector<char> buf(lookupBufferSize(_SC_GETPW_R_SIZE_MAX));
    for (;;) {
        passwd pwd{};
        passwd* found = nullptr;
        int rc = getpwuid_r(uid, &pwd, buf.data(), buf.size(), &found);
        // ERANGE means the record did not fit, so the buffer doubles, from 16384 to 32768 and so
        // on; once it reaches 1 MiB, ERANGE becomes a failure.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // A missing account and any other error both give an empty name, which headerForFile then
        // leaves out of the header.
        return (rc == 0 && found != nullptr) ? std::string(found->pw_name) : std::string();
    }
}

std::string resolveGroup(uint32_t gid) {
    std::vector<char> buf(lookupBufferSize(_SC_GETGR_R_SIZE_MAX));
    for (;;) {
        group grp{};
        group* found = nullptr;
        int rc = getgrgid_r(gid, &grp, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        return (rc == 0 && found != nullptr) ? std::string(found->gr_name) : std::string();
    }
}

}  // namespace

// Adds half a second and then floors. 1.6 s becomes 2.1e9 ns, giving 2. -1.7 s becomes -1.2e9 ns,
// which division truncates to -1 and the next line corrects to -2.
int64_t roundToSecond(world::TimePoint t) {
    using namespace std::chrono;
    auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count() + 500'000'000;
    int64_t secs = ns / 1'000'000'000;
    if (ns % 1'000'000'000 < 0) --secs;  // floor for times before the epoch
    return secs;
}

const std::string& OwnerNames::User(uint32_t uid) {
    auto it = users_.find(uid);
    // Failed lookups are stored too, so an unknown id is looked up only once. The returned
    // reference stays valid because inserting never moves unordered_map elements.
    if (it == users_.end()) it = users_.emplace(uid, resolveUser(uid)).first;
    return it->second;
}

const std::string& OwnerNames::Group(uint32_t gid) {
    auto it = groups_.find(gid);
    if (it == groups_.end()) it = groups_.emplace(gid, resolveGroup(gid)).first;
    return it->second;
}

EntryPtr headerForData(const std::string& name, int64_t size, world::TimePoint now) {
    EntryPtr entry(archive_entry_new());
    archive_entry_copy_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), static_cast<time_t>(roundToSecond(now)), 0);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    return entry;
}

Result<EntryPtr> headerForFile(const world::FileInfo& info, const std::string& name, OwnerNames& owners) {
    unsigned int type = 0;
    switch (info.type) {
        case world::FileType::Regular: type = AE_IFREG; break;
        case world::FileType::Directory: type = AE_IFDIR; break;
        case world::FileType::Symlink: type = AE_IFLNK; break;
        case world::FileType::BlockDevice: type = AE_IFBLK; break;
        case world::FileType::CharDevice: type = AE_IFCHR; break;
        case world::FileType::NamedPipe: type = AE_IFIFO; break;
        case world::FileType::Socket: return Error("archive/tar: sockets not supported");
        case world::FileType::Unknown: return Error("archive/tar: unknown file mode");
    }
    EntryPtr entry(archive_entry_new());
    archive_entry_copy_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), type);
    // Only the 07777 bits of info.perm are kept; the entry's type comes from the switch above.
    archive_entry_set_perm(entry.get(), info.perm & kPermissionBits);
    // Only regular files carry a size, with a negative one clamped to 0; every other kind gets 0.
    archive_entry_set_size(entry.get(), info.IsRegular() ? std::max<int64_t>(info.size, 0) : 0);
    archive_entry_set_mtime(entry.get(), static_cast<time_t>(roundToSecond(info.modTime)), 0);
    archive_entry_set_uid(entry.get(), info.uid);
    archive_entry_set_gid(entry.get(), info.gid);
    const std::string& user = owners.User(info.uid);
    if (!user.empty()) archive_entry_copy_uname(entry.get(), user.c_str());
    const std::string& group = owners.Group(info.gid);
    if (!group.empty()) archive_entry_copy_gname(entry.get(), group.c_str());
    if (info.IsSymlink()) archive_entry_copy_symlink(entry.get(), info.linkTarget.c_str());
    return entry;
}

}  // namespace gvx::store::tar::internal
