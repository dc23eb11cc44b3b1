// The parallel gzip stream on its own, with blocks small enough that a few kilobytes cross many
// of them: what comes out is the input, member after member, whatever the cut, the number of
// workers or the way the input is handed over; the first output failure sticks.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "store/tar/internal/parallel_gzip_writer.h"
#include "store/tar/support/bundle_reader.h"
#include "store/tar/support/faulty_fs.h"
#include "testsupport/temp_dir.h"

namespace gvx::store::tar::testing {
namespace {

using internal::ParallelGzipWriter;

// Log-like text: compressible, but not one repeated pattern.
std::string logText(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(n + 64);
    while (s.size() < n) {
        s += "2025-03-05T02:06:11Z INFO [runner-" + std::to_string(rng() % 10) + "] request " + std::to_string(rng()) +
             " took " + std::to_string(rng() % 3000) + " ms\n";
    }
    s.resize(n);
    return s;
}

class ParallelGzip : public ::testing::Test {
protected:
    std::unique_ptr<ParallelGzipWriter> Open(world::FileSystem& fs, ParallelGzipWriter::Options options) {
        auto file = fs.OpenFile(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (!file) throw std::runtime_error(file.error().message());
        out = *file;
        auto writer = ParallelGzipWriter::Start(out, options);
        if (!writer) throw std::runtime_error(writer.error().message());
        return std::move(*writer);
    }

    testsupport::TempDir dir{"gvx-pgz-test"};
    std::string path = dir.Path("out.gz");
    world::OsFs fs;
    world::FilePtr out;
};

TEST_F(ParallelGzip, EveryCutReadsBackAsTheInputInOrder) {
    constexpr size_t kBlock = 1000;  // not a power of two: pieces and blocks never line up
    struct Case {
        size_t size;
        int workers;
        size_t piece;  // bytes per Write
    };
    const Case cases[] = {
        {0, 2, 1},
        {1, 2, 1},
        {kBlock - 1, 2, 7},
        {kBlock, 3, kBlock},
        {kBlock + 1, 3, 333},
        {7 * kBlock + 3, 1, 512},
        // Far more blocks than slots: the ring of slots wraps many times.
        {97 * kBlock + 5, 3, 4096},
        {97 * kBlock + 5, 4, 97 * kBlock + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << c.workers << " workers, pieces of " << c.piece);
        const std::string input = logText(c.size, static_cast<unsigned>(c.size));
        auto writer = Open(fs, {kBlock, c.workers});
        EXPECT_EQ(writer->Workers(), c.workers);
        for (size_t at = 0; at < input.size(); at += c.piece) {
            ASSERT_TRUE(writer->Write(input.data() + at, std::min(c.piece, input.size() - at)));
        }
        ASSERT_TRUE(writer->Finish());
        ASSERT_TRUE(out->Close());

        EXPECT_EQ(Gunzip(path), input);
        // One member per block begun, and one for an empty stream.
        auto headers = GzipMemberHeaders(path);
        EXPECT_EQ(headers.size(), std::max<size_t>(1, (c.size + kBlock - 1) / kBlock));
        for (const auto& h : headers) {
            EXPECT_EQ(h.id1, 0x1f);
            EXPECT_EQ(h.id2, 0x8b);
            EXPECT_EQ(h.method, 8);
            EXPECT_EQ(h.flags, 0) << "no name, comment, extra field or header checksum";
            EXPECT_EQ(h.mtime, 0u);
        }
    }
}

// The disk fills up in the middle of a member: the error is the write's own, it is returned by
// every later call, and nothing hangs with workers still holding blocks.
TEST_F(ParallelGzip, AFailedWriteInTheMiddleOfABlockSticks) {
    constexpr size_t kBlock = 4096;
    FaultyFs faulty;
    const std::string input = logText(200 * kBlock, 3);
    for (long long limit : {0LL, 10LL, 2500LL, 60000LL}) {
        SCOPED_TRACE(::testing::Message() << "writes fail after " << limit << " bytes");
        faulty.faults = Faults{limit, ENOSPC, 0, 0};
        auto writer = Open(faulty, {kBlock, 3});
        Status st = Ok();
        size_t at = 0;
        for (; st && at < input.size(); at += 1500) {
            st = writer->Write(input.data() + at, std::min<size_t>(1500, input.size() - at));
        }
        Status finished = writer->Finish();
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error().errnum(), ENOSPC) << finished.error().message();
        EXPECT_EQ(finished.error().message().rfind("write " + path, 0), 0u) << finished.error().message();
        // Six slots hold far less than the input: the failure shows while writing goes on.
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), finished.error().message());
        ASSERT_TRUE(writer->FirstError());
        EXPECT_EQ(writer->FirstError()->message(), finished.error().message());
        Status late = writer->Write("x", 1);
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error().message(), finished.error().message());
        EXPECT_EQ(writer->Finish().error().message(), finished.error().message());
        (void)out->Close();
        EXPECT_EQ(static_cast<long long>(ReadFile(path).size()), limit);
    }
}

TEST_F(ParallelGzip, WritingAfterFinishFails) {
    auto writer = Open(fs, {});
    ASSERT_TRUE(writer->Write("a", 1));
    ASSERT_TRUE(writer->Finish());
    Status late = writer->Write("b", 1);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "gzip: write after close");
    EXPECT_TRUE(writer->Finish()) << "Finish again returns the same outcome";
    ASSERT_TRUE(out->Close());
    EXPECT_EQ(Gunzip(path), "a");
}

// As many workers as processors the process may run on: a thread bound to one processor
// starts one.
TEST_F(ParallelGzip, WorkersFollowTheProcessorsThisThreadMayUse) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const int usable = CPU_COUNT(&before);
    EXPECT_EQ(Open(fs, {})->Workers(), std::min(usable, ParallelGzipWriter::kMaxWorkers));

    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    int workers = Open(fs, {})->Workers();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(workers, 1);
}

// The nice value of every thread of this process, by thread id.
std::map<int, int> threadNices() {
    std::map<int, int> nices;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return nices;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the command name (which may hold blanks) start at its closing parenthesis;
        // the nice value is field 19.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
            if (i == 19) nices[std::atoi(e->d_name)] = std::stoi(field);
        }
    }
    closedir(tasks);
    return nices;
}

TEST_F(ParallelGzip, WorkersRunAtLowerPriorityAndTheCallerDoesNot) {
    const int callerNice = threadNices()[static_cast<int>(gettid())];
    if (callerNice >= ParallelGzipWriter::kWorkerNice) GTEST_SKIP() << "the test runs at nice " << callerNice;
    auto writer = Open(fs, {4096, 3});
    // Each worker lowers its own priority when it starts: wait for all three, generously.
    int lowered = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        lowered = 0;
        for (auto [tid, nice] : threadNices()) lowered += nice == ParallelGzipWriter::kWorkerNice ? 1 : 0;
        if (lowered >= 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(lowered, 3);
    EXPECT_EQ(threadNices()[static_cast<int>(gettid())], callerNice);
    ASSERT_TRUE(writer->Finish());
}

}  // namespace
}  // namespace gvx::store::tar::testing
