/*
 * Builds gzip-compressed tar bundles in memory with libarchive for the analysis tests, then runs
 * the analysis over them with a fixed clock. BuildBundle opens a writer whose write callback
 * appends every output block to one string, adds manifest.json first when asked and then each
 * entry in order through addEntry, and closes the writer. AnalyzeBytes passes those bytes to
 * AnalyzeBundle with FixedContext, and FindingsOf narrows the resulting report to one analyzer.
 */
#include "analyze/support/fixture_bundle.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace gvx::analyze::testing {

namespace {

// libarchive's write callback: the client data is the std::string given to archive_write_open.
// Returning the full length tells libarchive that the whole block was taken.
la_ssize_t appendCallback(archive*, void* data, const void* buffer, size_t length) {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// Each entry is a regular 0644 file under kFixtureBase with a fixed mtime, so the same entries
// always give the same bytes.
void addEntry(archive* a, const std::string& name, const std::string& content) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, (std::string(kFixtureBase) + "/" + name).c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
    archive_entry_set_mtime(e, 1741140000, 0);
    if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    // An empty file gets only its header, so no data write is made for it.
    if (!content.empty() &&
        archive_write_data(a, content.data(), content.size()) != static_cast<la_ssize_t>(content.size())) {
        throw std::runtime_error(archive_error_string(a));
    }
    archive_entry_free(e);
}

}  // namespace

std::string BuildBundle(const Entries& entries, bool withManifest) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    // Stops libarchive from padding the last block, so the output ends where the gzip stream ends.
    archive_write_set_bytes_in_last_block(a, 1);
    // The output string is the client data, and no open or close callbacks are needed because the
    // string lives in this frame.
    archive_write_open(a, &out, nullptr, appendCallback, nullptr);
    if (withManifest) addEntry(a, "manifest.json", R"({"version":"1.1.2"})");
    for (const auto& [name, content] : entries) addEntry(a, name, content);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

AnalysisContext FixedContext() {
    using namespace std::chrono;
    return AnalysisContext{sys_days(year{2025} / March / 5)};
}

// A failed analysis records a non-fatal test failure and returns an empty Report, so the caller's
// checks run on no findings instead of crashing.
Report AnalyzeBytes(const std::string& bytes) {
    auto source = MemorySource(bytes);
    auto report = AnalyzeBundle(*source, "fixture.tar.gz", FixedContext());
    if (!report) {
        ADD_FAILURE() << "analysis failed: " << report.error().message();
        return {};
    }
    return std::move(*report);
}

// Copies matching findings in report order, and an unknown analyzer name gives an empty vector.
std::vector<Finding> FindingsOf(const Report& report, std::string_view analyzer) {
    std::vector<Finding> out;
    for (const auto& f : report.findings) {
        if (f.analyzer == analyzer) out.push_back(f);
    }
    return out;
}

}  // namespace gvx::analyze::testing
