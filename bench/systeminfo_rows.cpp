// The system information collector's rows on the real host: first every command row alone, one
// after the other, then the documents alone, then the whole collection as the collector runs it
// (all rows at once, then the documents). Prints the slowest single row, the sum of all rows,
// the documents' time and the whole's time, in seconds, then the processor time the whole took
// in the commands it started and in this process, on one line. On a machine with few
// processors the commands' own processor time, spread over every processor, is a floor that
// no way of starting them can beat.
// Used by systeminfo_rows.sh.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "collectors/systeminfo/system_info.h"
#include "config/config.h"
#include "store/tar/tarball.h"
#include "world/real/os_fs.h"
#include "world/real/real_world.h"

namespace si = gvx::collectors::systeminfo;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <storage folder> <scratch folder>\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    gvx::world::OsFs osfs;
    auto tarball = gvx::store::tar::createNewTar(osfs, std::string(argv[2]) + "/rows.tar.gz");
    if (!tarball) {
        std::fprintf(stderr, "%s\n", tarball.error().what());
        return 1;
    }
    auto cfg = gvx::config::Config::New();
    cfg.World = gvx::world::RealWorld();
    cfg.NorvaneFolder = argv[1];
    cfg.HasSar = gvx::world::RealWorld()->ExecWithCombinedOutput("sar", {"-V"}).status.has_value();
    cfg.Store = gvx::store::tar::SugaredTarwriter(*tarball, "bench");
    auto logger = cfg.NewLogger("system");

    double slowest = 0, sum = 0;
    for (const auto& row : si::NewSystemCmdTasks()) {
        auto copy = cfg;
        auto start = Clock::now();
        si::processCmd(row, copy, logger);
        double took = seconds(Clock::now() - start);
        slowest = std::max(slowest, took);
        sum += took;
    }
    auto start = Clock::now();
    (void)si::writeRuntimeDocuments(cfg);
    double documents = seconds(Clock::now() - start);
    auto cpu = [](int who) {
        rusage u{};
        ::getrusage(who, &u);
        auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
        return s(u.ru_utime) + s(u.ru_stime);
    };
    const double childrenBefore = cpu(RUSAGE_CHILDREN), selfBefore = cpu(RUSAGE_SELF);
    start = Clock::now();
    (void)si::runSystemCmds(si::NewSystemCmdTasks(), si::NewSystemFileTasks(), cfg, logger);
    double together = seconds(Clock::now() - start);
    const double childrenCpu = cpu(RUSAGE_CHILDREN) - childrenBefore, selfCpu = cpu(RUSAGE_SELF) - selfBefore;
    (*tarball)->Close();
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", slowest, sum, documents, together, childrenCpu, selfCpu);
    return 0;
}
