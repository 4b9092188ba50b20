// Reading every block of a 1 GiB archive through the Ogawa reader against
// plain pread of the same blocks at their known offsets (the file is in the
// page cache for both after the first pass), and MurmurHash3 of 1 MiB
// against qd_base's.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/ogawa.h"
#include "qd_abc/util_hash.h"
#include "qd_base/core_hash.h"

using namespace qd_abc::Ogawa;

namespace {

// Measures Ogawa block reads and MurmurHash3 against a baseline each. The Archive constructor
// writes blocks of random bytes under the root group and notes the offset of each; one read
// benchmark then walks the root's children through the reader, the other goes down the noted
// offsets with pread, so both fetch the same bytes in the same order. The file lives as long as
// the static in archive(), whose destructor removes it. The hash pair doesn't touch the file and
// works on a buffer from mebibyte().
constexpr uint64_t BLOCK = 64 * 1024;
constexpr uint64_t BLOCKS = 16 * 1024;  // 1 GiB of data

struct Archive {
    std::string path;
    std::vector<uint64_t> offsets;  // of each block's bytes
    Archive() {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/abc_ogawa_bench_" + std::to_string(getpid()) + ".abc";
        std::vector<unsigned char> bytes(BLOCK);
        std::mt19937 random(1);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
        OArchive archive(path);
        for (uint64_t i = 0; i < BLOCKS; ++i) {
            // Only the first byte changes from block to block, and it wraps: block 257 starts with
            // 1, as block 1 does.
            bytes[0] = static_cast<unsigned char>(i);
            ODataPtr data = archive.getGroup()->addData(BLOCK, bytes.data());
            // The position comes with DATA_BIT set as a flag, which has to be masked off to get a
            // file offset; the 8 bytes added skip the block's size field. A block at 4096 has its
            // bytes at 4104.
            offsets.push_back((data->getPos() & ~DATA_BIT) + 8);
        }
        if (!archive.close()) {
            std::fprintf(stderr, "abc_ogawa_bench: %s\n", archive.getErrorText().c_str());
            std::exit(1);
        }
    }
    ~Archive() { std::remove(path.c_str()); }
};

Archive& archive() {
    static Archive a;
    return a;
}

void ogawa_read_all(benchmark::State& state) {
    std::vector<unsigned char> buffer(BLOCK);
    // Opened ahead of the loop, as the descriptor is in pread_read_all, so that only finding and
    // reading the blocks is timed.
    IArchive reader(archive().path);
    for (auto _ : state) {
        const IGroupPtr& root = reader.getGroup();
        uint64_t sum = 0;
        for (size_t i = 0; i < root->getNumChildren(); ++i) {
            IDataPtr data = root->getData(i);
            data->read(data->getSize(), buffer.data());
            sum += buffer[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    // 64 KiB times 16,384 blocks is 2^30 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations() * BLOCK * BLOCKS));
}

void pread_read_all(benchmark::State& state) {
    std::vector<unsigned char> buffer(BLOCK);
    const int fd = ::open(archive().path.c_str(), O_RDONLY);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t offset : archive().offsets) {
            if (::pread(fd, buffer.data(), BLOCK, off_t(offset)) != ssize_t(BLOCK)) state.SkipWithError("pread");
            sum += buffer[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations() * BLOCK * BLOCKS));
}

std::vector<unsigned char> mebibyte() {
    std::vector<unsigned char> bytes(1 << 20);
    // The fixed seed gives both hash benchmarks the same bytes on every call.
    std::mt19937 random(2);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

void ogawa_murmur3(benchmark::State& state) {
    const auto bytes = mebibyte();
    for (auto _ : state) {
        uint64_t h[2];
        qd_abc::Util::murmur3_x64_128(bytes.data(), bytes.size(), 0, h);
        benchmark::DoNotOptimize(h[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

void core_murmur3(benchmark::State& state) {
    const auto bytes = mebibyte();
    for (auto _ : state) {
        Core128BitHashKey key;
        CoreHash::generate_murmur3(bytes.data(), bytes.size(), key);
        benchmark::DoNotOptimize(key.m_low);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(ogawa_read_all)->Unit(benchmark::kMillisecond);
BENCHMARK(pread_read_all)->Unit(benchmark::kMillisecond);
BENCHMARK(ogawa_murmur3)->Unit(benchmark::kMicrosecond);
BENCHMARK(core_murmur3)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    bench_report::RatioReporter reporter("abc_ogawa");
    reporter.add_pair("read_all", "ogawa_read_all", "pread_read_all");
    reporter.add_pair("murmur3", "ogawa_murmur3", "core_murmur3");
    archive();  // written once, before either side is timed
    return reporter.run(argc, argv);
}
