#include "store/tar/tarball.h"

#include <archive.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "base/duration.h"
#include "base/path.h"
#include "console/console.h"
#include "store/tar/internal/entry_header.h"
#include "store/tar/internal/entry_path.h"
#include "store/tar/internal/parallel_gzip_writer.h"
#include "store/tar/internal/write_errors.h"
#include "world/host_reader.h"

namespace gvx::store::tar {

namespace {

constexpr size_t kCopyBufferSize = 256 * 1024;

// Where libarchive hands over framed tar bytes: straight into the compressor's queue.
la_ssize_t writeToGzip(archive* a, void* client, const void* buffer, size_t length) {
    auto* gzip = static_cast<internal::ParallelGzipWriter*>(client);
    Status written = gzip->Write(static_cast<const char*>(buffer), length);
    if (!written) {
        int errnum = written.error().errnum() != 0 ? written.error().errnum() : EIO;
        archive_set_error(a, errnum, "%s", written.error().what());
        return -1;
    }
    return static_cast<la_ssize_t>(length);
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path.front() == '/') return CleanPath(path);
    std::vector<char> cwd(PATH_MAX);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    return CleanPath(std::string(cwd.data()) + "/" + path);
}

// Whether anything is at `path`. O_PATH opens nothing for reading, so a pipe or device there is
// not disturbed; with O_NOFOLLOW a link, even a dangling one, counts as taken.
Result<bool> nameTaken(world::FileSystem& fs, const std::string& path) {
    auto there = fs.OpenFile(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (there) {
        (void)(*there)->Close();
        return true;
    }
    if (there.error().errnum() == ELOOP) return true;
    if (there.error().IsNotExist()) return false;
    return there.error();
}

// A new file, readable by its owner only, at "<final name>.partial-<random>".
Result<std::pair<std::string, world::FilePtr>> createTemporary(world::FileSystem& fs, const std::string& finalPath) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 rng(seed());
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    Error last;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = finalPath + ".partial-";
        for (int i = 0; i < 6; ++i) path += kLetters[pick(rng)];
        auto opened = fs.OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (opened) return std::make_pair(path, *opened);
        last = opened.error();
        if (!last.IsExist()) break;
    }
    return last;
}

Error createError(const std::string& path, const Error& cause) {
    return Error(fmt::format("could not create tarball file '{}', got error '{}'", path, cause.message()),
                 cause.errnum());
}

}  // namespace

struct Tarball::Impl {
    world::FileSystem* fs = nullptr;  // where the bundle is created and published
    world::FilePtr f;
    archive* tar = nullptr;
    std::unique_ptr<internal::ParallelGzipWriter> gzip;
    // Timed, so that Finalize can give up on an addition stuck in the kernel.
    std::timed_mutex m;

    std::string filename;
    std::string filepath;
    std::string tempPath;
    bool closed = false;           // guarded by m
    internal::OwnerNames owners;   // guarded by m
    std::vector<char> copyBuffer;  // guarded by m

    // Which addition holds m, for the report of a stuck one.
    mutable std::mutex holderMu;
    std::string holder;  // guarded by holderMu

    // Publishing (rename to the final name) and giving up exclude each other.
    mutable std::mutex publishMu;
    bool discarded = false;                                                  // guarded by publishMu
    bool published = false;                                                  // guarded by publishMu
    std::optional<Status> outcome;                                           // guarded by publishMu
    std::chrono::nanoseconds finalizeDeadline = Tarball::kFinalizeDeadline;  // guarded by publishMu

    ~Impl() {
        if (tar != nullptr) archive_write_free(tar);
    }

    // m held for one addition, with the addition's name kept for as long as it holds it.
    class Hold {
    public:
        Hold(Impl& impl, const std::string& name) : impl_(impl), lock_(impl.m) {
            std::lock_guard guard(impl_.holderMu);
            impl_.holder = name;
        }
        ~Hold() {
            std::lock_guard guard(impl_.holderMu);
            impl_.holder.clear();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Impl& impl_;
        std::lock_guard<std::timed_mutex> lock_;
    };

    std::string currentHolder() const {
        std::lock_guard guard(holderMu);
        return holder;
    }

    // Caller holds m. Ends the tar and gzip streams and closes the file; the first failure.
    Status finishStreams() {
        Status st = Ok();
        int rc = archive_write_close(tar);
        Error tarError = archiveError();
        archive_write_free(tar);
        tar = nullptr;
        Status gz = gzip->Finish();
        // The output's own failure is the cause; the tar writer only reports its effect.
        if (!gz) {
            st = gz.error();
        } else if (rc != ARCHIVE_OK) {
            st = tarError;
        }
        // Flushing to the device is where a full or failing disk shows on many file systems.
        if (Status synced = f->Sync(); st && !synced) st = synced.error();
        if (Status fileClosed = f->Close(); st && !fileClosed) st = fileClosed.error();
        return st;
    }

