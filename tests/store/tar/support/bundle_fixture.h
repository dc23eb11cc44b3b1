#pragma once
// A temporary folder with a bundle being written in it, through the real file system.

#include <gtest/gtest.h>

#include <string>

#include "store/tar/support/bundle_reader.h"
#include "store/tar/tarball.h"
#include "testsupport/temp_dir.h"
#include "world/real/os_fs.h"

namespace gvx::store::tar::testing {

class BundleTest : public ::testing::Test {
protected:
    // Creates the bundle, keeping createNewTar's console line out of the test output.
    TarballPtr NewBundle(const std::string& name = "bundle.tar.gz") {
        bundlePath = dir.Path(name);
        ::testing::internal::CaptureStdout();
        auto created = createNewTar(fs, bundlePath);
        createdLine = ::testing::internal::GetCapturedStdout();
        if (!created) {
            ADD_FAILURE() << created.error().message();
            return nullptr;
        }
        return *created;
    }

    // Closes and reads the bundle back, failing the test unless it is well-formed.
    Bundle CloseAndRead(Tarball& tarball) {
        tarball.Close();
        Bundle bundle = ReadBundle(bundlePath);
        EXPECT_TRUE(bundle.complete) << bundle.error;
        return bundle;
    }

    world::FileInfo Lstat(const std::string& path) {
        auto info = fs.LstatIfPossible(path);
        if (!info) throw std::runtime_error(info.error().message());
        return *info;
    }

    testsupport::TempDir dir{"gvx-tar-test"};
    world::OsFs fs;
    std::string bundlePath;
    std::string createdLine;
};

}  // namespace gvx::store::tar::testing
