#pragma once
// One answer of a search or scroll request, read without building a document tree: each hit's
// source stays a view of the answer's exact bytes, so it is stored byte for byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace gvx::collectors::gvxmetrics {

// The hit total, given either as a bare integer or as an object with the member "value".
struct TotalCounter {
    int64_t total = 0;
    // Fails with "unable to unmarshal <json> into a TotalCounter".
    Status UnmarshalJSON(std::string_view json);
};

struct OxHit {
    std::string Index;
    std::string Type;
    std::string ID;
    double Score = 0;
    std::string_view Source;  // into the answer's body
};

struct OxResp {
    std::string ScrollID;
    int64_t Took = 0;
    bool TimedOut = false;
    struct {
        int64_t Total = 0, Successful = 0, Skipped = 0, Failed = 0;
    } Shards;
    struct {
        TotalCounter Total;
        double MaxScore = 0;
        std::vector<OxHit> Hits;
    } Hits;
};

// Reads `body`, which must outlive the result (sources point into it).
Result<OxResp> decodeOxResp(std::string_view body);

}  // namespace gvx::collectors::gvxmetrics
