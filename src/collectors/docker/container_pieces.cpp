/*
 * Decides from a container's labels and name which of three layouts its pieces use, and stores
 * each piece there through the tar writer. For picks the case and fills in the names once. parts
 * lists the path elements for a suffix, and EntryPath joins them to check that the entry stays
 * inside the bundle folder. Write and WriteFile call EntryPath first and then pass the same names
 * to the matching store call. The runner label wins over the kind label when a container has both.
 */
#include "collectors/docker/container_pieces.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/path.h"
#include "base/text.h"

namespace gvx::collectors::docker {

namespace {

std::string label(const world::ContainerSummary& container, const char* name) {
    auto it = container.Labels.find(name);
    // A missing label gives "", so the formats below get an empty field instead of failing.
    return it == container.Labels.end() ? std::string() : it->second;
}

bool hasLabel(const world::ContainerSummary& container, const char* name) {
    return container.Labels.find(name) != container.Labels.end();
}

// The platform version of the image: the label's value up to its first "-".
std::string imageVersion(const world::ContainerSummary& container) {
    std::string v = label(container, kVersionLabel);
    // "7.1.0-rc1" gives "7.1.0"; a value without '-' is kept whole, since find returns npos; a
    // missing label gives "".
    return v.substr(0, v.find('-'));
}

}  // namespace

std::string firstName(const world::ContainerSummary& container) {
    return container.Names.empty() ? std::string() : container.Names.front();
}

ContainerPieces ContainerPieces::For(const world::ContainerSummary& container, const RE2& re) {
    ContainerPieces p;
    const std::string& id = container.Id;
    const std::string version = imageVersion(container);
    if (hasLabel(container, kRunnerNameLabel)) {
        p.case_ = Case::PlatformService;
        p.service_ = label(container, kRunnerNameLabel);
        // {:.12} cuts the id to 12 characters: service "api", version "7.1.0" and id
        // "0123456789abcdef" give "api_7.1.0_0123456789ab".
        p.stem_ = fmt::format("{}_{}_{:.12}", p.service_, version, id);
    } else if (hasLabel(container, kKindLabel)) {
        p.case_ = Case::UserInstance;
        p.kind_ = label(container, kKindLabel);
        p.clusterID_ = label(container, kClusterIDLabel);
        p.instanceID_ = label(container, kInstanceIDLabel);
        // The ".log" is part of the stem, so each piece name is stem plus suffix, e.g.
        // "0123456789ab_es-8.0.log.top".
        p.stem_ = fmt::format("{:.12}_{}-{}", id, p.kind_, label(container, kTypeVersionLabel)) + ".log";
    } else {
        p.case_ = Case::OtherPlatform;
        const std::string name = firstName(container);
        std::string set, service;
        // The service is group 2: "/frc-proxy-main-api" gives "api", with "proxy-main" as the set.
        if (RE2::PartialMatch(name, re, &set, &service)) {
            p.service_ = service;
        } else if (name.rfind("/frc-", 0) == 0) {
            p.service_ = name.substr(5);
        } else {
            // Any other name is used whole, leading '/' included.
            p.service_ = name;
        }
        p.stem_ = fmt::format("{}_{}_{:.12}", p.service_, version, id);
    }
    return p;
}

std::vector<std::string> ContainerPieces::parts(const std::string& suffix) const {
    switch (case_) {
        case Case::PlatformService: return {"services", service_, stem_ + suffix};
        case Case::UserInstance: return {kind_, clusterID_, instanceID_, stem_ + suffix};
        case Case::OtherPlatform: break;
    }
    // Here the stem is a folder and the suffix a name of its own: services/E/<stem>/.top.
    return {"services", service_, stem_, suffix};
}

Result<std::string> ContainerPieces::EntryPath(const std::string& suffix) const {
    // Joined below a stand-in base folder exactly as the bundle writer joins below the real one.
    static constexpr std::string_view base = "base";
    std::vector<std::string> pieces = parts(suffix);
    std::vector<std::string_view> elements{base};
    elements.insert(elements.end(), pieces.begin(), pieces.end());
    std::string joined = JoinPath(elements);
    // The joined path must begin with "base/" and have something after it; the returned path has
    // that prefix cut off.
    if (joined.size() <= base.size() + 1 || joined.compare(0, base.size() + 1, "base/") != 0) {
        std::vector<std::string_view> raw(pieces.begin(), pieces.end());
        // The error shows the unjoined elements with '/' between them.
        return Errorf("refusing container entry {}: it would lie outside the bundle folder",
                      Quote(fmt::format("{}", fmt::join(raw, "/"))));
    }
    return joined.substr(base.size() + 1);
}

Status ContainerPieces::Write(const store::tar::SugaredTarwriter& store, const std::string& suffix,
                              std::string_view data) const {
    // Checked first so that no refused entry reaches the store.
    if (auto path = EntryPath(suffix); !path) return path.error();
    switch (case_) {
        case Case::PlatformService: return store.AddServiceData(service_, stem_ + suffix, data);
        case Case::UserInstance: return store.AddClusterData(kind_, clusterID_, instanceID_, stem_ + suffix, data);
        case Case::OtherPlatform: break;
    }
    // The stem and suffix joined by '/' match the folder layout that parts gives this case.
    return store.AddServiceData(service_, stem_ + "/" + suffix, data);
}

Status ContainerPieces::WriteFile(const store::tar::SugaredTarwriter& store, const std::string& suffix,
                                  world::FileSystem& fs, const std::string& path, const world::FileInfo& info) const {
    if (auto entry = EntryPath(suffix); !entry) return entry.error();
    switch (case_) {
        case Case::PlatformService: return store.AddServiceFile(fs, path, info, service_, {stem_ + suffix});
        case Case::UserInstance:
            // The instance's four elements are joined here into one relative path for the store.
            return store.AddClusterFile(fs, path, info, JoinPath({kind_, clusterID_, instanceID_, stem_ + suffix}));
        case Case::OtherPlatform: break;
    }
    return store.AddServiceFile(fs, path, info, service_, {stem_, suffix});
}

}  // namespace gvx::collectors::docker
