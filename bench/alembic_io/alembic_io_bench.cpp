// walk: an archive of 10^5 objects (100 groups of 1,000 transforms, each
// with one int32 property) opened through the archive cache, every object
// listed (build_file_object_list) and its properties discovered
// (get_properties_info by full name), the archive given back; against
// pread of the whole file's bytes in 64 KiB reads.
// threads: the same listing and discovery on 1 and on 16 threads at once,
// each with its own handle onto the one cached archive; the speed-up of 16
// threads over one is printed after the ratios.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_base/core_hash_table.h"

namespace Abc = Alembic::Abc;
namespace Util = Alembic::Util;

namespace {

struct Archive {
    std::string path;
    Archive()
    {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/alembic_io_bench_" + std::to_string(getpid()) +
               ".abc";
        Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), path);
        Abc::MetaData meta;
        meta.set("schema", "AbcGeom_Xform_v3");
        for (int g = 0; g < 100; ++g) {
            Abc::OObject group(archive.getTop(), "g" + std::to_string(g));
            for (int o = 0; o < 1000; ++o) {
                Abc::OObject object(group, "o" + std::to_string(o), meta);
                const int32_t v = g * 1000 + o;
                Abc::OScalarProperty(object.getProperties(), "v", Abc::DataType(Util::kInt32POD)).set(&v);
            }
        }
    }
    ~Archive() { std::remove(path.c_str()); }
    AbcFileList files() const { return AbcFileList(CoreString(path.c_str())); }
};

Archive& archive()
{
    static Archive a;
    return a;
}

// Lists the objects and discovers their properties; the number of records.
size_t walk(AbcInputArchiveHandle& handle)
{
    const std::shared_ptr<void> held = handle.acquire_archive();
    if (!held) return 0;
    CoreHashTable<CoreString, Abc::IObject> objects;
    AbcInputArchiveManager::build_file_object_list(static_cast<Abc::IArchive*>(held.get())->getTop(), objects,
                                                   nullptr);
    size_t records = 0;
    CoreVector<AbcInput::PropertyInfo> infos;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        infos.remove_all();
        AbcInput::get_properties_info(handle, it.get_key(), 0.0, 0.0, infos);
        records += infos.get_count();
    }
    return records;
}

void alembic_io_walk(benchmark::State& state)
{
    const AbcFileList files = archive().files();
    for (auto _ : state) {
        const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
        const size_t records = walk(*handle);
        if (records != 100000) state.SkipWithError("not every record was found");
        benchmark::DoNotOptimize(records);
        AbcInput::release_archive(handle.get());
    }
}

void pread_walk(benchmark::State& state)
{
    std::vector<unsigned char> buffer(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(archive().path.c_str(), O_RDONLY);
        uint64_t sum = 0;
        for (off_t at = 0;; at += off_t(buffer.size())) {
            const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
            if (n <= 0) break;
            sum += buffer[0];
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
}

// Every thread walks the whole archive once per iteration.
void walk_threads(benchmark::State& state)
{
    const AbcFileList files = archive().files();
    const int count = int(state.range(0));
    // Kept open across iterations: the threads share the cached archive.
    const std::unique_ptr<AbcInputArchiveHandle> holder(AbcInput::get_archive(files));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < count; ++t)
            threads.emplace_back([&files] {
                const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
                benchmark::DoNotOptimize(walk(*handle));
                AbcInput::release_archive(handle.get());
            });
        for (std::thread& thread : threads) thread.join();
    }
    AbcInput::release_archive(holder.get());
}

}  // namespace

BENCHMARK(alembic_io_walk)->Unit(benchmark::kMillisecond);
BENCHMARK(pread_walk)->Unit(benchmark::kMillisecond);
BENCHMARK(walk_threads)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    AbcInput::init(nullptr);
    bench_report::RatioReporter reporter("alembic_io");
    reporter.add_pair("walk", "alembic_io_walk", "pread_walk");
    archive();
    const int result = reporter.run(argc, argv);
    const double one = reporter.get_seconds("walk_threads/1/real_time", bench_report::Measure::PER_ITERATION);
    const double sixteen = reporter.get_seconds("walk_threads/16/real_time", bench_report::Measure::PER_ITERATION);
    if (one > 0 && sixteen > 0) std::printf("speed-up alembic_io/walk_16_threads %.2f\n", 16.0 * one / sixteen);
    AbcInput::destroy();
    return result;
}
