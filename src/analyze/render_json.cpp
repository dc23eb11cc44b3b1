/*
 * Serializes a Report as JSON with ordered_json, so members appear in insertion order: schema,
 * bundle, entries, per-level counts, then the findings array.
 */
#include <nlohmann/json.hpp>

#include "analyze/analyze.h"
#include "base/json.h"

namespace gvx::analyze {

// The shape is documented in the README ("analyze"); "schema" changes only when a member is
// removed or changes its meaning.
inline constexpr int kJSONSchema = 1;

std::string RenderJSON(const Report& report) {
    nlohmann::ordered_json doc;
    doc["schema"] = kJSONSchema;
    doc["bundle"] = report.bundle;
    doc["entries"] = report.entries;
    doc["summary"] = {{"fail", report.Count(Level::fail)},
                      {"warn", report.Count(Level::warn)},
                      {"pass", report.Count(Level::pass)},
                      {"skipped", report.Count(Level::skipped)}};
    // Binds a reference to the array inside doc, so items are appended in place.
    auto& findings = doc["findings"] = nlohmann::ordered_json::array();
    for (const auto& f : report.findings) {
        nlohmann::ordered_json item;
        item["analyzer"] = f.analyzer;
        item["level"] = LevelName(f.level);
        item["title"] = f.title;
        if (f.evidence) {
            item["evidence"] = {{"entry", f.evidence->entry},
                                {"line", f.evidence->line > 0 ? nlohmann::ordered_json(f.evidence->line) : nullptr},
                                {"text", f.evidence->text}};
        } else {
            // Both branches set evidence, so consumers can rely on the member existing and test it
            // for null.
            item["evidence"] = nullptr;
        }
        item["details"] = f.details;
        findings.push_back(std::move(item));
    }
    return DumpJSON(doc) + "\n";
}

}  // namespace gvx::analyze
