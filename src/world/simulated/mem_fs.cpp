/*
 * Keeps a whole file tree in memory as shared Node objects, under one mutex held in a State that
 * the MemMapFs and every open handle share. Methods that take a path clean and split it with
 * Parse, then walk folders with Parent or Lookup. Failures come back as system errors that carry
 * the operation name, the path and an errno such as ENOENT or EACCES. Permission checks stay off
 * until SetPermissionChecks turns them on, and even then only each node's owner bits are
 * consulted. Handles made by OpenFile keep their node alive and read or write its data under the
 * same lock, each with its own offset.
 */
#include "world/simulated/mem_fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "world/internal/fs_path.h"
#include "world/internal/host_checks.h"

namespace gvx::world {

namespace {

// Owner permission bits after shifting right by six. Allows combines them as masks, so kWrite |
// kSearch needs both bits set.
constexpr uint32_t kRead = 04;
constexpr uint32_t kWrite = 02;
constexpr uint32_t kSearch = 01;

TimePoint Now() { return std::chrono::system_clock::now(); }

struct Node {
    FileType type = FileType::Regular;
    // Only the low 12 bits, because NewNode and Chmod mask with 07777.
    uint32_t perm = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    TimePoint atime{};
    TimePoint mtime{};
    // Unique within one State, starting at 1 for the root.
    uint64_t ino = 0;
    std::string data;                                       // regular files
    std::map<std::string, std::shared_ptr<Node>> children;  // folders, in byte order

    bool IsDir() const { return type == FileType::Directory; }
};

using NodePtr = std::shared_ptr<Node>;

// Each State takes the next value, so FileInfo.dev tells two file systems apart even though their
// inode numbers both restart at 1.
std::atomic<uint64_t> nextDev{0x6d656d00};  // "mem\0": one device number per MemMapFs

// A path split into its elements, plus whether it was written with a trailing separator
// (which requires the entry to be a folder).
struct Parsed {
    std::vector<std::string> elems;
    bool trailingSlash = false;
};

// True for ".", ".." and any path ending in "/." or "/..". For example, "a/." and "a/.." match,
// but "a.." does not, because the character before its dots is not '/'.
bool EndsWithDot(const std::string& path) {
    if (path == "." || path == "..") return true;
    auto n = path.size();
    if (n >= 2 && path[n - 1] == '.' && path[n - 2] == '/') return true;
    return n >= 3 && path[n - 1] == '.' && path[n - 2] == '.' && path[n - 3] == '/';
}

// Callers must reject the empty path first, because path[0] is read unchecked. A relative path
// gets a leading '/' before internal::Clean, so the split loop can start at index 1. When the
// cleaned path is "/", the loop never runs and the empty element list names the root.
Parsed Parse(const std::string& path) {
    Parsed p;
    // A lone "/" does not count as a trailing separator, so "/" names the root, not a folder
    // requirement.
    p.trailingSlash = path.size() > 1 && path.back() == '/';
    std::string clean = internal::Clean(path[0] == '/' ? path : "/" + path);
    size_t i = 1;
    while (i < clean.size()) {
        size_t j = clean.find('/', i);
        if (j == std::string::npos) j = clean.size();
        p.elems.push_back(clean.substr(i, j - i));
        i = j + 1;
    }
    return p;
}

}  // namespace

// Held through shared_ptr by the MemMapFs and by every MemFile it opens, so handles keep working
// after the file system object is destroyed. mu guards root, nextIno, checkPerms and the contents
// of every node reachable from the tree.
struct MemMapFs::State {
    std::mutex mu;
    NodePtr root;
    uint64_t dev = nextDev.fetch_add(1);
    uint64_t nextIno = 1;
    bool checkPerms = false;

    // Type bits in perm are dropped and no umask applies. The inode counter is not atomic, so
    // callers must hold mu, except during construction.
    NodePtr NewNode(FileType type, uint32_t perm) {
        auto n = std::make_shared<Node>();
        n->type = type;
        n->perm = perm & 07777;
        n->atime = n->mtime = Now();
        n->ino = nextIno++;
        return n;
    }

