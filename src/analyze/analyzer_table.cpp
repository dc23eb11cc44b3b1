/*
 * Lists the built-in analyzers, each with its name, the entry patterns it reads and its factory,
 * and builds a fresh set of them for every pass.
 */
#include "analyze/analyzer_table.h"

namespace gvx::analyze {

// One factory per file of analyzers/.
AnalyzerPtr NewCollectionHealthAnalyzer(const AnalyzerRow& row);
AnalyzerPtr NewCertificatesAnalyzer(const AnalyzerRow& row);
AnalyzerPtr NewDisksAnalyzer(const AnalyzerRow& row);
AnalyzerPtr NewMemoryAnalyzer(const AnalyzerRow& row);
AnalyzerPtr NewDockerAnalyzer(const AnalyzerRow& row);
AnalyzerPtr NewPlatformAnalyzer(const AnalyzerRow& row);
AnalyzerPtr NewZooKeeperAnalyzer(const AnalyzerRow& row);
AnalyzerPtr NewServiceLogsAnalyzer(const AnalyzerRow& row);

const std::vector<AnalyzerRow>& AnalyzerTable() {
    // A function-local static: built once on first use, so the returned reference stays valid for
    // the rest of the run.
    static const std::vector<AnalyzerRow> table{
        {"collection-health", {"gvx-diagnostics.log"}, NewCollectionHealthAnalyzer},
        {"certificates", {"system/certificates.ndjson"}, NewCertificatesAnalyzer},
        {"disks", {"system/df.txt", "system/df-inodes.txt", "gvx-diagnostics.log"}, NewDisksAnalyzer},
        {"memory", {"system/top.txt", "system/dmesg.txt"}, NewMemoryAnalyzer},
        {"docker", {"system/docker-containers.json", "gvx-diagnostics.log"}, NewDockerAnalyzer},
        {"platform",
         {"gvx/platform.json", "gvx/license.json", "gvx/deployments/*/deployment.json",
          "system/clientforwarder-connectivity.json"},
         NewPlatformAnalyzer},
        {"zookeeper", {"gvx/zookeeper-mntr.txt"}, NewZooKeeperAnalyzer},
        // The platform's service logs and the containers' outputs (not the program's own log).
        {"service-logs", {"services/*", "*.log"}, NewServiceLogsAnalyzer},
    };
    return table;
}

std::vector<AnalyzerPtr> NewAnalyzers() {
    std::vector<AnalyzerPtr> out;
    // Each factory gets its own row, so an analyzer can know its name and patterns; the output
    // order matches the table, which AnalyzeBundle relies on to pair findings with names.
    for (const auto& row : AnalyzerTable()) out.push_back(row.make(row));
    return out;
}

}  // namespace gvx::analyze
