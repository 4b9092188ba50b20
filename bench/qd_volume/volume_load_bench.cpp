// Loading a file of a 256^3 fog sphere and its Vec3s gradient, both written
// by vdb_tool:
//
//   load_file/fog_vec3s  VolumeOpenvdb::load_file (no join) against
//                        io::File::open + getGrids reading every grid whole
//                        (our load reads whole too, then installs, takes the
//                        active box and registers each grid).
//
// The ratio is ours over the peer's.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/io/File.h>

#include "bench_report/bench_report.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_process.h"
#include "qd_volume/volume_grids/volume_openvdb.h"

namespace {

// The file, made once; empty when vdb_tool is missing or fails.
const std::string& bench_file()
{
    static const std::string path = [] {
        std::string made;
#ifdef QD_VDB_TOOL
        static char folder[] = "/tmp/qd_volume_load_bench_XXXXXX";
        if (!mkdtemp(folder)) return made;
        const std::string file = std::string(folder) + "/fog_vec3s.vdb";
        int code = -1;
        if (sys_launch_process_and_wait_result(QD_VDB_TOOL, "",
                                               CoreVector<CoreString>{"-quiet", "-sphere", "dim=256", "-ls2fog",
                                                                      "keep=1", "-grad", "vdb=1", "-write",
                                                                      file.c_str()},
                                               code) &&
            code == 0)
            made = file;
#endif
        return made;
    }();
    return path;
}

void ours_load(benchmark::State& state)
{
    if (bench_file().empty()) {
        state.SkipWithError("vdb_tool is missing");
        return;
    }
    for (auto _ : state) {
        auto vdb = std::make_unique<VolumeOpenvdb>(false, false, 0);
        const bool loaded = vdb->load_file(bench_file().c_str(), false);
        benchmark::DoNotOptimize(loaded);
        state.PauseTiming();
        if (!loaded || vdb->get_grid_count() != 2) state.SkipWithError("the file did not load");
        vdb.reset();
        state.ResumeTiming();
    }
}

void peer_load(benchmark::State& state)
{
    if (bench_file().empty()) {
        state.SkipWithError("vdb_tool is missing");
        return;
    }
    for (auto _ : state) {
        openvdb::io::File file(bench_file());
        file.open(false);
        openvdb::GridPtrVecPtr grids = file.getGrids();
        file.close();
        benchmark::DoNotOptimize(grids.get());
        state.PauseTiming();
        grids.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(ours_load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_load)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    openvdb::initialize();
    bench_file();
    bench_report::RatioReporter reporter("load_file");
    reporter.add_pair("fog_vec3s", "ours_load", "peer_load");
    const int code = reporter.run(argc, argv);
    if (!bench_file().empty()) {
        std::remove(bench_file().c_str());
        rmdir(bench_file().substr(0, bench_file().rfind('/')).c_str());
    }
    return code;
}