    // Owner bits of `n` allow `want` (a combination of kRead, kWrite, kSearch).
    bool Allows(const Node& n, uint32_t want) const { return !checkPerms || ((n.perm >> 6) & want) == want; }

    // Folders report size 0 whatever they contain. The name is whatever the caller passes, usually
    // the last element of the path.
    FileInfo Info(const Node& n, std::string name) const {
        FileInfo info;
        info.name = std::move(name);
        info.size = n.IsDir() ? 0 : static_cast<int64_t>(n.data.size());
        info.type = n.type;
        info.perm = n.perm;
        info.modTime = n.mtime;
        info.uid = n.uid;
        info.gid = n.gid;
        info.dev = dev;
        info.ino = n.ino;
        return info;
    }

    // The folder that holds the last element of `p` (the root itself has none: callers treat
    // an empty element list first). Errors name `op` and the caller's `path`.
    Result<NodePtr> Parent(const Parsed& p, const char* op, const std::string& path) const {
        // Walks every element but the last, and each folder passed through needs search
        // permission. For example, for "/a/b/c" where "a" is a regular file, the walk fails with
        // ENOTDIR at "a", and a missing "a" gives ENOENT.
        NodePtr cur = root;
        for (size_t i = 0; i + 1 < p.elems.size(); ++i) {
            if (!Allows(*cur, kSearch)) return SystemError(op, path, EACCES);
            auto it = cur->children.find(p.elems[i]);
            if (it == cur->children.end()) return SystemError(op, path, ENOENT);
            if (!it->second->IsDir()) return SystemError(op, path, ENOTDIR);
            cur = it->second;
        }
        // The final parent also needs search permission, even when the walk never entered a child,
        // as for the root's entries.
        if (!Allows(*cur, kSearch)) return SystemError(op, path, EACCES);
        return cur;
    }

    // The entry `p` names.
    Result<NodePtr> Lookup(const Parsed& p, const char* op, const std::string& path) const {
        // The root has no parent, so an empty element list is answered directly without any
        // permission check.
        if (p.elems.empty()) return root;
        auto parent = Parent(p, op, path);
        if (!parent) return parent.error();
        auto it = (*parent)->children.find(p.elems.back());
        if (it == (*parent)->children.end()) return SystemError(op, path, ENOENT);
        // "file/" fails with ENOTDIR, while the same name without the separator succeeds.
        if (p.trailingSlash && !it->second->IsDir()) return SystemError(op, path, ENOTDIR);
        return it->second;
    }
};

namespace {

// An open entry. Every operation runs under the file system's lock; the offset is the
// handle's own.
class MemFile : public File {
public:
    // OpenFile sets readable and writable from the open access mode. With append set, every write
    // lands at the current end of the data.
    MemFile(std::shared_ptr<MemMapFs::State> state, NodePtr node, std::string name, bool readable, bool writable,
            bool append)
        : state_(std::move(state)),
          node_(std::move(node)),
          name_(std::move(name)),
          readable_(readable),
          writable_(writable),
          append_(append) {}

    using File::Write;

    std::string Name() const override { return name_; }

    Result<size_t> Read(char* buf, size_t n) override {
        std::lock_guard lock(state_->mu);
        if (closed_) return Closed("read");
        if (!readable_) return SystemError("read", name_, EBADF);
        if (node_->IsDir()) return SystemError("read", name_, EISDIR);
        const std::string& data = node_->data;
        // Reading at or past the end returns zero bytes, which means end of file. A short read
        // returns what is left: 10 bytes of data at offset 8 with n = 5 gives 2.
        if (offset_ >= static_cast<int64_t>(data.size())) return size_t{0};
        size_t count = std::min(n, data.size() - static_cast<size_t>(offset_));
        std::memcpy(buf, data.data() + offset_, count);
        offset_ += static_cast<int64_t>(count);
        return count;
    }

