// abc_handle/cached: 10^6 non-forced AbcToolsObjectHandle::get_pivot_values
// at one repeated time (the handle's cache answers), against 10^6
// AbcInput::evaluate_pivot_data calls on an archive handle of the same
// transform. abc_handle/new: 10^4 of each at a new time every call (24
// samples, times between them), so the handle evaluates every time.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_tools/abc_tools_object_handle.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

// Builds one small transform archive in the temporary folder and times repeated evaluation of it
// by two routes, a tools handle and a plain archive handle. Both handles live in a single
// XformArchive, which main creates before the benchmarks run, so writing and opening the file stay
// out of the timings. The two functions of a pair ask for the same times in the same order and sum
// the x translation, so they differ only in the call they make. The names given to the reporter
// must match the functions registered with BENCHMARK.
constexpr int s_cached_calls = 1000000;
constexpr int s_new_calls = 10000;

struct XformArchive {
    std::string path;
    AbcFileList files;
    AbcInputArchiveHandle* direct = nullptr;
    AbcToolsObjectHandle handle;
    XformArchive()
    {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/alembic_tools_bench_" + std::to_string(getpid()) +
               ".abc";
        {
            // The inner block limits the life of the writer: an Ogawa archive is completed when
            // its last owner goes, so the file must not be opened before the block ends.
            Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), path);
            // One second a sample, starting at time 1, so sample k lies at 1 + k and the 24
            // samples cover times 1 to 24.
            const uint32_t sampling = archive.addTimeSampling(Abc::TimeSampling(1.0, 1.0));
            G::OXform xform(archive.getTop(), "xform", sampling);
            for (int k = 0; k < 24; ++k) {
                G::XformSample sample;
                G::XformOp translate(G::kTranslateOperation, G::kTranslateHint);
                translate.setVector(G::V3d{double(k), 1.0, 2.0});
                G::XformOp rotate(G::kRotateYOperation, G::kRotateHint);
                rotate.setAngle(5.0 * k);
                sample.addOp(translate);
                sample.addOp(rotate);
                xform.getSchema().set(sample);
            }
        }
        AbcInput::init(nullptr);
        files = AbcFileList(CoreString(path.c_str()));
        direct = AbcInput::get_archive(files);
        AbcAnimationHeader header;
        // evaluate_pivot_data takes no object path, so this call, which names /xform to the direct
        // handle, has to come before the direct benchmarks. A failure is only printed and the run
        // goes on.
        if (!AbcInput::get_animation_header(*direct, "/xform", header)) std::fputs("no transform\n", stderr);
        handle.set_files(files, "/xform");
        handle.load_files(true);
    }
    ~XformArchive()
    {
        AbcInput::release_archive(direct);
        delete direct;
        std::remove(path.c_str());
    }
};

XformArchive& xform_archive()
{
    static XformArchive a;
    return a;
}

// A time of the 24 samples' range, new at each call of a run.
double new_time(int call) { return 1.0 + double(call % 230000) * 0.0001 + 0.00005; }

void handle_cached(benchmark::State& state)
{
    XformArchive& archive = xform_archive();
    AbcPivotData data;
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < s_cached_calls; ++i) {
            // 7.5 lies half way between sample 6 at time 7 and sample 7 at time 8, not on a stored
            // sample.
            archive.handle.get_pivot_values(7.5, data, false);
            sum += data.m_transform.translation.x;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void direct_cached(benchmark::State& state)
{
    XformArchive& archive = xform_archive();
    AbcPivotData data;
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < s_cached_calls; ++i) {
            AbcInput::evaluate_pivot_data(*archive.direct, 7.5, data);
            sum += data.m_transform.translation.x;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void handle_new(benchmark::State& state)
{
    XformArchive& archive = xform_archive();
    AbcPivotData data;
    // Kept across iterations, so that a new iteration goes on from the last time instead of
    // starting over. new_time(0) is 1.00005 and new_time(2) is 1.00025; the modulus brings the
    // sequence back to its start after 115,000 calls, and the highest time stays below 24, the
    // last sample.
    int call = 0;
    for (auto _ : state) {
        double sum = 0.0;
        // Each time 2e-4 from the last: outside the cache's 1e-4.
        for (int i = 0; i < s_new_calls; ++i, call += 2) {
            archive.handle.get_pivot_values(new_time(call), data, false);
            sum += data.m_transform.translation.x;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void direct_new(benchmark::State& state)
{
    XformArchive& archive = xform_archive();
    AbcPivotData data;
    int call = 0;
    for (auto _ : state) {
        double sum = 0.0;
        // The step of 2 matches handle_new, so both sides evaluate the same times.
        for (int i = 0; i < s_new_calls; ++i, call += 2) {
            AbcInput::evaluate_pivot_data(*archive.direct, new_time(call), data);
            sum += data.m_transform.translation.x;
        }
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(handle_cached)->Unit(benchmark::kMillisecond);
BENCHMARK(direct_cached)->Unit(benchmark::kMillisecond);
BENCHMARK(handle_new)->Unit(benchmark::kMillisecond);
BENCHMARK(direct_new)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("abc_handle");
    reporter.add_pair("cached", "handle_cached", "direct_cached");
    reporter.add_pair("new", "handle_new", "direct_new");
    xform_archive();
    return reporter.run(argc, argv);
}
