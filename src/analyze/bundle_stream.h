#pragma once
// The one pass over a bundle: a gzip-compressed tar read as a stream through libarchive (nothing
// is extracted), each regular entry handed in chunks to the analyzers that want it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "analyze/analyzer.h"
#include "base/result.h"

namespace gvx::analyze {

// Where the bundle's bytes come from: a file, the run's own bundle on its host, test bytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes; 0 at the end.
    virtual Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
};

// A regular file (not a pipe or device, so the pass cannot hang on it).
Result<std::unique_ptr<ByteSource>> OpenFileSource(const std::string& path);
// Bytes held by the caller, which must outlive the source.
std::unique_ptr<ByteSource> MemorySource(std::string_view bytes);

struct StreamSummary {
    std::size_t entries = 0;
    std::uint64_t bytes = 0;  // uncompressed content of the regular entries
    std::string base;         // the bundle's top folder ("gvxdiag-...")
};

// Entry names are given to the analyzers without the bundle's top folder ("system/df.txt").
// An analyzer that throws is dropped from the rest of the pass and reported in `failed`
// (analyzer index and message).
struct AnalyzerFailure {
    std::size_t index;
    std::string message;
};

// Fails, with the reason, when the bytes are not a readable tar archive (compressed or not), when
// it ends early, or when it holds no manifest.json.
Result<StreamSummary> StreamBundle(ByteSource& source, std::span<const AnalyzerPtr> analyzers,
                                   std::vector<AnalyzerFailure>& failed);

}  // namespace gvx::analyze