    Result<size_t> Write(const char* buf, size_t n) override {
        std::lock_guard lock(state_->mu);
        if (closed_) return Closed("write");
        if (!writable_) return SystemError("write", name_, EBADF);
        std::string& data = node_->data;
        // The offset jumps to the current end before each write, so data written through other
        // handles in between is not overwritten.
        if (append_) offset_ = static_cast<int64_t>(data.size());
        size_t at = static_cast<size_t>(offset_);
        // Writing past the end, which is possible after a Seek beyond it, zero-fills the gap. For
        // example, with 3 bytes of data, offset 5 and 2 bytes written, the data grows to 7 bytes
        // and bytes 3 and 4 are zero. The node is written even if it was removed or renamed
        // meanwhile, because the handle holds it by pointer.
        if (at + n > data.size()) data.resize(at + n, '\0');
        if (n > 0) std::memcpy(data.data() + at, buf, n);
        offset_ += static_cast<int64_t>(n);
        node_->mtime = Now();
        return n;
    }

    Result<int64_t> Seek(int64_t offset, int whence) override {
        std::lock_guard lock(state_->mu);
        if (closed_) return Closed("seek");
        int64_t base;
        switch (whence) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = offset_; break;
            // Folders seek as if they were empty.
            case SEEK_END: base = node_->IsDir() ? 0 : static_cast<int64_t>(node_->data.size()); break;
            default: return SystemError("seek", name_, EINVAL);
        }
        int64_t target = base + offset;
        // Only a negative target is rejected, so seeking beyond the end is allowed. For example,
        // with 4 bytes of data, Seek(-6, SEEK_END) gives -2 and EINVAL, and the offset stays
        // unchanged.
        if (target < 0) return SystemError("seek", name_, EINVAL);
        offset_ = target;
        return target;
    }

    Result<FileInfo> Stat() override {
        std::lock_guard lock(state_->mu);
        if (closed_) return Closed("stat");
        // Named after the last element of the path the handle was opened with, even if the entry
        // has since moved.
        return state_->Info(*node_, internal::OsBase(name_));
    }

    Result<std::vector<FileInfo>> Readdir() override {
        std::lock_guard lock(state_->mu);
        if (closed_) return Closed("readdirent");
        // Only folder handles can list. Each entry carries its own name, not a path.
        if (!node_->IsDir()) return SystemError("readdirent", name_, ENOTDIR);
        std::vector<FileInfo> out;
        out.reserve(node_->children.size());
        for (const auto& [name, child] : node_->children) out.push_back(state_->Info(*child, name));
        return out;
    }

    Status Sync() override {
        std::lock_guard lock(state_->mu);
        if (closed_) return Closed("sync");
        return Ok();
    }

    Status Close() override {
        std::lock_guard lock(state_->mu);
        // A second Close fails with EBADF, like every other call on a closed handle, and the node
        // itself is unaffected.
        if (closed_) return Closed("close");
        closed_ = true;
        return Ok();
    }

private:
    // Used by every operation after Close, with errno EBADF so callers can test for it.
    Error Closed(const char* op) const { return Error(fmt::format("{} {}: file already closed", op, name_), EBADF); }

    const std::shared_ptr<MemMapFs::State> state_;
    const NodePtr node_;
    const std::string name_;
    const bool readable_;
    const bool writable_;
    const bool append_;
    int64_t offset_ = 0;   // guarded by state_->mu
    bool closed_ = false;  // guarded by state_->mu
};

}  // namespace

// The root is a 0755 folder made at construction, taking inode 1, and permission checks start off.
MemMapFs::MemMapFs() : state_(std::make_shared<State>()) { state_->root = state_->NewNode(FileType::Directory, 0755); }

MemMapFs::~MemMapFs() = default;

// Affects only later checks, so handles already open keep the access they were granted.
void MemMapFs::SetPermissionChecks(bool on) {
    std::lock_guard lock(state_->mu);
    state_->checkPerms = on;
}

// The target's own bits are never checked. Only the folders on the way need search permission when
// checks are on.
Status MemMapFs::Chmod(const std::string& path, uint32_t mode) {
    if (path.empty()) return SystemError("chmod", path, ENOENT);
    std::lock_guard lock(state_->mu);
    auto node = state_->Lookup(Parse(path), "chmod", path);
    if (!node) return node.error();
    (*node)->perm = mode & 07777;
    return Ok();
}

