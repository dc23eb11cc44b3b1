#pragma once
// Properties of the reader of search and scroll answers and of the hit total on any bytes,
// checked by their fuzz target and by the replay of kept inputs. Empty when they hold, else the
// first one broken.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "collectors/gvxmetrics/ox_response.h"

namespace gvx::collectors::gvxmetrics::invariants {

// Each hit's source (when it has one) is a piece of the answer itself; where strict JSON reads the answer too, the
// figures agree with it; white space after the answer changes nothing. A hit total read from a
// bare number reads the same from {"value": number}.
inline std::string checkOxResponse(std::string_view body) {
    auto decoded = decodeOxResp(body);
    if (decoded) {
        for (const OxHit& hit : decoded->Hits.Hits) {
            if (hit.Source.empty()) continue;  // a hit without "_source"
            if (hit.Source.data() < body.data() || hit.Source.data() + hit.Source.size() > body.data() + body.size()) {
                return "a hit's source is not a piece of the answer";
            }
        }
        auto doc = nlohmann::json::parse(body, nullptr, false);
        if (!doc.is_discarded() && doc.is_object()) {
            if (doc.contains("took") && doc["took"].is_number_integer() &&
                doc["took"].get<int64_t>() != decoded->Took) {
                return "took differs from the answer";
            }
            if (doc.contains("hits") && doc["hits"].is_object() && doc["hits"].contains("hits") &&
                doc["hits"]["hits"].is_array() && doc["hits"]["hits"].size() != decoded->Hits.Hits.size()) {
                return "the number of hits differs from the answer";
            }
        }
        std::string padded = std::string(body) + " \n";
        auto again = decodeOxResp(padded);
        if (!again) return "trailing white space refused: " + again.error().message();
        if (again->Hits.Hits.size() != decoded->Hits.Hits.size() || again->Took != decoded->Took ||
            again->ScrollID != decoded->ScrollID || again->Hits.Total.total != decoded->Hits.Total.total) {
            return "trailing white space changes the answer";
        }
    }
    TotalCounter bare;
    if (bare.UnmarshalJSON(body)) {
        auto doc = nlohmann::json::parse(body, nullptr, false);
        if (doc.is_number_integer()) {
            TotalCounter wrapped;
            if (!wrapped.UnmarshalJSON("{\"value\":" + std::string(body) + "}"))
                return "a total refused inside an object";
            if (wrapped.total != bare.total) return "a total reads differently inside an object";
        }
    }
    return "";
}

}  // namespace gvx::collectors::gvxmetrics::invariants
