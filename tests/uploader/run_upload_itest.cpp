// `run -U <id>`: the bundle the run made is uploaded to the service and finalized.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/upload_service.h"
#include "testsupport/subprocess.h"

namespace gvx::uploader {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(RunWithUploadID, UploadsTheBundleItMade) {
    char pattern[] = "/tmp/gvx-run-upload-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "storage/r1/services/runners/containers/docker");
    fs::create_directories(root / "out");

    testing::UploadService service;
    service.AddUpload("run-upload-id");
    auto r = testsupport::RunProcess(GVX_BINARY,
                                     {"run", "-f", (root / "storage").string(), "-t", (root / "out").string(),
                                      "--disableApiCalls", "-U", "run-upload-id"},
                                     {{"GVX_UPLOAD_URL", service.URL()}}, root.string());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Finished creating file: "));
    EXPECT_THAT(r.out, HasSubstr("File successfully uploaded and finalized\n"));
    EXPECT_TRUE(service.Problems().empty()) << ::testing::PrintToString(service.Problems());
    EXPECT_EQ(service.Finalized().count("run-upload-id"), 1u);
    fs::remove_all(root);
}

}  // namespace
}  // namespace gvx::uploader