Status MemMapFs::Chown(const std::string& path, int uid, int gid) {
    if (path.empty()) return SystemError("chown", path, ENOENT);
    std::lock_guard lock(state_->mu);
    auto node = state_->Lookup(Parse(path), "chown", path);
    if (!node) return node.error();
    // -1 leaves that id unchanged, as with chown(2).
    if (uid != -1) (*node)->uid = static_cast<uint32_t>(uid);
    if (gid != -1) (*node)->gid = static_cast<uint32_t>(gid);
    return Ok();
}

Status MemMapFs::Chtimes(const std::string& path, TimePoint atime, TimePoint mtime) {
    if (path.empty()) return SystemError("chtimes", path, ENOENT);
    std::lock_guard lock(state_->mu);
    auto node = state_->Lookup(Parse(path), "chtimes", path);
    if (!node) return node.error();
    (*node)->atime = atime;
    (*node)->mtime = mtime;
    return Ok();
}

// Creates a new file with mode 0666 and no umask, or truncates an existing regular file to empty.
// The handle is opened read-write either way.
Result<FilePtr> MemMapFs::Create(const std::string& path) { return OpenFile(path, O_RDWR | O_CREAT | O_TRUNC, 0666); }

Status MemMapFs::Mkdir(const std::string& path, uint32_t perm) {
    if (path.empty()) return SystemError("mkdir", path, ENOENT);
    std::lock_guard lock(state_->mu);
    Parsed p = Parse(path);
    // The root is reported as already existing.
    if (p.elems.empty()) return SystemError("mkdir", path, EEXIST);
    auto parent = state_->Parent(p, "mkdir", path);
    if (!parent) return parent.error();
    Node& dir = **parent;
    // Existence is checked before write permission, so an existing name reports EEXIST even inside
    // a folder that cannot be written.
    if (dir.children.count(p.elems.back()) != 0) return SystemError("mkdir", path, EEXIST);
    if (!state_->Allows(dir, kWrite | kSearch)) return SystemError("mkdir", path, EACCES);
    dir.children[p.elems.back()] = state_->NewNode(FileType::Directory, perm);
    // Adding an entry updates the parent's mtime, as on a real folder.
    dir.mtime = Now();
    return Ok();
}

Status MemMapFs::MkdirAll(const std::string& path, uint32_t perm) {
    if (path.empty()) return SystemError("mkdir", path, ENOENT);
    std::lock_guard lock(state_->mu);
    Parsed p = Parse(path);
    NodePtr cur = state_->root;
    std::string prefix;
    // Creates each missing folder from the root down, all with the same perm. Existing folders are
    // passed through, so a path that is already complete succeeds with no change. With checks on,
    // a perm without owner write and search stops the next level. For example, MkdirAll("/a/b",
    // 0444) creates /a, then fails with EACCES at "/a/b", and /a stays.
    for (const auto& elem : p.elems) {
        prefix += "/" + elem;
        auto it = cur->children.find(elem);
        if (it != cur->children.end()) {
            // Errors name the prefix reached so far, for example "/a/b" when b is a regular file
            // and the path is "/a/b/c".
            if (!it->second->IsDir()) return SystemError("mkdir", prefix, ENOTDIR);
            // Passing through an existing folder needs only search permission on its parent, while
            // creating one needs write and search.
            if (!state_->Allows(*cur, kSearch)) return SystemError("mkdir", prefix, EACCES);
            cur = it->second;
            continue;
        }
        if (!state_->Allows(*cur, kWrite | kSearch)) return SystemError("mkdir", prefix, EACCES);
        auto made = state_->NewNode(FileType::Directory, perm);
        cur->children[elem] = made;
        cur->mtime = Now();
        cur = made;
    }
    return Ok();
}

Result<FilePtr> MemMapFs::Open(const std::string& path) { return OpenFile(path, O_RDONLY, 0); }

