/*
 * Checks how Config names the diagnostic bundle and log from the runner name and the local start
 * time. It also checks how the bundle and log paths join a base path that may have a trailing
 * slash, a "." or a ".." part. A copy of a Config keeps its own plain fields but points at the
 * same deployment filter object.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "config/config.h"

namespace gvx::config {
namespace {

// Builds a time point from local calendar fields; tm_isdst of -1 lets mktime decide whether
// daylight saving applies, so the stamp diagDate writes in local time gives back the same fields.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

TEST(Config, NamesBundleAndLogAfterRunnerAndStartTime) {
    auto c = Config::New();
    c.StartTime = localTime(2025, 3, 5, 2, 11, 6);
    c.RunnerName = "myrunner";
    c.DiagnosticFilename = "gvxdiag-" + c.RunnerName + c.diagDate();
    EXPECT_EQ(c.DiagnosticFilename, "gvxdiag-myrunner-20250305-021106");
    // Every base path here comes down to /tmp, for example /var/../tmp goes up from /var to the
    // root and then into tmp, so all four must give the same two paths.
    for (std::string base : {"/tmp", "/tmp/", "/tmp/./", "/var/../tmp"}) {
        c.Basepath = base;
        EXPECT_EQ(c.DiagnosticTarFilePath(), "/tmp/gvxdiag-myrunner-20250305-021106.tar.gz") << base;
        EXPECT_EQ(c.DiagnosticLogFilePath(), "/tmp/gvxdiag-myrunner-20250305-021106.log") << base;
    }
}

TEST(Config, DateSuffixAlwaysHasTwoDigitFields) {
    auto c = Config::New();
    c.StartTime = localTime(2024, 1, 2, 3, 4, 5);
    EXPECT_EQ(c.diagDate(), "-20240102-030405");
    c.StartTime = localTime(2024, 12, 31, 23, 59, 58);
    EXPECT_EQ(c.diagDate(), "-20241231-235958");
}

TEST(Config, CopiesShareServicesButNotPlainFields) {
    auto c = Config::New();
    c.DeploymentFilter = config::DefaultDeploymentFilter();
    Config copy = c;
    copy.RunnerName = "changed";
    EXPECT_TRUE(c.RunnerName.empty());
    EXPECT_EQ(copy.DeploymentFilter.get(), c.DeploymentFilter.get());
}

}  // namespace
}  // namespace gvx::config
