#pragma once
// What most analyzers share: the table row that names them and lists their entries, line or
// whole-document delivery of each entry, and the caps that bound what they hold.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/analyzer.h"
#include "analyze/analyzer_table.h"
#include "analyze/line_splitter.h"

namespace gvx::analyze {

// A JSON or other whole document is held in memory to be parsed; larger ones are not analyzed.
inline constexpr std::size_t kMaxDocumentBytes = 4 * 1024 * 1024;

class BaseAnalyzer : public Analyzer {
public:
    explicit BaseAnalyzer(const AnalyzerRow& row);

    bool Wants(std::string_view entry) const override;
    void Begin(std::string_view entry) final;
    void Feed(std::string_view chunk) final;
    void End() final;

protected:
    // Whether `entry` is delivered whole to onDocument (else line by line to onLine).
    virtual bool wantsDocument(std::string_view /*entry*/) const { return false; }
    // An entry starts (before its first line or its document).
    virtual void onBegin(const std::string& /*entry*/) {}
    virtual void onLine(const std::string& /*entry*/, std::string_view /*line*/, std::size_t /*number*/) {}
    virtual void onDocument(const std::string& /*entry*/, std::string_view /*document*/) {}
    // An entry is over (after its last line or its document).
    virtual void onEntryEnd(const std::string& /*entry*/) {}

    Finding finding(Level level, std::string_view title, std::optional<Evidence> evidence = std::nullopt) const;
    // The one finding of an analyzer none of whose entries is in the bundle.
    Finding skippedForMissingEntries() const;
    // Findings for documents that were over kMaxDocumentBytes (none when all fitted).
    std::vector<Finding> oversizedDocuments() const;

    const std::string& name() const { return name_; }
    bool sawAnyEntry() const { return sawAnyEntry_; }

private:
    std::string name_;
    std::vector<std::string_view> patterns_;
    std::string entry_;
    bool document_ = false;
    bool oversized_ = false;
    std::string buffer_;
    LineSplitter lines_;
    bool sawAnyEntry_ = false;
    std::vector<std::string> oversizedEntries_;
};

}  // namespace gvx::analyze
