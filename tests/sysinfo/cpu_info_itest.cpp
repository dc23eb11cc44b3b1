// Processor facts of the machine the tests run on.

#include <gtest/gtest.h>

#include <sstream>

#include "sysinfo/cpu_info.h"
#include "sysinfo/support/shell.h"

namespace gvx::sysinfo {
namespace {

using testing::Shell;

// CPUInfo must give one entry per processor line of /proc/cpuinfo, numbered from 0 in order, each
// counting one core and a positive frequency.
TEST(RealCPU, OneEntryPerProcessorOfCpuinfo) {
    auto cpus = CPUInfo();
    ASSERT_TRUE(cpus) << cpus.error().message();
    ASSERT_EQ(std::to_string(cpus->size()), Shell("grep -c '^processor' /proc/cpuinfo"));
    for (size_t i = 0; i < cpus->size(); ++i) {
        const auto& c = (*cpus)[i];
        EXPECT_EQ(c.CPU, static_cast<int>(i));
        EXPECT_EQ(c.Cores, 1);
        EXPECT_GT(c.Mhz, 0);
        // awk prints the model name of the (i+1)th model-name line; when cpuinfo has no such line,
        // the name is not compared.
        std::string modelName =
            Shell("awk -F': ' '/^model name/ {n++; if (n == " + std::to_string(i + 1) + ") print $2}' /proc/cpuinfo");
        if (!modelName.empty()) {
            EXPECT_EQ(c.ModelName, modelName);
        }
    }
}

TEST(RealCPU, TotalTimesAreTheKernelTicksInSeconds) {
    // Reads the first /proc/stat line; nice is read only to skip its column, and user, system and
    // idle are kept in that order.
    auto ticks = [] {
        std::istringstream line(Shell("head -1 /proc/stat"));
        std::string cpu;
        double user = 0, nice = 0, system = 0, idle = 0;
        line >> cpu >> user >> nice >> system >> idle;
        return std::vector<double>{user, system, idle};
    };
    // CLK_TCK is ticks per second, so ticks / hz gives seconds.
    double hz = std::stod(Shell("getconf CLK_TCK"));
    // Sampling before and after CPUTimes brackets its values, and 1e-9 allows for floating-point
    // rounding.
    auto before = ticks();
    auto times = CPUTimes();
    auto after = ticks();
    ASSERT_TRUE(times) << times.error().message();
    ASSERT_EQ(times->size(), 1u);
    const auto& t = times->front();
    EXPECT_EQ(t.CPU, "cpu-total");
    const double got[] = {t.User, t.System, t.Idle};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GE(got[i], before[i] / hz - 1e-9);
        EXPECT_LE(got[i], after[i] / hz + 1e-9);
    }
}

}  // namespace
}  // namespace gvx::sysinfo
