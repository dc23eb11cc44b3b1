// Bundles a folder tree through the bundle archive, the way the collectors add files: one
// AddFile per entry, in walk order. Used by bundle_throughput.sh.
//
//   bundle_tree <folder> <output.tar.gz>

#include <cstdio>
#include <filesystem>
#include <string>

#include "store/tar/tarball.h"
#include "world/real/os_fs.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <output.tar.gz>\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path root = fs::path(argv[1]).lexically_normal();
    const std::string top = root.filename().empty() ? root.parent_path().filename().string() : root.filename().string();

    gvx::world::OsFs osfs;
    auto created = gvx::store::tar::createNewTar(osfs, argv[2]);
    if (!created) {
        std::fprintf(stderr, "%s\n", created.error().what());
        return 1;
    }
    auto& tarball = *created;
    int failures = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string path = it->path().string();
        auto info = osfs.LstatIfPossible(path);
        if (!info) {
            std::fprintf(stderr, "%s\n", info.error().what());
            ++failures;
            continue;
        }
        const std::string rel = top + "/" + it->path().lexically_relative(root).string();
        if (auto st = tarball->AddFile(osfs, path, *info, rel); !st) {
            std::fprintf(stderr, "%s: %s\n", rel.c_str(), st.error().what());
            ++failures;
        }
    }
    if (ec) {
        std::fprintf(stderr, "walking %s: %s\n", root.c_str(), ec.message().c_str());
        ++failures;
    }
    tarball->Close();
    return failures == 0 ? 0 : 1;
}