Result<FilePtr> MemMapFs::OpenFile(const std::string& path, int flags, uint32_t perm) {
    if (path.empty()) return SystemError("open", path, ENOENT);
    // Flags follow open(2). The access mode comes from O_ACCMODE, and O_CREAT, O_EXCL, O_TRUNC,
    // O_APPEND and O_DIRECTORY are honoured.
    const int access = flags & O_ACCMODE;
    const bool readable = access == O_RDONLY || access == O_RDWR;
    const bool writable = access == O_WRONLY || access == O_RDWR;
    std::lock_guard lock(state_->mu);
    Parsed p = Parse(path);
    NodePtr node;
    if (p.elems.empty()) {
        // The root needs no parent walk. Only a read-only open without O_CREAT gets past the
        // folder test below.
        node = state_->root;
    } else {
        auto parent = state_->Parent(p, "open", path);
        if (!parent) return parent.error();
        Node& dir = **parent;
        auto it = dir.children.find(p.elems.back());
        if (it != dir.children.end()) {
            node = it->second;
        } else {
            if ((flags & O_CREAT) == 0) return SystemError("open", path, ENOENT);
            // A missing name written with a trailing separator cannot be created as a regular
            // file.
            if (p.trailingSlash) return SystemError("open", path, EISDIR);
            if (!state_->Allows(dir, kWrite | kSearch)) return SystemError("open", path, EACCES);
            node = state_->NewNode(FileType::Regular, perm);
            dir.children[p.elems.back()] = node;
            dir.mtime = Now();
            // The new file's permission does not restrict the open that made it.
            return FilePtr(std::make_shared<MemFile>(state_, node, path, readable, writable, (flags & O_APPEND) != 0));
        }
    }
    // Reached only when the name already exists, so O_CREAT | O_EXCL always fails here.
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return SystemError("open", path, EEXIST);
    if (node->IsDir()) {
        // A folder opens only for reading and without O_CREAT, which is how handles for Readdir
        // are made.
        if (writable || (flags & O_CREAT) != 0) return SystemError("open", path, EISDIR);
    } else {
        // Type errors take precedence over EACCES, because they are tested before permissions.
        if (p.trailingSlash || (flags & O_DIRECTORY) != 0) return SystemError("open", path, ENOTDIR);
    }
    // With checks on, each requested direction needs its own owner bit. For example, O_RDWR on a
    // 0400 file fails with EACCES, while O_RDONLY on the same file succeeds.
    if ((readable && !state_->Allows(*node, kRead)) || (writable && !state_->Allows(*node, kWrite))) {
        return SystemError("open", path, EACCES);
    }
    // Truncation needs a writable handle, so O_TRUNC with O_RDONLY leaves the data in place.
    if ((flags & O_TRUNC) != 0 && writable && !node->IsDir()) {
        node->data.clear();
        node->mtime = Now();
    }
    return FilePtr(std::make_shared<MemFile>(state_, node, path, readable, writable, (flags & O_APPEND) != 0));
}

Status MemMapFs::Remove(const std::string& path) {
    if (path.empty()) return SystemError("remove", path, ENOENT);
    std::lock_guard lock(state_->mu);
    Parsed p = Parse(path);
    // The root cannot be removed.
    if (p.elems.empty()) return SystemError("remove", path, EBUSY);
    auto parent = state_->Parent(p, "remove", path);
    if (!parent) return parent.error();
    Node& dir = **parent;
    auto it = dir.children.find(p.elems.back());
    if (it == dir.children.end()) return SystemError("remove", path, ENOENT);
    if (p.trailingSlash && !it->second->IsDir()) return SystemError("remove", path, ENOTDIR);
    // Permission comes from the parent folder, not from the entry itself. A missing entry reports
    // ENOENT before any permission check.
    if (!state_->Allows(dir, kWrite | kSearch)) return SystemError("remove", path, EACCES);
    // Only empty folders can be removed here, while RemoveAll removes whole subtrees.
    if (it->second->IsDir() && !it->second->children.empty()) return SystemError("remove", path, ENOTEMPTY);
    dir.children.erase(it);
    dir.mtime = Now();
    return Ok();
}

