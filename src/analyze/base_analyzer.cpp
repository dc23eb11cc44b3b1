/*
 * Drives each bundle entry through a derived analyzer. Begin stores the entry and asks
 * wantsDocument whether it comes whole or by lines; Feed passes chunks to the line splitter, whose
 * callback calls onLine with the current entry, or into a buffer capped at kMaxDocumentBytes; End
 * hands the buffer to onDocument, or notes the entry as oversized, and then calls onEntryEnd.
 * Begin, Feed and End must come in that order for each entry, since entry_, document_ and buffer_
 * are shared among them.
 */
#include "analyze/base_analyzer.h"

#include <fmt/format.h>

#include "analyze/entry_pattern.h"
#include "base/text.h"

namespace gvx::analyze {

namespace {
// Only the first few oversized documents are named; the rest would say the same.
constexpr std::size_t kMaxOversizedNamed = 3;
}  // namespace

// The callback reads entry_ when it runs, so each line is credited to the entry that Begin last
// set.
BaseAnalyzer::BaseAnalyzer(const AnalyzerRow& row)
    : name_(row.name),
      patterns_(row.entries.begin(), row.entries.end()),
      lines_([this](std::string_view line, std::size_t number) { onLine(entry_, line, number); }) {}

bool BaseAnalyzer::Wants(std::string_view entry) const { return MatchesAnyPattern(patterns_, entry); }

// Resets the per-entry state; line or document delivery is chosen afresh for each entry.
void BaseAnalyzer::Begin(std::string_view entry) {
    entry_ = std::string(entry);
    document_ = wantsDocument(entry);
    oversized_ = false;
    buffer_.clear();
    sawAnyEntry_ = true;
    onBegin(entry_);
}

void BaseAnalyzer::Feed(std::string_view chunk) {
    if (!document_) {
        lines_.Feed(chunk);
        return;
    }
    if (oversized_) return;
    // Once the total would pass the cap, the buffer is freed and the rest of the entry is dropped,
    // so onDocument is never called for it.
    if (buffer_.size() + chunk.size() > kMaxDocumentBytes) {
        oversized_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
        return;
    }
    buffer_.append(chunk);
}

void BaseAnalyzer::End() {
    if (!document_) {
        lines_.Finish();
    } else if (oversized_) {
        // Only the first kMaxOversizedNamed entries are named.
        if (oversizedEntries_.size() < kMaxOversizedNamed) oversizedEntries_.push_back(entry_);
    } else {
        onDocument(entry_, buffer_);
    }
    buffer_.clear();
    // Up to 64 KiB of capacity is kept for the next entry; a larger buffer is released.
    if (buffer_.capacity() > 64 * 1024) buffer_.shrink_to_fit();
    onEntryEnd(entry_);
}

Finding BaseAnalyzer::finding(Level level, std::string_view title, std::optional<Evidence> evidence) const {
    return MakeFinding(name_, level, title, std::move(evidence));
}

Finding BaseAnalyzer::skippedForMissingEntries() const {
    std::string wanted;
    // Lists the row's entry patterns, comma-separated, in the title.
    for (auto pattern : patterns_) {
        if (!wanted.empty()) wanted += ", ";
        wanted += pattern;
    }
    return finding(Level::skipped, fmt::format("not analyzed: the bundle holds none of {}", wanted));
}

std::vector<Finding> BaseAnalyzer::oversizedDocuments() const {
    std::vector<Finding> out;
    for (const auto& entry : oversizedEntries_) {
        out.push_back(finding(Level::skipped, fmt::format("{} not analyzed: larger than {}", entry,
                                                          ByteCountBinary(static_cast<long long>(kMaxDocumentBytes)))));
    }
    return out;
}

}  // namespace gvx::analyze
