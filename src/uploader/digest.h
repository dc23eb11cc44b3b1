#pragma once
// SHA-256 digests of the file and of its parts, in lower-case hexadecimal.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "uploader/progress.h"
#include "uploader/upload_file.h"

namespace gvx::uploader {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::string_view bytes);
    // The digest of everything given so far, as 64 lower-case hexadecimal characters.
    std::string HexDigest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of everything `reader` yields; each read advances `bar` (when given) by its size.
Result<std::string> computeDigest(Reader& reader, ProgressBar* bar);
// The digest of the whole file, from its start.
Result<std::string> computeFileDigest(UploadFile& file, ProgressBar* bar);

}  // namespace gvx::uploader
