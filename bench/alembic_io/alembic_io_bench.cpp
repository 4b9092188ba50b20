// walk: an archive of 10^5 objects (100 groups of 1,000 transforms, each
// with one int32 property) opened through the archive cache, every object
// listed (build_file_object_list) and its properties discovered
// (get_properties_info by full name), the archive given back; against
// pread of the whole file's bytes in 64 KiB reads.
// threads: the same listing and discovery on 1 and on 16 threads at once,
// each with its own handle onto the one cached archive; the speed-up of 16
// threads over one is printed after the ratios.
// keys: the data keys of 10^5 meshes of 16 points each (make_object_key on
// an archive the cache holds open: digests only, no sample data read),
// against one pread a mesh of its positions array's size (192 bytes) at
// successive offsets of the file.
// load: a property of 10^6 floats loaded at a sample time (load_property),
// against one pread of its 4 MB.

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

// 10^5 meshes of 16 points (a 4 x 4 grid of 9 quads), each moved so that
// no two share their positions; and /values, 10^6 floats.
struct MeshArchive {
    std::string path;
    CoreArray<CoreString> names;
    MeshArchive()
    {
        namespace G = Alembic::AbcGeom;
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/alembic_io_bench_meshes_" +
               std::to_string(getpid()) + ".abc";
        Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), path);
        std::vector<int32_t> indices, counts(9, 4);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                for (const int corner : {0, 1, 5, 4}) indices.push_back(y * 4 + x + corner);
        names.set_count(100000);
        for (int m = 0; m < 100000; ++m) {
            std::vector<G::V3f> points;
            for (int p = 0; p < 16; ++p) points.push_back(G::V3f{float(p % 4), float(p / 4), float(m)});
            const std::string name = "m" + std::to_string(m);
            G::OPolyMesh(archive.getTop(), name).getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
            names[unsigned(m)] = CoreString(("/" + name).c_str());
        }
        Abc::OObject values(archive.getTop(), "values");
        std::vector<float> floats(1000000);
        for (size_t i = 0; i < floats.size(); ++i) floats[i] = float(i);
        Abc::OArrayProperty(values.getProperties(), "f", Abc::DataType(Util::kFloat32POD))
            .set(Abc::ArraySample(floats.data(), Abc::DataType(Util::kFloat32POD), Abc::Dimensions(floats.size())));
    }
    ~MeshArchive() { std::remove(path.c_str()); }
    AbcFileList files() const { return AbcFileList(CoreString(path.c_str())); }
};

MeshArchive& mesh_archive()
{
    static MeshArchive a;
    return a;
}

void alembic_io_keys(benchmark::State& state)
{
    const AbcFileList files = mesh_archive().files();
    const std::unique_ptr<AbcInputArchiveHandle> holder(AbcInput::get_archive(files));
    CoreArray<CoreString> keys;
    for (auto _ : state) {
        AbcInput::make_object_key(files, keys, mesh_archive().names, nullptr);
        if (keys.get_count() != 100000 || keys[7].get_length() < 100) state.SkipWithError("keys missing");
        benchmark::DoNotOptimize(keys.get_data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
    AbcInput::release_archive(holder.get());
}

void pread_keys(benchmark::State& state)
{
    unsigned char buffer[192];
    for (auto _ : state) {
        const int fd = ::open(mesh_archive().path.c_str(), O_RDONLY);
        uint64_t sum = 0;
        for (off_t m = 0; m < 100000; ++m)
            if (::pread(fd, buffer, sizeof buffer, m * off_t(sizeof buffer)) > 0) sum += buffer[0];
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}

void alembic_io_load(benchmark::State& state)
{
    const AbcFileList files = mesh_archive().files();
    const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    for (auto _ : state) {
        const std::unique_ptr<ResourceProperty> p(
            AbcInput::load_property(*handle, "/values", "f", ResourceProperty::FLOAT_32, 0.0, nullptr));
        if (!p || p->get_value_count() != 1000000) state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(p.get());
    }
    AbcInput::release_archive(handle.get());
}

void pread_load(benchmark::State& state)
{
    std::vector<unsigned char> buffer(4000000);
    for (auto _ : state) {
        const int fd = ::open(mesh_archive().path.c_str(), O_RDONLY);
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), 0);
        ::close(fd);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer.data());
    }
}

}  // namespace

BENCHMARK(alembic_io_keys)->Unit(benchmark::kMillisecond);
BENCHMARK(pread_keys)->Unit(benchmark::kMillisecond);
BENCHMARK(alembic_io_load)->Unit(benchmark::kMillisecond);
BENCHMARK(pread_load)->Unit(benchmark::kMillisecond);
BENCHMARK(alembic_io_walk)->Unit(benchmark::kMillisecond);
BENCHMARK(pread_walk)->Unit(benchmark::kMillisecond);
BENCHMARK(walk_threads)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    AbcInput::init(nullptr);
    bench_report::RatioReporter reporter("alembic_io");
    reporter.add_pair("walk", "alembic_io_walk", "pread_walk");
    reporter.add_pair("keys", "alembic_io_keys", "pread_keys");
    reporter.add_pair("load", "alembic_io_load", "pread_load");
    archive();
    mesh_archive();
    const int result = reporter.run(argc, argv);
    const double one = reporter.get_seconds("walk_threads/1", bench_report::Measure::PER_ITERATION);
    const double sixteen = reporter.get_seconds("walk_threads/16", bench_report::Measure::PER_ITERATION);
    if (one > 0 && sixteen > 0) std::printf("speed-up alembic_io/walk_16_threads %.2f\n", 16.0 * one / sixteen);
    AbcInput::destroy();
    return result;
}
