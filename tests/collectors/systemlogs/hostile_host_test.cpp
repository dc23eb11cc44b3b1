// The system logs collector on a host prepared with ordinary tricks, against real kernel
// objects: links out of the home folder, FIFOs and sockets among the logs, names that carry
// line breaks or are not UTF-8.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "collectors/systemlogs/file_collector.h"
#include "collectors/systemlogs/support/collector_harness.h"
#include "testsupport/outcome_printer.h"
#include "testsupport/subprocess.h"
#include "testsupport/temp_dir.h"
#include "world/real/real_world.h"

namespace gvx::collectors::systemlogs {
namespace {

using namespace std::chrono_literals;
using testing::CollectorRun;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

std::vector<std::string> withLevel(const std::vector<std::string>& records, const std::string& level) {
    std::vector<std::string> out;
    for (const auto& r : records) {
        if (r.rfind(level + "\t", 0) == 0) out.push_back(r);
    }
    return out;
}

// A storage folder with one ordinary log, so that a run always has something to add.
struct HostileHome {
    testsupport::TempDir dir{"gvx-hostile"};
    std::string home = dir.Path("norvane");
    std::string logs = home + "/r1/services/proxy/logs";

    HostileHome() { dir.WriteFile("norvane/r1/services/proxy/logs/proxy.log", "proxy\n"); }
};

// A link to a file outside the home folder is stored as a link with its real target and a
// warning, never read; a link to a file inside it is followed and its content stored.
TEST(SystemLogsHostile, LinksLeavingTheHomeFolderAreKeptAsLinks) {
    HostileHome h;
    h.dir.WriteFile("secret/shadow", "root:secret-hash:1:0:99999:7:::\n");
    h.dir.WriteFile("norvane/r1/services/proxy/data/real.log", "inside\n");
    fs::create_symlink(h.dir.Path("secret/shadow"), h.logs + "/innocent.log");
    fs::create_symlink("../data/real.log", h.logs + "/relative-inside.log");
    fs::create_symlink(h.home + "/r1/services/proxy/data/real.log", h.logs + "/absolute-inside.log");
    fs::create_symlink("/nonexistent/target", h.logs + "/dangling.log");
    CollectorRun run(world::RealWorld());
    run.cfg.NorvaneFolder = h.home;
    run.cfg.OlderThan = 72h;

    EXPECT_EQ(FileCollector().Run(run.cfg), Outcome::Collected("collected host logs for GVX"));

    auto entries = run.Entries();
    const auto& innocent = entries["services/proxy/logs/innocent.log"];
    EXPECT_EQ(innocent.linkTarget, h.dir.Path("secret/shadow"));
    EXPECT_EQ(innocent.data, "");
    EXPECT_EQ(entries["services/proxy/logs/dangling.log"].linkTarget, "/nonexistent/target");
    for (const char* inside : {"services/proxy/logs/relative-inside.log", "services/proxy/logs/absolute-inside.log"}) {
        EXPECT_EQ(entries[inside].data, "inside\n") << inside;
        EXPECT_EQ(entries[inside].linkTarget, "") << inside;
    }
    for (const auto& [name, entry] : entries) EXPECT_THAT(entry.data, Not(HasSubstr("secret-hash"))) << name;

    auto warnings = withLevel(run.LogRecords(), "WARN");
    EXPECT_THAT(warnings, Contains(HasSubstr("Not following symbolic link " + h.logs + "/innocent.log to " +
                                             h.dir.Path("secret/shadow"))));
    EXPECT_THAT(warnings, Contains(HasSubstr(h.logs + "/dangling.log")));
    EXPECT_THAT(warnings, Not(Contains(HasSubstr("inside.log"))));
}

// A FIFO nobody writes to and a listening socket among the logs: the run neither opens nor
// waits for them and finishes at once (a blocked open would hold the bundle for good).
TEST(SystemLogsHostile, FifoAndSocketInLogsFolderDoNotBlock) {
    HostileHome h;
    ASSERT_EQ(::mkfifo((h.logs + "/pipe.log").c_str(), 0644), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = h.logs + "/sock.log";
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strncpy(addr.sun_path, sockPath.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(sock, 4), 0);
    CollectorRun run(world::RealWorld());
    run.cfg.NorvaneFolder = h.home;
    run.cfg.OlderThan = 72h;

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(FileCollector().Run(run.cfg), Outcome::Collected("collected host logs for GVX"));
    // Far below any collector time-out; a blocking open would never return.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    ::close(sock);

    auto entries = run.Entries();
    EXPECT_EQ(entries["services/proxy/logs/proxy.log"].data, "proxy\n");
    for (const auto& [name, entry] : entries) EXPECT_EQ(entry.data.empty(), name != "services/proxy/logs/proxy.log");
}

// A name with a line break cannot forge a record of the diagnostic log, and a name that is not
// UTF-8 is stored byte for byte: read back with Python's tarfile, not only with our reader.
TEST(SystemLogsHostile, HostileNamesAreEscapedInTheLogAndKeptInTheBundle) {
    HostileHome h;
    const std::string forged = "x.log\n2026-01-01T00:00:00.000Z\tERROR\tmain\tforged";
    const std::string latin1 = std::string("caf\xe9-\xff.log");
    h.dir.WriteFile("norvane/r1/services/proxy/logs/" + forged, "forged name\n");
    h.dir.WriteFile("norvane/r1/services/proxy/logs/" + latin1, "latin1 name\n");
    CollectorRun run(world::RealWorld());
    run.cfg.NorvaneFolder = h.home;
    run.cfg.OlderThan = 72h;

    EXPECT_EQ(FileCollector().Run(run.cfg), Outcome::Collected("collected host logs for GVX"));

    auto records = run.LogRecords();
    for (const auto& r : records) EXPECT_THAT(r, Not(HasSubstr("\tforged"))) << r;
    // The mapping expressions' "." stops at the line break, so this name takes the fallback.
    EXPECT_THAT(records,
                Contains("INFO\tlogs\tAdding log file: x.log\\n2026-01-01T00:00:00.000Z\\tERROR\\tmain\\tforged"));

    testsupport::TempDir out("gvx-hostile-bundle");
    const std::string bundle = out.Path("bundle.tar.gz");
    {
        std::ofstream f(bundle, std::ios::binary);
        f << run.BundleBytes();
    }
    // Names and contents as bytes, hex-encoded so the check does not depend on any encoding.
    const std::string script =
        "import sys, tarfile\n"
        "t = tarfile.open(sys.argv[1], 'r:gz', encoding='utf-8', errors='surrogateescape')\n"
        "for m in t.getmembers():\n"
        "    if m.isfile():\n"
        "        name = m.name.encode('utf-8', 'surrogateescape')\n"
        "        print(name.hex(), t.extractfile(m).read().hex())\n";
    auto listed = testsupport::RunProcess("/usr/bin/env", {"-i", "/usr/bin/python3", "-c", script, bundle});
    ASSERT_EQ(listed.status, 0) << listed.err;
    auto hex = [](const std::string& s) {
        std::string out;
        for (unsigned char c : s) out += fmt::format("{:02x}", c);
        return out;
    };
    EXPECT_THAT(listed.out, HasSubstr(hex("diag/services/proxy/logs/" + latin1) + " " + hex("latin1 name\n")));
    EXPECT_THAT(listed.out, HasSubstr(hex("diag/services/" + forged) + " " + hex("forged name\n")));
}

}  // namespace
}  // namespace gvx::collectors::systemlogs
