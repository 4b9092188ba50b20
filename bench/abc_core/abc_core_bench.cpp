// read_all: opening an archive of 10^5 objects, each with one float[3]
// array of 10 points, and reading every sample through the readers, against
// pread of each sample's bytes at offsets found beforehand (the file is in
// the page cache for both). write_static: 100 frames of one 10^6-point
// float[3] array through the writer (which stores the frame once and keys
// the rest), against fwrite of the 100 frames.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/core_ogawa.h"
#include "qd_abc/ogawa.h"

using namespace qd_abc::AbcCoreAbstract;
namespace Util = qd_abc::Util;
namespace Ogawa = qd_abc::Ogawa;

namespace {

// Sets the archive library against plain file calls in two pairs of benchmarks. The read pair
// shares one file, which the static in archive() writes on first use and removes at exit; having
// written it, the constructor reopens it and records where each object's sample lies, and the
// pread side replays that list. The write pair shares the contents of big_frame(), and each side
// writes and removes a temporary file of its own. main() calls archive() before it runs the
// benchmarks, so that building the file stays out of the timings.
constexpr int OBJECTS = 100000;
constexpr int POINTS = 10;

// The process id keeps runs side by side apart, and an empty TMPDIR counts as unset.
std::string temp_path(const char* name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/" + name + std::to_string(getpid()) + ".abc";
}

struct Archive {
    std::string path = temp_path("abc_core_bench_");
    std::vector<std::pair<uint64_t, uint64_t>> samples;  // offset and size of each sample's bytes
    Archive() {
        {
            auto archive = qd_abc::AbcCoreOgawa::WriteArchive()(path, {});
            std::vector<float> points(POINTS * 3);
            for (int o = 0; o < OBJECTS; ++o) {
                // Each object gets its own 30 values, 31 * o to 31 * o + 29, so no two arrays are
                // equal and the writer can't share one block between objects.
                for (size_t i = 0; i < points.size(); ++i) points[i] = float(o * 31 + i);
                auto object = archive->getTop()->createChild(ObjectHeader("o" + std::to_string(o), ""));
                object->getProperties()
                    ->createArrayProperty("P", {}, DataType(Util::kFloat32POD, 3), 0)
                    ->setSample(ArraySample(points.data(), DataType(Util::kFloat32POD, 3), Dimensions(POINTS)));
            }
            if (!archive->close()) std::exit(1);
        }
        // Where the samples are: object group -> properties -> P -> block 0.
        Ogawa::IArchive raw(path);
        Ogawa::IGroupPtr top = raw.getGroup()->getGroup(2);
        for (int o = 0; o < OBJECTS; ++o) {
            // Child 0 of an object's group holds its properties, so child object o is at o + 1. P
            // is the only property, hence group 0, and its first sample is data 0.
            Ogawa::IDataPtr data = top->getGroup(size_t(o) + 1)->getGroup(0)->getGroup(0)->getData(0);
            // The 8 bytes skipped are the block's size field and the 16 are the key stored ahead
            // of the values, which leaves 120 bytes, 10 points of 12. A block at 1000 gives offset
            // 1024.
            samples.emplace_back(data->getPos() + 8 + 16, data->getSize() - 16);
        }
    }
    ~Archive() { std::remove(path.c_str()); }
};

Archive& archive() {
    static Archive a;
    return a;
}

void core_read_all(benchmark::State& state) {
    for (auto _ : state) {
        // Opening is inside the loop, so its cost counts in each iteration, as open() does on the
        // pread side.
        ArchiveReaderPtr reader = qd_abc::AbcCoreOgawa::ReadArchive()(archive().path);
        ObjectReaderPtr top = reader->getTop();
        double sum = 0;
        for (size_t o = 0; o < top->getNumChildren(); ++o) {
            ArraySamplePtr sample;
            top->getChild(o)->getProperties()->getArrayProperty("P")->getSample(0, sample);
            sum += static_cast<const float*>(sample->getData())[0];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void pread_read_all(benchmark::State& state) {
    std::vector<float> points(POINTS * 3);
    for (auto _ : state) {
        const int fd = ::open(archive().path.c_str(), O_RDONLY);
        double sum = 0;
        for (const auto& [offset, size] : archive().samples) {
            if (::pread(fd, points.data(), size, off_t(offset)) != ssize_t(size)) state.SkipWithError("pread");
            sum += points[0];
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
}

constexpr int FRAMES = 100;
constexpr int BIG = 1000000;

// The values run from 0 to 499.5 and repeat every 1,000 floats; a frame takes 12 MB, so the fwrite
// side puts out 1.2 GB per iteration.
std::vector<float> big_frame() {
    std::vector<float> points(size_t(BIG) * 3);
    for (size_t i = 0; i < points.size(); ++i) points[i] = float(i % 1000) * 0.5f;
    return points;
}

void core_write_static(benchmark::State& state) {
    const std::vector<float> points = big_frame();
    const std::string path = temp_path("abc_core_write_");
    for (auto _ : state) {
        auto writer = qd_abc::AbcCoreOgawa::WriteArchive()(path, {});
        auto p = writer->getTop()->getProperties()->createArrayProperty("P", {}, DataType(Util::kFloat32POD, 3), 0);
        for (int f = 0; f < FRAMES; ++f) p->setSample(ArraySample(points.data(), DataType(Util::kFloat32POD, 3), Dimensions(BIG)));
        // Closing is timed as part of the write, as fclose() is in fwrite_static.
        if (!writer->close()) state.SkipWithError("close");
    }
    std::remove(path.c_str());
}

void fwrite_static(benchmark::State& state) {
    const std::vector<float> points = big_frame();
    const std::string path = temp_path("abc_core_fwrite_");
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        for (int f = 0; f < FRAMES; ++f) std::fwrite(points.data(), sizeof(float), points.size(), file);
        std::fclose(file);
    }
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK(core_read_all)->Unit(benchmark::kMillisecond);
BENCHMARK(pread_read_all)->Unit(benchmark::kMillisecond);
BENCHMARK(core_write_static)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(fwrite_static)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    bench_report::RatioReporter reporter("abc_core");
    reporter.add_pair("read_all", "core_read_all", "pread_read_all");
    reporter.add_pair("write_static", "core_write_static", "fwrite_static");
    archive();
    return reporter.run(argc, argv);
}
