/*
 * Scans the image list once, keeping the best platform reference found so far and replacing it
 * only when a later image's tag is strictly newer. Tags are compared through lessThanVersion, and
 * a parse error from it aborts the whole choice.
 */
#include "collectors/zkstat/image_choice.h"

#include "base/semver.h"

namespace gvx::collectors::zkstat {

namespace {

constexpr std::string_view kRepositoryMarker = "norvane-gvx";
constexpr std::string_view kLowestVersion = "3.0.0";

}  // namespace

Result<bool> lessThanVersion(std::string_view a, std::string_view b) { return LessThanVersion(a, b); }

Result<std::optional<std::string>> chooseImage(const std::vector<world::ImageSummary>& images) {
    std::optional<std::string> repository;
    std::string chosenTag;
    for (const auto& image : images) {
        if (image.RepoTags.empty()) continue;
        const std::string& repoTag = image.RepoTags.front();
        // Split at the first ":", so a registry with a port leaves only the host as repository
        // and the image is passed over.
        auto colon = repoTag.find(':');
        if (colon == std::string::npos) continue;
        std::string repo = repoTag.substr(0, colon);
        std::string tag = repoTag.substr(colon + 1);
        if (repo.find(kRepositoryMarker) == std::string::npos) continue;

        // Pre-releases of 3.0.0 itself count too.
        if (tag.rfind(kLowestVersion, 0) != 0) {
            auto older = lessThanVersion(tag, kLowestVersion);
            if (!older) return older.error();
            if (*older) continue;
        }
        // Replaced only by a strictly newer tag: with 3.2.0 chosen, a later 3.2.0 keeps the first,
        // while 3.3.0 replaces it.
        if (repository) {
            auto newer = lessThanVersion(chosenTag, tag);
            if (!newer) return newer.error();
            if (!*newer) continue;
        }
        repository = std::move(repo);
        chosenTag = std::move(tag);
    }
    // An empty optional rather than an error, since the caller turns "no suitable image" into a
    // skipped run.
    if (!repository) return std::optional<std::string>();
    return std::optional<std::string>(*repository + ":" + chosenTag);
}

}  // namespace gvx::collectors::zkstat
