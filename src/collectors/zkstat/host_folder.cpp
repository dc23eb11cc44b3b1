#include "collectors/zkstat/host_folder.h"

#include <fmt/format.h>

#include "collectors/zkstat/tool_run.h"

namespace gvx::collectors::zkstat {

namespace {

constexpr const char* kStatsFolder = "zk-stats";
constexpr uint32_t kFolderPerm = 0755;

}  // namespace

HostFolders::HostFolders(world::FileSystem& fs, std::string basepath)
    : fs_(fs), basepath_(std::move(basepath)), root_(basepath_ + "/" + kStatsFolder) {}

HostFolders::~HostFolders() {
    onInterrupt_.reset();
    if (rootMade_) (void)fs_.RemoveAll(root_);
}

std::string HostFolders::HostPath(int n) const { return fmt::format("{}/{}", root_, n); }

std::string HostFolders::ContainerPath(int n) { return fmt::format("{}/{}/{}", kOutputMountPoint, kStatsFolder, n); }

Status HostFolders::prepareRoot() {
    if (rootMade_) return Ok();
    if (Status made = fs_.MkdirAll(basepath_, kFolderPerm); !made) return made;
    // RemoveAll removes a symbolic link itself and never descends through one.
    (void)fs_.RemoveAll(root_);
    // Fails when the name was taken again in between: then nothing of ours is there to trust.
    // An interrupted run removes the folder as well (this object outlives the registration).
    auto made = runtime::Cleanups::Process().Make([this] { return fs_.Mkdir(root_, kFolderPerm); },
                                                  [this] { (void)fs_.RemoveAll(root_); });
    if (!made) return made.error();
    onInterrupt_.emplace(*made);
    rootMade_ = true;
    return Ok();
}

Status HostFolders::Prepare(int n) {
    if (Status root = prepareRoot(); !root) return root;
    const std::string path = HostPath(n);
    (void)fs_.RemoveAll(path);
    return fs_.Mkdir(path, kFolderPerm);
}

void HostFolders::Remove(int n) { (void)fs_.RemoveAll(HostPath(n)); }

}  // namespace gvx::collectors::zkstat
