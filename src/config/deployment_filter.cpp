#include "config/deployment_filter.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace gvx::config {

namespace {

// Longest line read from a deployment list file; reading stops quietly at a longer one.
constexpr size_t kMaxLineBytes = 65536;

class SetFilter final : public DeploymentFilter {
public:
    explicit SetFilter(std::unordered_set<std::string> ids) : ids_(std::move(ids)) {}

    bool AppliesTo(const std::string& id, bool /*healthy*/) override { return ids_.count(id) > 0; }

private:
    const std::unordered_set<std::string> ids_;  // built before collection starts, read-only after
};

// Chooses the first N unhealthy deployments asked about. The counter is shared by every copy,
// and only atomically decremented, so concurrent questions never choose more than N.
class SizedUnhealthyFilter final : public DeploymentFilter {
public:
    explicit SizedUnhealthyFilter(std::shared_ptr<std::atomic<int32_t>> useCounter)
        : useCounter_(std::move(useCounter)) {}

    bool AppliesTo(const std::string& /*id*/, bool healthy) override {
        if (healthy) return false;
        return useCounter_->fetch_sub(1) - 1 >= 0;
    }

private:
    std::shared_ptr<std::atomic<int32_t>> useCounter_;
};

std::string_view trimSpace(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(kSpace);
    return s.substr(first, last - first + 1);
}

void addLine(std::unordered_set<std::string>& ids, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ids.emplace(trimSpace(line));
}

// Reads one ID per line. Stops quietly at an over-long line or a read error, keeping the IDs
// read before it.
std::unordered_set<std::string> readIDs(world::File& file) {
    std::unordered_set<std::string> ids;
    std::string pending;
    char buf[16384];
    while (true) {
        auto n = file.Read(buf, sizeof buf);
        if (!n) return ids;  // a partly read line is not an ID
        if (*n == 0) break;
        pending.append(buf, *n);
        size_t start = 0;
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
            if (nl - start > kMaxLineBytes) return ids;
            addLine(ids, std::string_view(pending).substr(start, nl - start));
        }
        pending.erase(0, start);
        if (pending.size() > kMaxLineBytes) return ids;
    }
    if (!pending.empty()) addLine(ids, pending);
    return ids;
}

}  // namespace

std::shared_ptr<DeploymentFilter> DefaultDeploymentFilter() {
    return std::make_shared<SizedUnhealthyFilter>(std::make_shared<std::atomic<int32_t>>(DefaultUnhealthyFilterN));
}

Result<std::shared_ptr<DeploymentFilter>> DeploymentFilterFromArgument(world::FileSystem& fs, const std::string& arg) {
    constexpr std::string_view kFilePrefix = "file:";
    if (arg.rfind(kFilePrefix, 0) == 0) {
        auto file = fs.Open(arg.substr(kFilePrefix.size()));
        if (!file) return file.error();
        auto ids = readIDs(**file);
        (void)(*file)->Close();  // read-only: nothing is lost if closing fails
        return std::shared_ptr<DeploymentFilter>(std::make_shared<SetFilter>(std::move(ids)));
    }
    std::unordered_set<std::string> ids;
    size_t start = 0;
    while (true) {
        const size_t comma = arg.find(',', start);
        ids.insert(arg.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return std::shared_ptr<DeploymentFilter>(std::make_shared<SetFilter>(std::move(ids)));
}

}  // namespace gvx::config
