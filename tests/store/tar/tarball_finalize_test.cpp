/*
 * Checks Finalize, which adds the run's log file as the bundle's last entry and closes the bundle.
 * The first test logs before and during Finalize and checks that the stored log holds those
 * records, ends with the Finalizing record, and that the closed bundle refuses further additions.
 * The second gives a log that does not exist and no logging, and checks that the loss is reported
 * on stderr while the bundle still closes complete.
 */
#include <gtest/gtest.h>

#include "logging/logging.h"
#include "store/tar/support/bundle_fixture.h"

namespace gvx::store::tar::testing {
namespace {

TEST_F(BundleTest, FinalizeAddsTheLogLastUnderTheGivenPathAndCloses) {
    auto tarball = NewBundle();
    auto logging = logging::Logging::New(fs, dir.Path("run.log"));
    ASSERT_TRUE(logging) << logging.error().message();
    (*logging)->NewLogger("main").Info("collecting");
    ASSERT_TRUE(tarball->AddData("base/manifest.json", "{}"));

    // The entry name is taken as given, even with a leading "..".
    ASSERT_TRUE(tarball->Finalize(logging->get(), fs, dir.Path("run.log"), "../unjoined/gvx-diagnostics.log"));
    Bundle bundle = ReadBundle(bundlePath);
    ASSERT_TRUE(bundle.complete) << bundle.error;
    ASSERT_EQ(bundle.entries.size(), 2u);
    const Entry& log = bundle.entries.back();
    EXPECT_EQ(log.name, "../unjoined/gvx-diagnostics.log");  // used as given
    // Records are tab-separated fields ending in a newline.
    EXPECT_NE(log.data.find("\tINFO\tmain\tcollecting\n"), std::string::npos) << log.data;
    EXPECT_NE(log.data.find("\tINFO\tstore.tar\tAdding log file: " + dir.Path("run.log") + "\n"), std::string::npos)
        << log.data;
    // The text, two spaces included, must match the logged record exactly.
    std::string finalizing = "\tINFO\tstore.tar\tFinalizing  the tar: " + tarball->Filepath() + "\n";
    // Guards the substr below, whose start would otherwise underflow and throw.
    ASSERT_GE(log.data.size(), finalizing.size());
    EXPECT_EQ(log.data.substr(log.data.size() - finalizing.size()), finalizing)
        << "the log ends with the Finalizing record";

    // Finalize closes the bundle, so a later addition is refused.
    EXPECT_FALSE(tarball->AddData("late", "x"));
}

TEST_F(BundleTest, FinalizeWithoutAReadableLogReportsItAndStillCloses) {
    auto tarball = NewBundle();
    ASSERT_TRUE(tarball->AddData("base/manifest.json", "{}"));
    std::string missing = dir.Path("missing.log");

    ::testing::internal::CaptureStderr();
    // The bundle itself is sound: a missing log is reported, not a failed bundle.
    EXPECT_TRUE(tarball->Finalize(nullptr, fs, missing, "base/gvx-diagnostics.log"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not add the diagnostic log '" + missing + "' to the bundle"), std::string::npos) << err;

    Bundle bundle = ReadBundle(bundlePath);
    ASSERT_TRUE(bundle.complete) << bundle.error;
    // Only the manifest: the missing log adds no entry.
    ASSERT_EQ(bundle.entries.size(), 1u);
}

}  // namespace
}  // namespace gvx::store::tar::testing
