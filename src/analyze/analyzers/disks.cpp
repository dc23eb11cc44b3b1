// Disks: file systems filling up, by space ("Use%") or inodes ("IUse%"), from the df outputs;
// the file system that holds the platform's storage folder is named.

#include <re2/re2.h>

#include <fmt/format.h>

#include "analyze/analyzers/diagnostic_log.h"
#include "analyze/analyzers/thresholds.h"
#include "analyze/base_analyzer.h"

namespace gvx::analyze {

namespace {

constexpr std::size_t kMaxFileSystems = 500;

struct FileSystemUse {
    std::string mountPoint;
    std::string kind;  // "space" or "inodes"
    int percent;
    Evidence evidence;
};

// Splits on runs of blanks and tabs and yields no empty fields: "  /dev/sda1   50G" gives
// "/dev/sda1" and "50G".
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Whether `path` lies on the file system mounted at `mountPoint`.
bool isBelow(std::string_view path, std::string_view mountPoint) {
    // The root file system holds every absolute path.
    if (mountPoint == "/") return path.starts_with("/");
    // The character after the prefix must be a slash: "/mnt" holds "/mnt/data" but not "/mntx".
    return path == mountPoint ||
           (path.starts_with(mountPoint) && path.size() > mountPoint.size() && path[mountPoint.size()] == '/');
}

// Reads the df outputs line by line, finding each entry's use column in its header, and takes the
// storage folder from the diagnostic log; onEntryEnd resets the per-entry header state, so each df
// output reads its own header.
class Disks final : public BaseAnalyzer {
public:
    using BaseAnalyzer::BaseAnalyzer;

    std::vector<Finding> Finish(const AnalysisContext&) override {
        // The log alone tells where the storage folder is, not how full anything is.
        if (!sawDf_) return {finding(Level::skipped, "not analyzed: the bundle holds no df output (system/df.txt)")};
        std::vector<Finding> out;
        const FileSystemUse* storage = nullptr;
        // The storage folder's file system is the longest space mount point that holds it: for
        // /mnt/data/norvane with mounts / and /mnt/data, /mnt/data wins.
        for (const auto& fs : uses_) {
            if (!storageFolder_.empty() && fs.kind == "space" && isBelow(storageFolder_, fs.mountPoint) &&
                (storage == nullptr || fs.mountPoint.size() > storage->mountPoint.size())) {
                storage = &fs;
            }
        }
        std::size_t below = 0;
        for (const auto& fs : uses_) {
            // Compared by mount point, so the inodes figure of that file system names the folder
            // too.
            bool holdsStorage = !storageFolder_.empty() && isBelow(storageFolder_, fs.mountPoint) &&
                                storage != nullptr && storage->mountPoint == fs.mountPoint;
            std::string title =
                fmt::format("file system {} has {}% of its {} in use{}", fs.mountPoint, fs.percent, fs.kind,
                            holdsStorage ? fmt::format(" (it holds the storage folder {})", storageFolder_) : "");
            // Every figure is judged on its own, so one file system can give a space and an inodes
            // finding.
            if (fs.percent >= thresholds::kDiskUseFailPercent) {
                out.push_back(finding(Level::fail, title, fs.evidence));
            } else if (fs.percent >= thresholds::kDiskUseWarnPercent) {
                out.push_back(finding(Level::warn, title, fs.evidence));
            } else {
                ++below;
            }
        }
        // When the storage file system is at or above the warn level, the loop above has already
        // reported it.
        if (storage != nullptr && storage->percent < thresholds::kDiskUseWarnPercent) {
            out.push_back(finding(Level::pass,
                                  fmt::format("the storage folder {} is on {}, {}% of its space in use", storageFolder_,
                                              storage->mountPoint, storage->percent),
                                  storage->evidence));
        }
        if (below > 0) {
            out.push_back(finding(Level::pass, fmt::format("{} file system figure{} below {}% in use", below,
                                                           below == 1 ? "" : "s", thresholds::kDiskUseWarnPercent)));
        }
        // A df output was read, yet no line gave a figure.
        if (out.empty()) out.push_back(finding(Level::skipped, "no file system figures in the df outputs"));
        return out;
    }

protected:
    void onLine(const std::string& entry, std::string_view line, std::size_t number) override {
        // Log lines only serve to find the storage folder.
        if (entry == kDiagnosticLogEntry) {
            readStorageFolder(line);
            return;
        }
        auto f = fields(line);
        // The first line, and each line until a header with a use column is found, is read as a
        // header; a df output without a known header gives no figures.
        if (number == 1 || useColumn_ < 0) {
            readHeader(f);
            return;
        }
        // A long device name is printed alone, its figures on the next line.
        if (f.size() == 1 && !wrapped_) {
            wrapped_ = true;
            return;
        }
        // With the header "Filesystem Size Used Avail Use% Mounted on", useColumn_ is 4; the line
        // after a lone device name, "50G 20G 30G 40% /", lacks the device field, so column 3 holds
        // "40%".
        std::size_t column = static_cast<std::size_t>(useColumn_) - (wrapped_ ? 1 : 0);
        wrapped_ = false;
        // At least one field must follow the use column to give the mount point.
        if (f.size() <= column + 1 || uses_.size() >= kMaxFileSystems) return;
        std::string_view use = f[column];
        if (use.empty() || use.back() != '%') return;  // "-" for file systems without inodes
        int percent = 0;
        // Digits only, and anything above 1000 is rejected so the sum cannot overflow: "40%" gives
        // 40.
        for (char c : use.substr(0, use.size() - 1)) {
            if (c < '0' || c > '9') return;
            percent = percent * 10 + (c - '0');
            if (percent > 1000) return;
        }
        // The mount point is the rest of the line: it may hold blanks.
        std::string_view mountPoint = line.substr(static_cast<std::size_t>(f[column + 1].data() - line.data()));
        uses_.push_back(
            {std::string(mountPoint), inodes_ ? "inodes" : "space", percent, MakeEvidence(entry, number, line)});
    }

    void onEntryEnd(const std::string& entry) override {
        if (entry == kDiagnosticLogEntry) return;
        sawDf_ = true;
        useColumn_ = -1;
        // inodes_ is not reset; the next header sets it.
        wrapped_ = false;
    }

private:
    void readHeader(const std::vector<std::string_view>& f) {
        for (std::size_t i = 0; i < f.size(); ++i) {
            // "Capacity" figures count as space.
            if (f[i] == "Use%" || f[i] == "IUse%" || f[i] == "Capacity") {
                useColumn_ = static_cast<int>(i);
                inodes_ = f[i] == "IUse%";
                return;
            }
        }
    }

    // Preparation records where it found the storage folder: "... ✓ found /mnt/data/norvane for runner r1".
    void readStorageFolder(std::string_view line) {
        // Compiled once; captures the absolute path after "found ".
        static const RE2 re(R"(found (/\S*) for runner )");
        std::string folder;
        // Only the first folder found is kept.
        if (storageFolder_.empty() && RE2::PartialMatch(line, re, &folder)) storageFolder_ = folder;
    }

    std::vector<FileSystemUse> uses_;
    std::string storageFolder_;
    int useColumn_ = -1;
    bool inodes_ = false;
    bool wrapped_ = false;
    bool sawDf_ = false;
};

}  // namespace

AnalyzerPtr NewDisksAnalyzer(const AnalyzerRow& row) { return std::make_unique<Disks>(row); }

}  // namespace gvx::analyze
