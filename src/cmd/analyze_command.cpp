// The analyze command, and the analysis that `run --analyze` prints after the run's final line.

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "analyze/analyze.h"
#include "analyze/report_file.h"
#include "base/text.h"
#include "cmd/options.h"
#include "console/console.h"

namespace gvx::cmd {

namespace {

// The run's bundle as it lies on the run's host (in memory for a simulated run).
class HostFileSource final : public analyze::ByteSource {
public:
    explicit HostFileSource(world::FilePtr file) : file_(std::move(file)) {}
    ~HostFileSource() override { (void)file_->Close(); }
    HostFileSource(const HostFileSource&) = delete;
    HostFileSource& operator=(const HostFileSource&) = delete;
    Result<std::size_t> Read(char* buffer, std::size_t size) override { return file_->Read(buffer, size); }

private:
    world::FilePtr file_;
};

analyze::AnalysisContext now() { return analyze::AnalysisContext{std::chrono::system_clock::now()}; }

std::string notABundle(const std::string& path, const Error& error) {
    return fmt::format("Error: {} is not a readable bundle: {}\n", Quote(path), error.message());
}

}  // namespace

int analyzeCommand(const AnalyzeOptions& a) {
    auto format = analyze::ParseFormat(a.format);
    if (!format) {
        console::PrintLocked(stderr, "Error: " + format.error().message() + "\n");
        return 1;
    }
    auto report = analyze::AnalyzeBundleFile(a.bundle, now());
    if (!report) {
        console::PrintLocked(stderr, notABundle(a.bundle, report.error()));
        return 1;
    }
    std::string rendered = analyze::Render(*report, *format);
    if (a.output.empty()) {
        console::PrintLocked(stdout, rendered);
    } else if (auto written = analyze::WriteReportFile(a.output, rendered); !written) {
        console::PrintLocked(stderr, fmt::format("Error: could not write the report: {}\n", written.error().message()));
        return 1;
    }
    return analyze::StatusFor(*report, a.strict);
}

void analyzeFinishedBundle(config::Config& cfg) {
    const std::string path = cfg.DiagnosticTarFilePath();
    auto file = cfg.Open(path);
    if (!file) {
        console::PrintLocked(stdout, notABundle(path, file.error()));
        return;
    }
    HostFileSource source(std::move(*file));
    auto report = analyze::AnalyzeBundle(source, path, now());
    if (!report) {
        // The bundle is made and reported; a failed analysis does not change the run's outcome.
        console::PrintLocked(stdout, notABundle(path, report.error()));
        return;
    }
    console::PrintLocked(stdout, analyze::RenderText(*report));
}

}  // namespace gvx::cmd
