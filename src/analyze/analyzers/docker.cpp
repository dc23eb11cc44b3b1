// Docker: containers that exited with a non-zero status, restart or are unhealthy, from the
// container list; an Engine that could not be reached (the collector started, no list stored).

#include <re2/re2.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "analyze/analyzers/diagnostic_log.h"
#include "analyze/base_analyzer.h"

namespace gvx::analyze {

namespace {

constexpr std::string_view kContainersEntry = "system/docker-containers.json";

// Empty when the member is missing or not a string.
std::string text(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The first of Names, or else at most the first 12 characters of Id; both can be empty.
std::string firstName(const nlohmann::json& container) {
    auto it = container.find("Names");
    if (it != container.end() && it->is_array() && !it->empty() && it->front().is_string())
        return it->front().get<std::string>();
    std::string id = text(container, "Id");
    return id.substr(0, 12);
}

// Takes the container list whole through onDocument and the diagnostic log line by line through
// onLine, only to tell whether the Docker collector logged anything.
class Docker final : public BaseAnalyzer {
public:
    using BaseAnalyzer::BaseAnalyzer;

    std::vector<Finding> Finish(const AnalysisContext&) override {
        std::vector<Finding> out = oversizedDocuments();
        // Without a list, a record from the docker logger means the collector ran but stored
        // nothing, which fails; without one the entries were simply missing.
        if (!sawContainers_) {
            if (collectorStarted_) {
                out.push_back(finding(Level::fail,
                                      "the Docker Engine could not be reached: the bundle holds no container list",
                                      startRecord_));
            } else {
                out.push_back(skippedForMissingEntries());
            }
            return out;
        }
        for (auto& f : problems_) out.push_back(std::move(f));
        if (!unreadable_.empty()) out.push_back(finding(Level::warn, unreadable_));
        // The pass needs both a readable list and no problem container.
        if (problems_.empty() && unreadable_.empty()) {
            out.push_back(
                finding(Level::pass, fmt::format("{} container{}: none exited with an error, restarting or unhealthy",
                                                 containers_, containers_ == 1 ? "" : "s")));
        }
        return out;
    }

protected:
    // Only the container list comes as one document; the log still comes by lines.
    bool wantsDocument(std::string_view entry) const override { return entry == kContainersEntry; }

    void onLine(const std::string& entry, std::string_view line, std::size_t number) override {
        auto record = ParseLogRecord(line);
        // Only the first docker record is kept as evidence.
        if (record && record->logger == "docker" && !collectorStarted_) {
            collectorStarted_ = true;
            startRecord_ = MakeEvidence(entry, number, line);
        }
    }

    void onDocument(const std::string& entry, std::string_view document) override {
        // Set before parsing, so a broken list is reported as unreadable and not as an Engine that
        // could not be reached.
        sawContainers_ = true;
        auto list = nlohmann::json::parse(document, nullptr, false);
        // Only a literal JSON null gives no containers; text that does not parse gives a discarded
        // value, not null, and is reported as not a list.
        if (list.is_null()) return;  // no containers
        if (!list.is_array()) {
            unreadable_ = fmt::format("{} is not a JSON list of containers", entry);
            return;
        }
        // Anchored at the start and allowing a sign: "Exited (137) 2 hours ago" gives 137.
        static const RE2 exitStatus(R"(^Exited \((-?\d+)\))");
        for (const auto& c : list) {
            // Items that are not objects are neither judged nor counted.
            if (!c.is_object()) continue;
            ++containers_;
            std::string name = firstName(c), state = text(c, "State"), status = text(c, "Status");
            Evidence evidence = MakeEvidence(entry, 0, fmt::format("Names={} State={} Status={}", name, state, status));
            int code = 0;
            // A non-zero exit wins over restarting, which wins over unhealthy, so each container
            // gives at most one finding; "Exited (0)" passes on to the other checks.
            if (RE2::PartialMatch(status, exitStatus, &code) && code != 0) {
                problems_.push_back(
                    finding(Level::fail, fmt::format("container {} exited with status {}", name, code), evidence));
            } else if (state == "restarting" || status.starts_with("Restarting")) {
                problems_.push_back(finding(Level::fail, fmt::format("container {} is restarting", name), evidence));
            } else if (status.find("(unhealthy)") != std::string::npos) {
                problems_.push_back(finding(Level::fail, fmt::format("container {} is unhealthy", name), evidence));
            }
        }
    }

private:
    bool sawContainers_ = false;
    bool collectorStarted_ = false;
    std::optional<Evidence> startRecord_;
    std::vector<Finding> problems_;
    std::string unreadable_;
    std::size_t containers_ = 0;
};

}  // namespace

AnalyzerPtr NewDockerAnalyzer(const AnalyzerRow& row) { return std::make_unique<Docker>(row); }

}  // namespace gvx::analyze
