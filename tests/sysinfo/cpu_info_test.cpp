/*
 * Checks CPUInfo and CPUTimes against fixture trees by pointing the HOST_PROC and HOST_SYS
 * environment variables at them, and checks ReadCPUInfo and ReadCPUTimes directly on temporary
 * roots for missing, short and malformed files. ScopedEnv puts each variable back as it was when
 * the test's scope ends, so tests leave the process environment as they found it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include "base/json.h"
#include "sysinfo/cpu_info.h"
#include "sysinfo/support/host_tree.h"
#include "testsupport/temp_dir.h"

namespace gvx::sysinfo {
namespace {

using testing::FixtureRoot;

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv runs, since the pointer getenv returns
    // may not survive the change.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was unset, so the destructor removes it rather than setting an empty
    // value.
    std::optional<std::string> old_;
};

TEST(CPUInfo, ProcessorEntriesWithMaximumFrequencyWhereKnown) {
    ScopedEnv proc("HOST_PROC", FixtureRoot("cpu/proc"));
    ScopedEnv sys("HOST_SYS", FixtureRoot("cpu/sys"));
    auto cpus = CPUInfo();
    ASSERT_TRUE(cpus) << cpus.error().message();
    // The whole result is compared as ordered compact JSON, which fixes member names, their order
    // and the number formats.
    EXPECT_EQ(DumpJSONCompact(nlohmann::ordered_json(*cpus)),
              R"([{"cpu":0,"vendorId":"GenuineIntel","family":"6","model":"85","stepping":4,"physicalId":"0",)"
              R"("coreId":"0","cores":1,"modelName":"Intel(R) Xeon(R) Processor @ 2.00GHz","mhz":3400,)"
              R"("cacheSize":36608,"flags":["fpu","vme","de","pse"],"microcode":"0x1"},)"
              R"({"cpu":1,"vendorId":"GenuineIntel","family":"6","model":"85","stepping":4,"physicalId":"0",)"
              R"("coreId":"1","cores":1,"modelName":"Intel(R) Xeon(R) Processor @ 2.00GHz","mhz":1995.312,)"
              R"("cacheSize":36608,"flags":["fpu","sse2"],"microcode":"0x1"}])");
}

TEST(CPUInfo, MissingFileFails) {
    testsupport::TempDir root("gvx-cpu");
    // Both roots are an empty directory, so cpuinfo is missing and the call fails.
    EXPECT_FALSE(ReadCPUInfo(root.path(), root.path()));
}

TEST(CPUTimes, TotalLineInSeconds) {
    ScopedEnv proc("HOST_PROC", FixtureRoot("cpu/proc"));
    auto times = CPUTimes();
    ASSERT_TRUE(times) << times.error().message();
    EXPECT_EQ(DumpJSONCompact(nlohmann::ordered_json(*times)),
              R"([{"cpu":"cpu-total","user":648.3,"system":105.92,"idle":787.73,"nice":0.12,"iowait":10.3,)"
              R"("irq":0.07,"softirq":1.52,"steal":55.92,"guest":0.03,"guestNice":0.01}])");
}

TEST(CPUTimes, OlderKernelsWithFewerColumnsAndBrokenFiles) {
    testsupport::TempDir root("gvx-cpu");
    // The columns are user, nice, system and idle in ticks: 100 200 300 400 come back as 1, 2, 3
    // and 4 seconds, and the absent columns as 0.
    root.WriteFile("stat", "cpu  100 200 300 400\nbtime 1\n");
    auto times = ReadCPUTimes(root.path());
    ASSERT_TRUE(times) << times.error().message();
    EXPECT_EQ(DumpJSONCompact(nlohmann::ordered_json(*times)),
              R"([{"cpu":"cpu-total","user":1,"system":3,"idle":4,"nice":2,"iowait":0,)"
              R"("irq":0,"softirq":0,"steal":0,"guest":0,"guestNice":0}])");

    // A file without a cpu line fails, and so does one whose columns are not numbers.
    root.WriteFile("stat", "btime 1\n");
    EXPECT_FALSE(ReadCPUTimes(root.path()));
    root.WriteFile("stat", "cpu  1 x 3 4\n");
    EXPECT_FALSE(ReadCPUTimes(root.path()));
}

}  // namespace
}  // namespace gvx::sysinfo
