#include "store/tar/tarball.h"

#include <archive.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "helpers/console.h"
#include "helpers/path.h"
#include "store/tar/internal/background_gzip_writer.h"
#include "store/tar/internal/entry_header.h"
#include "store/tar/internal/entry_path.h"
#include "store/tar/internal/write_errors.h"
#include "world/host_reader.h"

namespace gvx::store::tar {

namespace {

constexpr size_t kCopyBufferSize = 256 * 1024;

// Where libarchive hands over framed tar bytes: straight into the compressor's queue.
la_ssize_t writeToGzip(archive* a, void* client, const void* buffer, size_t length) {
    auto* gzip = static_cast<internal::BackgroundGzipWriter*>(client);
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

Error createError(const std::string& path, const Error& cause) {
    return Error(fmt::format("could not create tarball file '{}', got error '{}'", path, cause.message()),
                 cause.errnum());
}

}  // namespace

struct Tarball::Impl {
    world::FilePtr f;
    archive* tar = nullptr;
    std::unique_ptr<internal::BackgroundGzipWriter> gzip;
    std::mutex m;

    std::string filename;
    std::string filepath;
    bool closed = false;  // guarded by m
    internal::OwnerNames owners;           // guarded by m
    std::vector<char> copyBuffer;          // guarded by m

    ~Impl() {
        if (tar != nullptr) archive_write_free(tar);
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
            return Errorf("file '{}' shrank while being added: {} of {} bytes copied, the rest of the entry is "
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

    std::lock_guard lock(impl_->m);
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
        std::lock_guard lock(impl_->m);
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
    // Errors of the trailers and of closing the file are not reported: nothing could act on them.
    (void)archive_write_close(impl_->tar);
    archive_write_free(impl_->tar);
    impl_->tar = nullptr;
    (void)impl_->gzip->Finish();
    (void)impl_->f->Close();
}

std::string Tarball::Filename() const { return impl_->filename; }
std::string Tarball::Filepath() const { return impl_->filepath; }

Result<TarballPtr> createNewTar(world::FileSystem& fs, const std::string& tarballFilePath) {
    // O_NOFOLLOW: the bundle's name is predictable and usually lies in a shared temporary
    // folder, so a symbolic link planted there must not redirect the write.
    auto opened = fs.OpenFile(tarballFilePath, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (!opened) return createError(tarballFilePath, opened.error());

    auto impl = std::make_unique<Tarball::Impl>();
    impl->f = std::move(*opened);
    impl->filename = tarballFilePath;
    impl->filepath = absolutePath(tarballFilePath);
    impl->copyBuffer.resize(kCopyBufferSize);

    auto gzip = internal::BackgroundGzipWriter::Start(impl->f);
    if (!gzip) {
        (void)impl->f->Close();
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
        return createError(tarballFilePath, cause);
    }

    auto tarball = std::make_shared<Tarball>(std::move(impl));
    helpers::PrintLocked(stdout, fmt::format("++ Created tar output: {}\n", tarball->Filepath()));
    return tarball;
}

}  // namespace gvx::store::tar
