#pragma once
// The shape of one analyzer: it is fed the entries it asked for, chunk by chunk, during the one
// pass over the bundle, keeps only what it needs (each has its own caps), and decides its findings
// once the pass is over.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/finding.h"

namespace gvx::analyze {

// What the findings are judged against.
struct AnalysisContext {
    // "Now" for expiry dates; the time the analysis runs.
    std::chrono::system_clock::time_point now;
};

class Analyzer {
public:
    virtual ~Analyzer() = default;

    // Whether the entry (its name below the bundle's folder) is one this analyzer reads.
    virtual bool Wants(std::string_view entry) const = 0;
    // One entry it wants: Begin, its content in chunks, then End.
    virtual void Begin(std::string_view entry) = 0;
    virtual void Feed(std::string_view chunk) = 0;
    virtual void End() = 0;
    // After the pass: at least one finding (a skipped one when none of its entries was there).
    virtual std::vector<Finding> Finish(const AnalysisContext& context) = 0;
};

using AnalyzerPtr = std::unique_ptr<Analyzer>;

}  // namespace gvx::analyze
