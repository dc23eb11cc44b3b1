#include "world/fs_util.h"

#include <fcntl.h>

#include <algorithm>

#include "world/internal/fs_path.h"

namespace gvx::world {

namespace {

constexpr int kErrBadPattern = -1001;  // not an errno: marks ErrBadPattern
constexpr int kErrSkipDir = -1002;     // not an errno: marks SkipDir
constexpr char32_t kRuneError = 0xFFFD;

// Go's utf8.DecodeRuneInString: the first character and its length in bytes; an invalid
// encoding gives (kRuneError, 1), an empty text (kRuneError, 0).
std::pair<char32_t, size_t> DecodeRune(std::string_view s) {
    if (s.empty()) return {kRuneError, 0};
    auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1};
    size_t len;
    char32_t r;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, r = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, r = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, r = b0 & 0x07, min = 0x10000;
    } else {
        return {kRuneError, 1};
    }
    if (s.size() < len) return {kRuneError, 1};
    for (size_t i = 1; i < len; ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return {kRuneError, 1};
        r = (r << 6) | (b & 0x3F);
    }
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kRuneError, 1};
    return {r, len};
}

// Splits off the leading stars and the chunk up to the next star outside a class.
struct Chunk {
    bool star;
    std::string_view chunk;
    std::string_view rest;
};

Chunk ScanChunk(std::string_view pattern) {
    bool star = false;
    while (!pattern.empty() && pattern[0] == '*') {
        pattern.remove_prefix(1);
        star = true;
    }
    bool inRange = false;
    size_t i = 0;
    for (; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\') {
            if (i + 1 < pattern.size()) ++i;  // a trailing "\" is reported by MatchChunk
        } else if (c == '[') {
            inRange = true;
        } else if (c == ']') {
            inRange = false;
        } else if (c == '*' && !inRange) {
            break;
        }
    }
    return {star, pattern.substr(0, i), pattern.substr(i)};
}

// One character of a class, with its escape; advances `chunk`.
Result<char32_t> GetEsc(std::string_view& chunk) {
    if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return ErrBadPattern();
    if (chunk[0] == '\\') {
        chunk.remove_prefix(1);
        if (chunk.empty()) return ErrBadPattern();
    }
    auto [r, n] = DecodeRune(chunk);
    if (r == kRuneError && n == 1) return ErrBadPattern();
    chunk.remove_prefix(n);
    if (chunk.empty()) return ErrBadPattern();
    return r;
}

struct ChunkMatch {
    bool ok = false;
    std::string_view rest;
};

// Matches `chunk` at the start of `s`; on success gives the rest of `s`. Goes on checking the
// chunk's syntax after a failed match, so malformed chunks are always reported.
Result<ChunkMatch> MatchChunk(std::string_view chunk, std::string_view s) {
    bool failed = false;
    while (!chunk.empty()) {
        if (!failed && s.empty()) failed = true;
        switch (chunk[0]) {
            case '[': {
                char32_t r = 0;
                if (!failed) {
                    auto [rr, n] = DecodeRune(s);
                    r = rr;
                    s.remove_prefix(n);
                }
                chunk.remove_prefix(1);
                bool negated = false;
                if (!chunk.empty() && chunk[0] == '^') {
                    negated = true;
                    chunk.remove_prefix(1);
                }
                bool match = false;
                int nrange = 0;
                for (;;) {
                    if (!chunk.empty() && chunk[0] == ']' && nrange > 0) {
                        chunk.remove_prefix(1);
                        break;
                    }
                    auto lo = GetEsc(chunk);
                    if (!lo) return lo.error();
                    char32_t hi = *lo;
                    if (chunk[0] == '-') {
                        chunk.remove_prefix(1);
                        auto h = GetEsc(chunk);
                        if (!h) return h.error();
                        hi = *h;
                    }
                    if (*lo <= r && r <= hi) match = true;
                    ++nrange;
                }
                if (match == negated) failed = true;
                break;
            }
            case '?':
                if (!failed) {
                    if (s[0] == '/') failed = true;
                    s.remove_prefix(DecodeRune(s).second);
                }
                chunk.remove_prefix(1);
                break;
            case '\\':
                chunk.remove_prefix(1);
                if (chunk.empty()) return ErrBadPattern();
                [[fallthrough]];
            default:
                if (!failed) {
                    if (chunk[0] != s[0]) failed = true;
                    s.remove_prefix(1);
                }
                chunk.remove_prefix(1);
                break;
        }
    }
    if (failed) return ChunkMatch{};
    return ChunkMatch{true, s};
}

bool HasMeta(std::string_view path) { return path.find_first_of("*?[\\") != std::string_view::npos; }

// Appends to `matches` the entries of `dir` whose names match `pattern`.
Status GlobIn(FileSystem& fs, const std::string& dir, std::string_view pattern, std::vector<std::string>& matches) {
    auto info = fs.Stat(dir);
    if (!info || !info->IsDir()) return Ok();  // I/O errors are passed over
    auto names = ReadDirNames(fs, dir);
    if (!names) return Ok();
    for (const auto& name : *names) {
        auto matched = Match(pattern, name);
        if (!matched) return matched.error();
        if (*matched) matches.push_back(internal::Join(dir, name));
    }
    return Ok();
}

