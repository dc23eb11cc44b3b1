/*
 * Reads a bundle in one forward pass: a ByteSource feeds libarchive through readCallback, which
 * keeps any read error in ReadState so StreamBundle can report it after libarchive gives up. For
 * each regular entry, StreamBundle strips the top folder taken from the first entry's name and
 * asks every live analyzer whether it wants the entry. It then calls Begin, Feed for each
 * decompressed block, and End on those readers, in that order. Entries no analyzer wants are
 * skipped, which still decompresses them. Each analyzer call goes through guarded, so one that
 * throws is marked dead in the shared alive vector, reported in failed, and the pass goes on.
 */
#include "analyze/bundle_stream.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace gvx::analyze {

namespace {

class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Retries reads interrupted by a signal; any other error becomes a SystemError naming the
    // bundle. A return of 0 is end of file.
    Result<std::size_t> Read(char* buffer, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return SystemError("read", "bundle", errno);
        }
    }

private:
    // Owned by this object and closed by the destructor, which is why copying is deleted: a copy
    // would close the same descriptor twice.
    int fd_;
};

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::string_view bytes) : rest_(bytes) {}
    // Copies at most size bytes and advances the view, so once the bytes are used up every call
    // returns 0, the end signal ByteSource expects.
    Result<std::size_t> Read(char* buffer, std::size_t size) override {
        std::size_t n = std::min(size, rest_.size());
        std::memcpy(buffer, rest_.data(), n);
        rest_.remove_prefix(n);
        return n;
    }

private:
    std::string_view rest_;
};

// Size of the one buffer each read callback fills; libarchive gets a pointer into it, so the same
// memory is reused on every call.
constexpr std::size_t kReadBlock = 256 * 1024;

// libarchive's read callback state. No exception may cross the C callback: read errors are kept
// here and reported after the call that failed.
struct ReadState {
    ByteSource* source;
    std::vector<char> buffer = std::vector<char>(kReadBlock);
    // Set when the source failed or threw; StreamBundle prefers it over libarchive's own error
    // text when building messages.
    std::optional<Error> error;
};

// Fills the state's buffer from the source and hands libarchive a pointer to it; the block stays
// valid only until the next call overwrites the buffer. 0 means end of input, and -1 means a
// failure whose reason is both recorded in state and set on the archive.
la_ssize_t readCallback(archive* a, void* data, const void** block) {
    auto* state = static_cast<ReadState*>(data);
    try {
        auto n = state->source->Read(state->buffer.data(), state->buffer.size());
        if (!n) {
            state->error = n.error();
            archive_set_error(a, EIO, "%s", n.error().what());
            return -1;
        }
        *block = state->buffer.data();
        return static_cast<la_ssize_t>(*n);
    } catch (const std::exception& e) {
        state->error = Error(e.what());
        archive_set_error(a, EIO, "%s", e.what());
        return -1;
    }
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string archiveError(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown archive error";
}

// The top folder of the first entry's name; every entry below it loses it.
std::string_view relativeName(std::string_view name, std::string_view base) {
    // Example: base "gvxdiag-x" turns "gvxdiag-x/system/df.txt" into "system/df.txt";
    // "gvxdiag-xy/a" keeps its name because the character after the prefix is not a slash, and a
    // name equal to the base alone is also kept.
    if (!base.empty() && name.size() > base.size() && name.substr(0, base.size()) == base && name[base.size()] == '/') {
        return name.substr(base.size() + 1);
    }
    return name;
}

// Hands every analyzer call through here so one that throws is dropped, not the whole pass.
template <typename Fn>
void guarded(std::size_t index, std::vector<bool>& alive, std::vector<AnalyzerFailure>& failed, Fn&& fn) {
    // A dropped analyzer gets no further calls for the rest of the pass, so one that throws in
    // Begin never sees Feed or End for that entry.
    if (!alive[index]) return;
    try {
        fn();
    } catch (const std::exception& e) {
        alive[index] = false;
        failed.push_back({index, e.what()});
    }
}

}  // namespace