    // Publishes the finished file, or removes it when it is not sound or the bundle was given up.
    Status publish(Status written) {
        std::lock_guard guard(publishMu);
        if (discarded) {
            written = Error("the bundle was given up before it was finished");
        } else if (written) {
            written = fs->RenameNoReplace(tempPath, filepath);
            if (written) published = true;
        }
        if (!published) (void)fs->Remove(tempPath);
        outcome = written;
        return written;
    }

    // Caller holds m.
    Status writeHeader(archive_entry* entry) {
        if (closed) return Error(internal::kWriteAfterClose);
        // The output's first failure is sticky: once the stream is broken no header is written.
        if (auto failure = gzip->FirstError()) return *failure;
        int rc = archive_write_header(tar, entry);
        if (rc < ARCHIVE_WARN) return archiveError();
        return Ok();
    }

    // Caller holds m. Never given more than the current entry still takes.
    Status writeData(const char* data, size_t n) {
        while (n > 0) {
            la_ssize_t written = archive_write_data(tar, data, n);
            if (written < 0) return archiveError();
            if (written == 0) return Error(internal::kWriteTooLong);
            data += written;
            n -= static_cast<size_t>(written);
        }
        return Ok();
    }

    // Caller holds m. Completes an entry whose source delivered fewer bytes than declared, so
    // the stream stays aligned for the entries after it.
    Status writeZeros(int64_t count) {
        std::fill(copyBuffer.begin(), copyBuffer.end(), 0);
        while (count > 0) {
            size_t take = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(copyBuffer.size())));
            if (auto st = writeData(copyBuffer.data(), take); !st) return st;
            count -= static_cast<int64_t>(take);
        }
        return Ok();
    }

    // Caller holds m. Streams `source` into the current entry of `declared` bytes.
    Status copyContent(world::File& source, int64_t declared, const std::string& name) {
        int64_t remaining = declared;
        for (;;) {
            auto got = source.Read(copyBuffer.data(), copyBuffer.size());
            if (!got) {
                (void)writeZeros(remaining);
                return got.error();
            }
            if (*got == 0) break;
            size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(*got), remaining));
            if (auto st = writeData(copyBuffer.data(), take); !st) return st;
            remaining -= static_cast<int64_t>(take);
            // The file grew after its status was taken: the entry keeps the earlier size.
            if (take < *got) return Error(internal::kWriteTooLong);
        }
        if (remaining > 0) {
            if (auto st = writeZeros(remaining); !st) return st;
            return Errorf(
                "file '{}' shrank while being added: {} of {} bytes copied, the rest of the entry is "
                "filled with zeros",
                name, declared - remaining, declared);
        }
        return Ok();
    }

    Error archiveError() const {
        const char* text = archive_error_string(tar);
        int errnum = archive_errno(tar);
        return Error(text != nullptr ? text : "archive/tar: write failed", errnum > 0 ? errnum : 0);
    }
};