namespace {

// With permission checks on, a folder can only be emptied when it can be listed, searched
// and written; reports the first folder below (and including) `node` that cannot.
Status CheckRemovable(const MemMapFs::State& state, const Node& node, const std::string& path) {
    // Files and empty folders need no permission of their own, because nothing inside them is
    // unlinked. A folder with entries needs read, write and search. Error paths grow by one
    // element per level, for example "x/sub" for a locked "sub" inside "x".
    if (!node.IsDir() || node.children.empty()) return Ok();
    if (!state.Allows(node, kRead | kWrite | kSearch)) return SystemError("unlinkat", path, EACCES);
    for (const auto& [name, child] : node.children) {
        Status s = CheckRemovable(state, *child, path + "/" + name);
        if (!s) return s;
    }
    return Ok();
}

}  // namespace

Status MemMapFs::RemoveAll(const std::string& path) {
    // Unlike Remove, an empty path is not an error.
    if (path.empty()) return Ok();
    // Paths ending in a dot element are refused before the tree is touched.
    if (EndsWithDot(path)) return SystemError("RemoveAll", path, EINVAL);
    std::lock_guard lock(state_->mu);
    Parsed p = Parse(path);
    if (p.elems.empty()) return SystemError("unlinkat", path, EBUSY);
    auto parent = state_->Parent(p, "unlinkat", path);
    if (!parent) {
        // A missing ancestor counts as already removed, just as a missing entry does below.
        if (parent.error().IsNotExist()) return Ok();
        return parent.error();
    }
    Node& dir = **parent;
    auto it = dir.children.find(p.elems.back());
    if (it == dir.children.end()) return Ok();
    if (!state_->Allows(dir, kWrite | kSearch)) return SystemError("unlinkat", path, EACCES);
    // The whole subtree is checked before anything is erased, so a failure leaves the tree exactly
    // as it was.
    Status removable = CheckRemovable(*state_, *it->second, path);
    if (!removable) return removable;
    // Erasing the entry drops the whole subtree at once, but open handles inside it keep their own
    // nodes alive.
    dir.children.erase(it);
    dir.mtime = Now();
    return Ok();
}

Status MemMapFs::Rename(const std::string& oldPath, const std::string& newPath) {
    // Errors name both paths, separated by a blank.
    const std::string what = oldPath + " " + newPath;
    if (oldPath.empty() || newPath.empty()) return SystemError("rename", what, ENOENT);
    std::lock_guard lock(state_->mu);
    Parsed from = Parse(oldPath);
    Parsed to = Parse(newPath);
    // Neither side may be the root.
    if (from.elems.empty() || to.elems.empty()) return SystemError("rename", what, EBUSY);
    auto fromParent = state_->Parent(from, "rename", what);
    if (!fromParent) return fromParent.error();
    auto it = (*fromParent)->children.find(from.elems.back());
    if (it == (*fromParent)->children.end()) return SystemError("rename", what, ENOENT);
    NodePtr node = it->second;
    if (from.trailingSlash && !node->IsDir()) return SystemError("rename", what, ENOTDIR);
    auto toParent = state_->Parent(to, "rename", what);
    if (!toParent) return toParent.error();
    if (!state_->Allows(**fromParent, kWrite | kSearch) || !state_->Allows(**toParent, kWrite | kSearch)) {
        return SystemError("rename", what, EACCES);
    }
    // Renaming an entry onto itself succeeds with no change, after the same lookups and permission
    // checks.
    if (from.elems == to.elems) return Ok();
    // A folder cannot move below itself.
    if (node->IsDir() && to.elems.size() > from.elems.size() &&
        std::equal(from.elems.begin(), from.elems.end(), to.elems.begin())) {
        // For example, moving "/a" to "/a/b" fails with EINVAL, because "a" is a prefix of the
        // target's elements.
        return SystemError("rename", what, EINVAL);
    }
    auto& targets = (*toParent)->children;
    auto existing = targets.find(to.elems.back());
    // An existing target is replaced only by the same kind of entry, and a folder only when it is
    // empty. The replaced node is dropped, but handles open on it keep it alive.
    if (existing != targets.end()) {
        const Node& target = *existing->second;
        if (node->IsDir() && !target.IsDir()) return SystemError("rename", what, ENOTDIR);
        if (!node->IsDir() && target.IsDir()) return SystemError("rename", what, EISDIR);
        if (target.IsDir() && !target.children.empty()) return SystemError("rename", what, ENOTEMPTY);
    } else if (to.trailingSlash && !node->IsDir()) {
        return SystemError("rename", what, ENOTDIR);
    }
    (*fromParent)->children.erase(it);
    // The old name is erased before the new one is set, which also works when both live in the
    // same folder.
    targets[to.elems.back()] = node;
    (*fromParent)->mtime = (*toParent)->mtime = Now();
    return Ok();
}

