#pragma once
// Operations over any FileSystem (the real host, the in-memory one, a World or a Config):
// glob, walk, folder listings and whole-file reads and writes. They behave like Go's
// filepath.Glob/Match and afero.Walk/ReadDir/ReadFile/WriteFile.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "world/file_system.h"

namespace gvx::world {

// The error of a malformed pattern: "syntax error in pattern".
Error ErrBadPattern();
bool IsBadPattern(const Error& err);

// Whether `name` matches the shell pattern as a whole (Go's filepath.Match):
//   *       any sequence of characters other than "/"
//   ?       any one character other than "/"
//   [...]   one character of the class: characters and ranges lo-hi; "[^...]" negates
//   \c      the character c itself
// A malformed pattern gives ErrBadPattern (which may only show once the name is read far
// enough, as in Go).
Result<bool> Match(std::string_view pattern, std::string_view name);

// The names of all entries matching `pattern` (Go's filepath.Glob): the pattern's folder part
// may hold patterns as well; matches come folder by folder, each folder's names in ascending
// byte order. A pattern without special characters gives itself when the entry exists
// (examined with LstatIfPossible when `fs` offers it, else Stat). Unreadable folders are
// passed over; the only error is ErrBadPattern.
Result<std::vector<std::string>> Glob(FileSystem& fs, const std::string& pattern);

// The status of the entry itself (LstatIfPossible) when `fs` is a Lstater, else Stat (links
// followed).
Result<FileInfo> LstatIfPossible(FileSystem& fs, const std::string& path);

// The value a walk callback returns to skip a folder: returned for a folder, the walk does not
// descend into it; returned for any other entry, the walk skips the rest of that entry's
// folder. Compare with IsSkipDir.
const Error& SkipDir();
bool IsSkipDir(const Error& err);

// Called for every entry of a walk with the entry's path (the root as given, below it the
// folder's path joined with the name and cleaned), its status (null when it could not be had)
// and the error met on it (null when none). See Walk for when `err` is set.
using WalkFunc = std::function<Status(const std::string& path, const FileInfo* info, const Error* err)>;

// Walks the tree at `root`, calling `fn` for every entry, the root first, depth first, the
// names of each folder in ascending byte order (afero.Walk). Each entry is examined with
// LstatIfPossible when `fs` offers it, else with Stat, so walks through a Config follow
// symbolic links (a link to a folder is descended into under the link's path).
//   - An entry whose status cannot be had: fn(path, nullptr, &err).
//   - A folder that cannot be listed: fn(path, &info, nullptr) first, then
//     fn(path, &info, &err) once more with the listing error.
// An error returned by fn stops the walk and is Walk's result, except SkipDir as described
// above; a SkipDir that reaches the root ends the walk without error.
Status Walk(FileSystem& fs, const std::string& root, const WalkFunc& fn);

// The names in the folder `path`, sorted by bytes.
Result<std::vector<std::string>> ReadDirNames(FileSystem& fs, const std::string& path);
// The entries of the folder `path`, sorted by name.
Result<std::vector<FileInfo>> ReadDir(FileSystem& fs, const std::string& path);

// The whole content of the file.
Result<std::string> ReadFile(FileSystem& fs, const std::string& path);
// Writes `data` to the file, creating it with `perm` or truncating it first
// (O_WRONLY|O_CREAT|O_TRUNC). A failing close is reported.
Status WriteFile(FileSystem& fs, const std::string& path, std::string_view data, uint32_t perm);
// Everything from the file's current offset to its end.
Result<std::string> ReadAll(File& file);

}  // namespace gvx::world