Result<std::unique_ptr<ByteSource>> OpenFileSource(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO before the type check below can reject it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return SystemError("open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return SystemError("stat", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Errorf("{} is not a regular file", path);
    }
    // A regular file never blocks; clear the flag that kept the open itself from blocking.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<ByteSource>(std::make_unique<FileSource>(fd));
}

std::unique_ptr<ByteSource> MemorySource(std::string_view bytes) { return std::make_unique<MemoryByteSource>(bytes); }

Result<StreamSummary> StreamBundle(ByteSource& source, std::span<const AnalyzerPtr> analyzers,
                                   std::vector<AnalyzerFailure>& failed) {
    // ArchiveFree releases the reader on every return path below.
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) return Error("could not start the archive reader");
    // gzip only among the filters: others would start external programs on untrusted input.
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());

    ReadState state{&source, std::vector<char>(kReadBlock), std::nullopt};
    // No open or close callbacks: the caller owns the source. When the source itself failed, its
    // recorded error is reported in place of libarchive's text.
    if (archive_read_open(a.get(), &state, nullptr, readCallback, nullptr) != ARCHIVE_OK) {
        return Error(state.error ? state.error->message() : archiveError(a.get()));
    }

    StreamSummary summary;
    bool sawManifest = false;
    std::vector<bool> alive(analyzers.size(), true);
    // Indices of the analyzers that want the current entry; cleared and reused for each entry.
    std::vector<std::size_t> readers;
    // Builds the error for a mid-stream failure and counts headers read so far, e.g. "the archive
    // is damaged or cut short (after 12 entries): reason".
    auto failure = [&](std::string_view what) {
        std::string reason = state.error ? state.error->message() : archiveError(a.get());
        return Errorf("{} (after {} entries): {}", what, summary.entries, reason);
    };

    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // ARCHIVE_WARN still yields a usable header, so only worse codes stop the pass.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return failure("the archive is damaged or cut short");
        const char* rawName = archive_entry_pathname(entry);
        std::string_view name = rawName != nullptr ? rawName : "";
        // The base comes from the first entry only, whatever its type; a first name without a
        // slash leaves base empty, and every name is then used as is.
        if (summary.entries == 0) {
            std::size_t slash = name.find('/');
            if (slash != std::string_view::npos) summary.base = std::string(name.substr(0, slash));
        }
        ++summary.entries;
        // Directories, links and other non-regular entries are counted in entries but never reach
        // analyzers or the manifest check.
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        std::string relative(relativeName(name, summary.base));
        if (relative == "manifest.json") sawManifest = true;

        readers.clear();
        for (std::size_t i = 0; i < analyzers.size(); ++i) {
            guarded(i, alive, failed, [&] {
                // Wants is guarded too, so an analyzer that throws while choosing is dropped
                // before it reads anything.
                if (analyzers[i]->Wants(relative)) readers.push_back(i);
            });
        }
        if (readers.empty()) {
            // Skipping still decompresses: a cut-short stream is found here too.
            if (archive_read_data_skip(a.get()) != ARCHIVE_OK) return failure("the archive is damaged or cut short");
            continue;
        }
        for (auto i : readers) guarded(i, alive, failed, [&] { analyzers[i]->Begin(relative); });
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            int d = archive_read_data_block(a.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF) break;
            if (d != ARCHIVE_OK && d != ARCHIVE_WARN) return failure("the archive is damaged or cut short");
            // Only blocks that some analyzer reads are counted; skipped entries add nothing to
            // bytes.
            summary.bytes += size;
            std::string_view chunk(static_cast<const char*>(block), size);
            for (auto i : readers) guarded(i, alive, failed, [&] { analyzers[i]->Feed(chunk); });
        }
        for (auto i : readers) guarded(i, alive, failed, [&] { analyzers[i]->End(); });
    }
    if (summary.entries == 0) return Error("the archive holds no entries");
    // Only a regular manifest.json directly below the base folder counts; one nested deeper does
    // not.
    if (!sawManifest) return Error("it holds no manifest.json, so it was not made by gvx-diagnostics");
    return summary;
}

}  // namespace gvx::analyze
