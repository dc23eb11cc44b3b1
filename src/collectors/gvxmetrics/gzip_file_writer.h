#pragma once
// A gzip stream written through the host's file interface.

#include <string>
#include <string_view>

#include <zlib.h>

#include "base/result.h"
#include "world/file_system.h"

namespace gvx::collectors::gvxmetrics {

class GzipFileWriter {
public:
    // `level` as zlib takes it (1 fastest .. 9 best).
    GzipFileWriter(world::FilePtr file, int level);
    ~GzipFileWriter();
    GzipFileWriter(const GzipFileWriter&) = delete;
    GzipFileWriter& operator=(const GzipFileWriter&) = delete;

    Status Write(std::string_view data);
    // Writes the gzip trailer; the file stays open. Later calls do nothing.
    Status Close();

private:
    Status pump(int flush);

    world::FilePtr file_;
    z_stream zs_{};
    bool ready_ = false;
    bool closed_ = false;
    std::string out_;
};

}  // namespace gvx::collectors::gvxmetrics
