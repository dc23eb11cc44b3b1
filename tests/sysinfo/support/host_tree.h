#pragma once
// Host trees for the provider tests: checked-in fixture roots, writable copies of them, and a
// fixed local time zone.

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/temp_dir.h"

namespace gvx::sysinfo::testing {

inline std::string FixtureRoot(const std::string& name) {
    // Appended piece by piece: g++ 12 at -O2 warns falsely about `string + literal` here.
    std::string root = GVX_FIXTURES;
    root += "/sysinfo/";
    root += name;
    return root;
}

// A temporary folder holding a copy of a fixture root (links copied as links), for tests that
// change files under the provider's feet.
class HostCopy {
public:
    explicit HostCopy(const std::string& fixture) : dir_("gvx-sysinfo") {
        std::filesystem::copy(FixtureRoot(fixture), dir_.path(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    }
    const std::string& root() const { return dir_.path(); }
    std::string Write(const std::string& rel, const std::string& content) const { return dir_.WriteFile(rel, content); }
    std::string Mkdir(const std::string& rel) const { return dir_.Mkdir(rel); }
    void Remove(const std::string& rel) const { std::filesystem::remove_all(dir_.Path(rel)); }

private:
    testsupport::TempDir dir_;
};

// Sets TZ for the lifetime of the object ("XYZ-1" is a zone named XYZ one hour east of UTC,
// which needs no zone database).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace gvx::sysinfo::testing
