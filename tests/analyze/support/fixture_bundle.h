#pragma once
// Small bundles for the analysis tests, built in memory the way the program lays them out: a
// gzip-compressed tar whose entries sit below one top folder, a manifest.json first.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "analyze/analyze.h"

namespace gvx::analyze::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kFixtureBase = "gvxdiag-test-20250305-021106";

// The bundle's bytes. `withManifest` false leaves manifest.json out.
std::string BuildBundle(const Entries& entries, bool withManifest = true);

// A fixed "now" for expiry checks: 2025-03-05 00:00:00 UTC.
AnalysisContext FixedContext();

// Analyzes `bytes`; the test fails when the analysis does.
Report AnalyzeBytes(const std::string& bytes);

// The findings of one analyzer.
std::vector<Finding> FindingsOf(const Report& report, std::string_view analyzer);

}  // namespace gvx::analyze::testing