Tarball::Tarball(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tarball::~Tarball() {
    if (impl_) Close();
}

Status Tarball::AddData(const std::string& filePath, std::string_view data) {
    std::string name = filePath.substr(std::min(filePath.find_first_not_of('/'), filePath.size()));
    auto header = internal::headerForData(name, static_cast<int64_t>(data.size()), std::chrono::system_clock::now());

    Impl::Hold hold(*impl_, name);
    if (Status st = impl_->writeHeader(header.get()); !st) {
        return st.error().Wrap("could not write header for file '{}', got error '{}'", name, st.error().message());
    }
    // A failure here stays with the output and makes the next header fail.
    (void)impl_->writeData(data.data(), data.size());
    return Ok();
}

Status Tarball::AddFile(world::FileSystem& fs, const std::string& filePath, const world::FileInfo& info,
                        const std::string& relPath) {
    // Everything that touches the source happens before the lock: opening a file of the host
    // can be slow or refused, and no other addition may wait for it. Only a regular file is
    // opened, and only if it is still the entry `info` describes.
    world::FilePtr source;
    world::FileInfo described = info;
    if (info.IsRegular()) {
        auto opened = world::OpenHostFile(fs, filePath, info);
        if (!opened) return opened.error();
        source = std::move(*opened);
    } else if (info.IsSymlink() && described.linkTarget.empty()) {
        // A link is stored as a link: its target text, never what it leads to.
        auto target = world::Readlink(fs, filePath);
        if (!target) return target.error();
        described.linkTarget = std::move(*target);
    }
    // Folders, devices, FIFOs and links have no content: a header is all they get.
    Status st;
    {
        Impl::Hold hold(*impl_, filePath);
        auto header = internal::headerForFile(described, relPath, impl_->owners);
        if (!header) {
            st = header.error();
        } else {
            st = impl_->writeHeader(header->get());
            if (st && source) st = impl_->copyContent(*source, std::max<int64_t>(info.size, 0), relPath);
        }
    }
    if (source) (void)source->Close();
    return st;
}

void Tarball::Close() {
    std::lock_guard lock(impl_->m);
    if (impl_->closed) return;
    impl_->closed = true;
    // Every failure of the output is kept: a bundle that lost bytes must not look finished.
    (void)impl_->publish(impl_->finishStreams());
}

Status Tarball::Outcome() const {
    std::lock_guard guard(impl_->publishMu);
    if (impl_->outcome) return *impl_->outcome;
    if (impl_->discarded) return Error("the bundle was given up before it was finished");
    return Error("the bundle is not closed yet");
}

void Tarball::Discard() {
    std::lock_guard guard(impl_->publishMu);
    if (impl_->published || impl_->discarded) return;
    impl_->discarded = true;
    // Not under m: an addition may be stuck holding it. Its file descriptor stays valid.
    (void)impl_->fs->Remove(impl_->tempPath);
}

Status Tarball::waitForAdditions() {
    std::chrono::nanoseconds deadline = [this] {
        std::lock_guard guard(impl_->publishMu);
        return impl_->finalizeDeadline;
    }();
    // Polled with try_lock rather than timed with try_lock_for: the thread sanitizer of the test
    // builds does not see a lock taken through pthread_mutex_clocklock, and a few milliseconds
    // of latency at the end of a run cost nothing.
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (impl_->m.try_lock()) {
            impl_->m.unlock();
            return Ok();
        }
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string holder = impl_->currentHolder();
    Discard();
    return Errorf("the bundle is incomplete: adding '{}' did not finish within {}",
                  holder.empty() ? std::string("an entry") : holder, FormatDuration(deadline));
}

void Tarball::SetFinalizeDeadline(std::chrono::nanoseconds deadline) {
    std::lock_guard guard(impl_->publishMu);
    impl_->finalizeDeadline = deadline;
}

std::string Tarball::Filename() const { return impl_->filename; }
std::string Tarball::Filepath() const { return impl_->filepath; }
std::string Tarball::TemporaryPath() const { return impl_->tempPath; }
// The writer is set once, before the tarball is handed out, and lives as long as it.
uint64_t Tarball::BytesBundled() const { return impl_->gzip ? impl_->gzip->BytesTaken() : 0; }

Result<TarballPtr> createNewTar(world::FileSystem& fs, const std::string& tarballFilePath) {
    // The bundle's name is predictable and usually lies in a shared temporary folder: whatever
    // someone else put there (a file, a link, a pipe) is neither written to nor replaced.
    // Absolute, so that a later change of the working directory cannot redirect the rename.
    const std::string absolute = absolutePath(tarballFilePath);
    if (auto taken = nameTaken(fs, absolute); !taken) {
        return createError(tarballFilePath, taken.error());
    } else if (*taken) {
        return createError(tarballFilePath, SystemError("open", tarballFilePath, EEXIST));
    }
    auto opened = createTemporary(fs, absolute);
    if (!opened) return createError(tarballFilePath, opened.error());

    auto impl = std::make_unique<Tarball::Impl>();
    impl->fs = &fs;
    impl->f = std::move(opened->second);
    impl->tempPath = std::move(opened->first);
    impl->filename = tarballFilePath;
    impl->filepath = absolute;
    impl->copyBuffer.resize(kCopyBufferSize);

    auto gzip = internal::ParallelGzipWriter::Start(impl->f);
    if (!gzip) {
        (void)impl->f->Close();
        (void)fs.Remove(impl->tempPath);
        return createError(tarballFilePath, gzip.error());
    }
    impl->gzip = std::move(*gzip);

    impl->tar = archive_write_new();
    // Names go in as the bytes they are. The program runs in the C locale, where a name with
    // bytes outside ASCII has no conversion to UTF-8, so its pax record is marked
    // hdrcharset=BINARY and the bytes are kept: no installed locale is needed, and a name that is
    // not UTF-8 is stored, not dropped. Names that fit stay plain ustar headers.
    bool ready = impl->tar != nullptr && archive_write_set_format_pax_restricted(impl->tar) == ARCHIVE_OK &&
                 // No blocking: the gzip stream has its own buffering, and the archive ends right
                 // after its two zero blocks.
                 archive_write_set_bytes_per_block(impl->tar, 0) == ARCHIVE_OK &&
                 archive_write_open(impl->tar, impl->gzip.get(), nullptr, writeToGzip, nullptr) == ARCHIVE_OK;
    if (!ready) {
        Error cause = impl->tar != nullptr ? impl->archiveError() : Error("archive/tar: out of memory");
        (void)impl->gzip->Finish();
        (void)impl->f->Close();
        (void)fs.Remove(impl->tempPath);
        return createError(tarballFilePath, cause);
    }

    auto tarball = std::make_shared<Tarball>(std::move(impl));
    console::PrintLocked(stdout, fmt::format("++ Created tar output: {}\n", tarball->Filepath()));
    return tarball;
}

}  // namespace gvx::store::tar
