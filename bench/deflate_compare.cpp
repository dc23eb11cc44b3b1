// Compression of log text by zlib and libdeflate at the bundle's level, one thread, on the same
// input cut into blocks of several sizes: throughput (input MB per CPU second) and output size.
//
//   deflate_compare FILE... [--level N] [--mib N]
//
// zlib's row "stream" is one gzip stream over the whole input, as one compressor would write it;
// the other rows compress each block as a gzip member of its own.

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

size_t zlibGzip(const unsigned char* in, size_t n, int level, std::vector<unsigned char>& out) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&zs, n) + 64);
    zs.next_in = const_cast<unsigned char*>(in);
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    if (rc != Z_STREAM_END) {
        std::fprintf(stderr, "zlib failed: %d\n", rc);
        std::exit(1);
    }
    size_t produced = zs.total_out;
    deflateEnd(&zs);
    return produced;
}

size_t zlibStream(const std::string& input, int level) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(256 * 1024);
    size_t total = 0;
    const size_t step = 512 * 1024;
    for (size_t pos = 0; pos <= input.size(); pos += step) {
        size_t take = std::min(step, input.size() - pos);
        bool last = pos + take >= input.size();
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + pos));
        zs.avail_in = static_cast<uInt>(take);
        int rc;
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            total += out.size() - zs.avail_out;
        } while (zs.avail_out == 0 || (last && rc != Z_STREAM_END));
        if (last) break;
    }
    deflateEnd(&zs);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int level = 6;
    size_t mib = 128;
    std::string input;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc) {
            mib = static_cast<size_t>(std::atol(argv[++i]));
        } else if (input.size() < mib << 20) {
            std::ifstream f(argv[i], std::ios::binary);
            input.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    }
    if (input.size() > mib << 20) input.resize(mib << 20);
    if (input.empty()) {
        std::fprintf(stderr, "usage: deflate_compare FILE... [--level N] [--mib N]\n");
        return 2;
    }
    const double mb = static_cast<double>(input.size()) / 1e6;
    std::printf("input %.1f MB, level %d\n%-12s %10s %12s %14s %10s\n", mb, level, "compressor", "block", "MB/cpu-s",
                "output bytes", "ratio");
    auto row = [&](const char* name, const char* block, double seconds, size_t bytes) {
        std::printf("%-12s %10s %12.1f %14zu %10.4f\n", name, block, mb / seconds, bytes,
                    static_cast<double>(bytes) / static_cast<double>(input.size()));
    };
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());

    double t0 = cpuSeconds();
    size_t streamBytes = zlibStream(input, level);
    row("zlib", "stream", cpuSeconds() - t0, streamBytes);

    std::vector<unsigned char> out;
    for (size_t block : {size_t{256} << 10, size_t{1} << 20, size_t{4} << 20}) {
        std::string label = std::to_string(block >> 10) + "K";
        t0 = cpuSeconds();
        size_t total = 0;
        for (size_t pos = 0; pos < input.size(); pos += block) {
            total += zlibGzip(data + pos, std::min(block, input.size() - pos), level, out);
        }
        row("zlib", label.c_str(), cpuSeconds() - t0, total);

        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        out.resize(libdeflate_gzip_compress_bound(c, block));
        t0 = cpuSeconds();
        total = 0;
        for (size_t pos = 0; pos < input.size(); pos += block) {
            size_t n =
                libdeflate_gzip_compress(c, data + pos, std::min(block, input.size() - pos), out.data(), out.size());
            if (n == 0) {
                std::fprintf(stderr, "libdeflate failed\n");
                return 1;
            }
            total += n;
        }
        row("libdeflate", label.c_str(), cpuSeconds() - t0, total);
        libdeflate_free_compressor(c);
    }
    return 0;
}
