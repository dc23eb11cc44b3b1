#pragma once
// A fresh temporary folder for one test, removed with everything in it when the object goes
// (also folders a test left unreadable). Header-only; no project code needed.
//
//   gvx::testsupport::TempDir dir;
//   std::string log = dir.Path("logs/run.log");   // dir.path() + "/logs/run.log"
//   dir.WriteFile("logs/run.log", "text");          // makes "logs" first

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace gvx::testsupport {

class TempDir {
public:
    // Made below $TMPDIR (or /tmp) with a name starting with `prefix`.
    explicit TempDir(const std::string& prefix = "gvx-test") {
        const char* base = getenv("TMPDIR");
        std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + templ);
        path_ = buf.data();
    }
    ~TempDir() { ForceRemoveAll(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's absolute path, without a trailing "/".
    const std::string& path() const { return path_; }
    // `rel` below the folder.
    std::string Path(const std::string& rel) const { return rel.empty() ? path_ : path_ + "/" + rel; }

    // Writes `content` to `rel` below the folder, making its parent folders; returns the path.
    std::string WriteFile(const std::string& rel, const std::string& content) const {
        std::string p = Path(rel);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + p);
        return p;
    }

    // Makes `rel` below the folder with its parents; returns the path.
    std::string Mkdir(const std::string& rel) const {
        std::string p = Path(rel);
        std::filesystem::create_directories(p);
        return p;
    }

    // Removes `p` and everything below it, giving folders owner permissions first so that an
    // unreadable folder does not stay behind. Never follows symbolic links.
    static void ForceRemoveAll(const std::filesystem::path& p) {
        namespace fs = std::filesystem;
        std::error_code ec;
        auto st = fs::symlink_status(p, ec);
        if (ec) return;
        if (st.type() == fs::file_type::directory) {
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
            std::vector<fs::path> children;
            for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
                children.push_back(it->path());
            for (const auto& c : children) ForceRemoveAll(c);
        }
        fs::remove(p, ec);
    }

private:
    std::string path_;
};

}  // namespace gvx::testsupport
