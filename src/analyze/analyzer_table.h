#pragma once
// The built-in analyzers, declared in one table. Adding one is one file under analyzers/ and one
// row (plus its factory's declaration) in analyzer_table.cpp; its thresholds go into
// analyzers/thresholds.h as named constants.

#include <span>
#include <string_view>
#include <vector>

#include "analyze/analyzer.h"

namespace gvx::analyze {

struct AnalyzerRow;
using AnalyzerFactory = AnalyzerPtr (*)(const AnalyzerRow& row);

struct AnalyzerRow {
    // Shown with every finding ("certificates").
    std::string_view name;
    // The entries it reads (patterns, see entry_pattern.h).
    std::vector<std::string_view> entries;
    AnalyzerFactory make;
};

const std::vector<AnalyzerRow>& AnalyzerTable();

// Fresh analyzers for one pass, in table order.
std::vector<AnalyzerPtr> NewAnalyzers();

}  // namespace gvx::analyze
