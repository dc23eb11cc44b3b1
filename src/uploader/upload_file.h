#pragma once
// The file being uploaded, read straight from the real file system: one sequential cursor for
// the main flow and positional reads for the part tasks, so parts are streamed from the file
// instead of being held in memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"

namespace gvx::uploader {

// A source of bytes read front to back; Read returns 0 at the end.
class Reader {
public:
    virtual ~Reader() = default;
    virtual Result<size_t> Read(std::span<char> buffer) = 0;
};

class UploadFile : public Reader {
public:
    static Result<std::shared_ptr<UploadFile>> Open(const std::string& path);
    ~UploadFile() override;
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    const std::string& Path() const { return path_; }
    Result<int64_t> Size() const;

    // The sequential cursor, used by the main flow only.
    Result<size_t> Read(std::span<char> buffer) override;
    void Rewind() { position_ = 0; }
    int64_t Position() const { return position_; }
    void Skip(int64_t count) { position_ += count; }

    // Reads at `offset` without touching the cursor; safe from several threads.
    Result<size_t> ReadAt(std::span<char> buffer, int64_t offset) const;

private:
    UploadFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::string path_;
    int fd_;
    int64_t position_ = 0;
};

// The bytes [offset, offset + length) of the file, read front to back. A file that ends early
// is an error, not a short part.
class FileSection : public Reader {
public:
    FileSection(std::shared_ptr<const UploadFile> file, int64_t offset, int64_t length)
        : file_(std::move(file)), offset_(offset), length_(length) {}

    Result<size_t> Read(std::span<char> buffer) override;
    int64_t Length() const { return length_; }
    // A fresh reader over the same bytes, from their start.
    FileSection Reopened() const { return FileSection(file_, offset_, length_); }

private:
    std::shared_ptr<const UploadFile> file_;
    int64_t offset_;
    int64_t length_;
    int64_t done_ = 0;
};

}  // namespace gvx::uploader