Result<FileInfo> MemMapFs::Stat(const std::string& path) {
    if (path.empty()) return SystemError("stat", path, ENOENT);
    std::lock_guard lock(state_->mu);
    auto node = state_->Lookup(Parse(path), "stat", path);
    if (!node) return node.error();
    // The name reported is the last element of the given path.
    return state_->Info(**node, internal::OsBase(path));
}

Result<FileInfo> MemMapFs::LstatIfPossible(const std::string& path) {
    if (path.empty()) return SystemError("lstat", path, ENOENT);
    std::lock_guard lock(state_->mu);
    auto node = state_->Lookup(Parse(path), "lstat", path);
    if (!node) return node.error();
    // The tree holds no symbolic links, so this is Stat's lookup under a different operation name.
    return state_->Info(**node, internal::OsBase(path));
}

Result<std::string> MemMapFs::Readlink(const std::string& path) {
    auto info = Stat(path);
    // A missing path fails with Stat's errno under "readlink", and any existing entry fails with
    // EINVAL.
    if (!info) return SystemError("readlink", path, info.error().errnum());
    return SystemError("readlink", path, EINVAL);
}

Result<std::string> MemMapFs::RealPath(const std::string& path) {
    if (path.empty()) return SystemError("realpath", path, ENOENT);
    std::lock_guard lock(state_->mu);
    Parsed p = Parse(path);
    auto node = state_->Lookup(p, "realpath", path);
    if (!node) return node.error();
    std::string out;
    // Rebuilt from the parsed elements, so a relative "x/y" comes back as "/x/y". The entry must
    // exist, and the root yields "/".
    for (const auto& e : p.elems) out += "/" + e;
    return out.empty() ? std::string("/") : out;
}

Result<FilePtr> MemMapFs::OpenRegular(const std::string& path, const FileInfo& seen) {
    // The caller's earlier FileInfo must describe a regular file.
    if (!seen.IsRegular()) return internal::NotRegularError(path, "not a regular file");
    {
        // Looked at before opening, as the real host's open would not touch a FIFO or device.
        auto now = Stat(path);
        // Stat failures keep their errno but are reported under "open".
        if (!now) return SystemError("open", path, now.error().errnum());
        if (!now->IsRegular()) return internal::NotRegularError(path, "not a regular file");
    }
    // Opened read-only.
    auto file = Open(path);
    if (!file) return file.error();
    // internal::CheckOpened receives the open handle, the path and the earlier FileInfo, and its
    // error is returned instead of the handle.
    if (Status checked = internal::CheckOpened(**file, path, seen); !checked) return checked.error();
    return file;
}

Status MemMapFs::Mknod(const std::string& path, FileType type, uint32_t perm) {
    if (path.empty()) return SystemError("mknod", path, ENOENT);
    // Those three kinds fail with EINVAL, and the remaining types are stored as given.
    if (type == FileType::Regular || type == FileType::Directory || type == FileType::Symlink) {
        return SystemError("mknod", path, EINVAL);
    }
    std::lock_guard lock(state_->mu);
    Parsed p = Parse(path);
    // The root already exists.
    if (p.elems.empty()) return SystemError("mknod", path, EEXIST);
    auto parent = state_->Parent(p, "mknod", path);
    if (!parent) return parent.error();
    Node& dir = **parent;
    // An existing name fails with EEXIST, whatever its type.
    if (dir.children.count(p.elems.back()) != 0) return SystemError("mknod", path, EEXIST);
    dir.children[p.elems.back()] = state_->NewNode(type, perm);
    dir.mtime = Now();
    return Ok();
}

}  // namespace gvx::world
