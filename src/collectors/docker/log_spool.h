#pragma once
// A container log on its way into the bundle: the Engine's stream is written to a file of our
// own as it arrives, so memory stays bounded whatever the log's size, and the file goes into the
// bundle once the stream has ended (an entry's size must be known before its content).

#include <string>
#include <string_view>

#include "base/result.h"
#include "world/file_system.h"

namespace gvx::collectors::docker {

class LogSpool {
public:
    // Creates a new file in `folder` of `fs`: a name of its own, made exclusively
    // (O_CREAT | O_EXCL | O_NOFOLLOW) with permission 0600, so nobody else can have prepared,
    // read or changed it.
    static Result<LogSpool> Create(world::FileSystem& fs, const std::string& folder, std::string_view tag);

    LogSpool(LogSpool&& other) noexcept;
    LogSpool& operator=(LogSpool&&) = delete;
    LogSpool(const LogSpool&) = delete;
    ~LogSpool();  // removes the file

    Status Append(std::string_view data);
    int64_t Size() const { return size_; }
    // Closes the file for writing and gives its status, for adding it to the bundle.
    Result<world::FileInfo> Finish();
    const std::string& Path() const { return path_; }

private:
    LogSpool(world::FileSystem& fs, std::string path, world::FilePtr file)
        : fs_(&fs), path_(std::move(path)), file_(std::move(file)) {}

    world::FileSystem* fs_;
    std::string path_;
    world::FilePtr file_;
    int64_t size_ = 0;
};

}  // namespace gvx::collectors::docker