Status GlobInto(FileSystem& fs, const std::string& pattern, std::vector<std::string>& matches) {
    if (!HasMeta(pattern)) {
        if (LstatIfPossible(fs, pattern)) matches.push_back(pattern);
        return Ok();
    }
    auto slash = pattern.rfind('/');
    std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (dir.empty()) {
        dir.assign(1, '.');  // not operator=(const char*): g++ 12 warns falsely there
    } else if (dir != "/") {
        dir.pop_back();  // the trailing separator
    }
    if (!HasMeta(dir)) return GlobIn(fs, dir, file, matches);
    if (dir == pattern) return ErrBadPattern();  // no progress: would recurse for ever
    std::vector<std::string> dirs;
    Status s = GlobInto(fs, dir, dirs);
    if (!s) return s;
    for (const auto& d : dirs) {
        s = GlobIn(fs, d, file, matches);
        if (!s) return s;
    }
    return Ok();
}

// The walk below the entry `path` whose status `info` is known (afero's walk).
Status WalkFrom(FileSystem& fs, const std::string& path, const FileInfo& info, const WalkFunc& fn) {
    Status s = fn(path, &info, nullptr);
    if (!s) {
        if (info.IsDir() && IsSkipDir(s.error())) return Ok();
        return s;
    }
    if (!info.IsDir()) return Ok();
    auto names = ReadDirNames(fs, path);
    if (!names) return fn(path, &info, &names.error());
    for (const auto& name : *names) {
        std::string child = internal::Join(path, name);
        auto childInfo = LstatIfPossible(fs, child);
        if (!childInfo) {
            Status r = fn(child, nullptr, &childInfo.error());
            if (!r && !IsSkipDir(r.error())) return r;
            continue;
        }
        Status r = WalkFrom(fs, child, *childInfo, fn);
        // SkipDir from a folder was handled below; from another entry it skips the rest of
        // this folder, which our caller sees as this folder's SkipDir.
        if (!r) {
            if (!childInfo->IsDir() || !IsSkipDir(r.error())) return r;
        }
    }
    return Ok();
}

}  // namespace

Error ErrBadPattern() { return Error("syntax error in pattern", kErrBadPattern); }

bool IsBadPattern(const Error& err) { return err.errnum() == kErrBadPattern; }

const Error& SkipDir() {
    static const Error skip("skip this directory", kErrSkipDir);
    return skip;
}

bool IsSkipDir(const Error& err) { return err.errnum() == kErrSkipDir; }

Result<bool> Match(std::string_view pattern, std::string_view name) {
    while (!pattern.empty()) {
        Chunk c = ScanChunk(pattern);
        pattern = c.rest;
        if (c.star && c.chunk.empty()) {
            // A trailing star matches the rest of the name unless it holds a separator.
            return name.find('/') == std::string_view::npos;
        }
        auto m = MatchChunk(c.chunk, name);
        // The last chunk must use up the name; otherwise a star may still find a match.
        if (m && m->ok && (m->rest.empty() || !pattern.empty())) {
            name = m->rest;
            continue;
        }
        if (!m) return m.error();
        bool advanced = false;
        if (c.star) {
            // Try matching after skipping i+1 bytes; a star does not skip a separator.
            for (size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
                auto t = MatchChunk(c.chunk, name.substr(i + 1));
                if (t && t->ok) {
                    if (pattern.empty() && !t->rest.empty()) continue;
                    name = t->rest;
                    advanced = true;
                    break;
                }
                if (!t) return t.error();
            }
        }
        if (advanced) continue;
        // No match: the rest of the pattern must still be well formed.
        while (!pattern.empty()) {
            Chunk rest = ScanChunk(pattern);
            pattern = rest.rest;
            auto t = MatchChunk(rest.chunk, "");
            if (!t) return t.error();
        }
        return false;
    }
    return name.empty();
}

Result<std::vector<std::string>> Glob(FileSystem& fs, const std::string& pattern) {
    auto wellFormed = Match(pattern, "");
    if (!wellFormed) return wellFormed.error();
    std::vector<std::string> matches;
    Status s = GlobInto(fs, pattern, matches);
    if (!s) return s.error();
    return matches;
}

Result<FileInfo> LstatIfPossible(FileSystem& fs, const std::string& path) {
    if (auto* l = dynamic_cast<Lstater*>(&fs)) return l->LstatIfPossible(path);
    return fs.Stat(path);
}

Status Walk(FileSystem& fs, const std::string& root, const WalkFunc& fn) {
    auto info = LstatIfPossible(fs, root);
    Status s = info ? WalkFrom(fs, root, *info, fn) : fn(root, nullptr, &info.error());
    if (!s && IsSkipDir(s.error())) return Ok();
    return s;
}

Result<std::vector<std::string>> ReadDirNames(FileSystem& fs, const std::string& path) {
    auto entries = ReadDir(fs, path);
    if (!entries) return entries.error();
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (auto& e : *entries) names.push_back(std::move(e.name));
    return names;
}

Result<std::vector<FileInfo>> ReadDir(FileSystem& fs, const std::string& path) {
    auto dir = fs.Open(path);
    if (!dir) return dir.error();
    auto entries = (*dir)->Readdir();
    (void)(*dir)->Close();
    if (!entries) return entries.error();
    std::sort(entries->begin(), entries->end(), [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
    return entries;
}

Result<std::string> ReadAll(File& file) {
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        auto n = file.Read(buf, sizeof buf);
        if (!n) return n.error();
        if (*n == 0) return out;
        out.append(buf, *n);
    }
}

Result<std::string> ReadFile(FileSystem& fs, const std::string& path) {
    auto file = fs.Open(path);
    if (!file) return file.error();
    auto data = ReadAll(**file);
    (void)(*file)->Close();
    return data;
}

Status WriteFile(FileSystem& fs, const std::string& path, std::string_view data, uint32_t perm) {
    auto file = fs.OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, perm);
    if (!file) return file.error();
    auto written = (*file)->Write(data);
    Status closed = (*file)->Close();
    if (!written) return written.error();
    return closed;
}

}  // namespace gvx::world
