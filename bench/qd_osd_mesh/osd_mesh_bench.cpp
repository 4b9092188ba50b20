// set_subdivide against OpenSubdiv's own pipeline on the same cage and the
// same number of threads: the topology refiner factory, RefineUniform, the
// stencil table of the finest level and Osd::OmpEvaluator::EvalStencils for
// the positions (ours does the maps, normals, boxes, support records and
// key besides); and the stencil evaluation alone against EvalStencils over
// the same stencil table. Cages are bumpy grids of 10^3 to 10^5 quads at
// levels 1 to 3 (10^5 at levels 1 and 2: level 3 holds 6.4 million faces
// in every level of the refiner, several gigabytes on a shared machine).
//
// And the refinement of a per-vertex property of three floats
// (OsdMeshProperty::init: the refined values made and filled by the
// stencil tasks) against EvalStencils on the same values.
//
//     ratio osd_build/<case>     set_subdivide / OpenSubdiv's pipeline
//     ratio osd_stencils/<case>  our stencil tasks / EvalStencils
//     ratio osd_property/<case>  a property's refinement / EvalStencils
#include <opensubdiv/far/stencilTable.h>
#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>
#include <opensubdiv/osd/bufferDescriptor.h>
#include <opensubdiv/osd/ompEvaluator.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "osd_bench_cage.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_osd_mesh/osd_mesh_property.h"
#include "qd_osd_mesh/osd_mesh_records.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

namespace Far = OpenSubdiv::Far;
namespace Osd = OpenSubdiv::Osd;
namespace Sdc = OpenSubdiv::Sdc;
// The benchmarks are registered at run time from a table of grid sizes and levels, and all of them
// share one cage and one prebuilt mesh per case. Timed work on our side goes through on_workers,
// which hands a callable to a worker thread and blocks until it is done, while the peer side is
// called directly and runs under OpenMP. The prebuilt meshes supply the stencil tables, so they
// must stay alive until the last benchmark has run. After the run, main prints the build ratios
// through the reporter and works out the other two kinds itself.
typedef RUzuzVec3<float> F3;

struct OsdMeshTestAccess {
    // Runs the stencil evaluation alone, so that stencils_ours can time it on a finished mesh
    // without repeating set_subdivide.
    static void compute_vertices(const OsdMesh& mesh, const float* source, float* target)
    {
        mesh.compute_vertices(source, target);
    }
};

namespace {

// Sizes both the worker pool in manager() and the OpenMP team set in main. The ratios compare like
// with like only while both use this one constant.
constexpr unsigned int THREADS = 8;

SysThreadManager& manager()
{
    // Created on the first call and kept until the process exits, so the cost of starting threads
    // falls on the first untimed build in main.
    static SysThreadManager m(THREADS);
    return m;
}

// Runs f on a worker of the manager, so its task managers use the workers.
template <class F>
void on_workers(const F& f)
{
    // Holds only a pointer to the callable. Both the task and the callable live on callers'
    // stacks, which is sound because on_workers does not return before the task has finished.
    struct Run : SysThreadTask {
        const F* f = nullptr;
        void run(const unsigned int&) override { (*f)(); }
    };
    Run run;
    run.f = &f;
    SysThreadTaskManager tasks(&manager());
    tasks.add_task(run, false, true);
    // Blocking here keeps the by-reference captures of the callers valid and makes the timed
    // region cover the whole job.
    tasks.wait_until_completed();
}

// A bumpy grid of w x h quads.
struct Cage : OsdBenchCage {
    Cage(const unsigned int& w, const unsigned int& h)
    {
        // Vertices go row by row, w + 1 per row, and the index formula below relies on this order.
        // A 40 x 25 grid has 41 * 26 = 1066 vertices for 1000 quads.
        for (unsigned int y = 0; y <= h; ++y)
            for (unsigned int x = 0; x <= w; ++x)
                positions.push_back(F3(float(x), float(y), std::sin(0.3f * float(x)) * std::cos(0.2f * float(y))));
        for (unsigned int y = 0; y < h; ++y)
            for (unsigned int x = 0; x < w; ++x) {
                // The first corner of the quad; the other corners follow around its edge. With w =
                // 40, x = 3 and y = 2, a is 2 * 41 + 3 = 85 and the quad is 85, 86, 127, 126.
                const unsigned int a = y * (w + 1) + x;
                indices.insert(indices.end(), {a, a + 1, a + w + 2, a + w + 1});
            }
        // Comes last, when positions and indices are complete. The counts and the topology,
        // geometry and maps records that the benchmarks read are not filled by this constructor
        // itself.
        set_records(0);
    }
};

// OpenSubdiv's pipeline, used as its own documentation shows.
void peer_build(const Cage& cage, const int& level, std::vector<float>& out)
{
    Far::TopologyDescriptor d;
    // The descriptor borrows the cage's arrays instead of copying them, so the cage must outlive
    // the Create call. The casts from unsigned to int hold as long as counts and indices fit in an
    // int.
    d.numVertices = int(cage.positions.size());
    d.numFaces = int(cage.counts.size());
    d.numVertsPerFace = reinterpret_cast<const int*>(cage.counts.data());
    d.vertIndicesPerFace = reinterpret_cast<const int*>(cage.indices.data());
    Sdc::Options options;
    // The grid is open, so the boundary rule matters: this one keeps the border edges as sharp
    // creases while the four corners are still rounded off.
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    typedef Far::TopologyRefinerFactory<Far::TopologyDescriptor> Factory;
    std::unique_ptr<Far::TopologyRefiner> refiner(Factory::Create(d, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(level));
    Far::StencilTableFactoryReal<float>::Options so;
    // EvalStencils below is given the address of the first offset, so the offsets array has to be
    // generated.
    so.generateOffsets = true;
    // Keeps only the stencils of the finest level, so out holds refined vertices of that level and
    // nothing from the levels between.
    so.generateIntermediateLevels = false;
    std::unique_ptr<const Far::StencilTableReal<float>> stencils(
        Far::StencilTableFactoryReal<float>::Create(*refiner, so));
    out.resize(3 * size_t(stencils->GetNumStencils()));
    // Offset 0, length 3, stride 3: tightly packed xyz, used for source and target alike. It
    // requires the cage's position type to be exactly three floats.
    Osd::BufferDescriptor desc(0, 3, 3);
    Osd::OmpEvaluator::EvalStencils(reinterpret_cast<const float*>(cage.positions.data()), desc, out.data(), desc,
                                    &stencils->GetSizes()[0], &stencils->GetOffsets()[0],
                                    &stencils->GetControlIndices()[0], &stencils->GetWeights()[0], 0,
                                    stencils->GetNumStencils());
}

// The name ends every benchmark name of the case and is the key for looking up its times after the
// run; w and h count quads, not vertices.
struct Case {
    std::string name;
    unsigned int w, h;
    int level;
};

} // namespace

int main(int argc, char** argv)
{
    Osd::OmpEvaluator::SetNumThreads(int(THREADS));
    std::vector<Case> cases;
    const struct {
        const char* name;
        // The products give the labels: 40 * 25 = 1000, 100 * 100 = 10000 and 400 * 250 = 100000
        // quads.
        unsigned int w, h;
    } sizes[] = {{"1k", 40, 25}, {"10k", 100, 100}, {"100k", 400, 250}};
    for (const auto& s : sizes)
        for (int level = 1; level <= 3; ++level)
            if (!(s.w == 400 && level == 3)) cases.push_back({std::string(s.name) + "_level" + std::to_string(level), s.w, s.h, level});

    // The lambdas below capture raw pointers to these objects. Holding them by unique_ptr keeps
    // the addresses fixed while the vectors grow.
    std::vector<std::unique_ptr<Cage>> cages;
    std::vector<std::unique_ptr<OsdMesh>> meshes;
    bench_report::RatioReporter reporter("osd_build");
    for (const Case& c : cases) {
        cages.push_back(std::make_unique<Cage>(c.w, c.h));
        Cage* cage = cages.back().get();
        meshes.push_back(std::make_unique<OsdMesh>());
        OsdMesh* built = meshes.back().get();
        // Built once, outside any timing; the stencil and property benchmarks of this case all
        // reuse this mesh.
        on_workers([&] { built->set_subdivide(uint32_t(c.level), &cage->topology, &cage->geometry, &cage->maps, nullptr, nullptr); });
        const int level = c.level;
        benchmark::RegisterBenchmark(("build_ours/" + c.name).c_str(), [cage, level](benchmark::State& state) {
            for (auto _ : state) {
                // A new mesh per iteration makes each build start from nothing. Its destruction is
                // timed too, just as peer_build frees its refiner and stencil table before
                // returning.
                OsdMesh mesh;
                on_workers([&] { mesh.set_subdivide(uint32_t(level), &cage->topology, &cage->geometry, &cage->maps, nullptr, nullptr); });
                benchmark::DoNotOptimize(mesh.get_vertex_count());
            }
        })->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("build_peer/" + c.name).c_str(), [cage, level](benchmark::State& state) {
            std::vector<float> out;
            for (auto _ : state) {
                peer_build(*cage, level, out);
                benchmark::DoNotOptimize(out.data());
            }
        })->UseRealTime()->Unit(benchmark::kMillisecond);
        // Both stencil benchmarks take their output size from this table, and the peer evaluates
        // it directly. It is reached through the mesh, so the pointer is used only while the mesh
        // exists.
        const Far::StencilTableReal<float>* stencils = built->get_stencil_table();
        const float* source = reinterpret_cast<const float*>(cage->positions.data());
        benchmark::RegisterBenchmark(("stencils_ours/" + c.name).c_str(), [built, stencils, source](benchmark::State& state) {
            // Allocated before the loop, so that only the evaluation is timed.
            std::vector<float> out(3 * size_t(stencils->GetNumStencils()));
            for (auto _ : state) {
                on_workers([&] { OsdMeshTestAccess::compute_vertices(*built, source, out.data()); });
                benchmark::DoNotOptimize(out.data());
            }
        })->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("stencils_peer/" + c.name).c_str(), [stencils, source](benchmark::State& state) {
            std::vector<float> out(3 * size_t(stencils->GetNumStencils()));
            const Osd::BufferDescriptor desc(0, 3, 3);
            for (auto _ : state) {
                Osd::OmpEvaluator::EvalStencils(source, desc, out.data(), desc, &stencils->GetSizes()[0],
                                                &stencils->GetOffsets()[0], &stencils->GetControlIndices()[0],
                                                &stencils->GetWeights()[0], 0, stencils->GetNumStencils());
                benchmark::DoNotOptimize(out.data());
            }
        })->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("property_ours/" + c.name).c_str(), [built, cage](benchmark::State& state) {
            // The source values: three floats per cage vertex.
            const unsigned int n = unsigned(cage->positions.size());
            // An empty mesh, static so that it outlives each source property built on it and is
            // shared by all cases.
            static const PolyMesh polygons;
            PolyMeshProperty source(polygons, PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, n, 3, 0,
                                    CoreString("p"), RUzuzTimeSampling(0.0), false);
            ResourceProperty values(CoreString("p"));
            values.init(ResourceProperty::FLOAT_32, 3, n);
            // The cage positions serve as the property's values. The property thus refines the
            // same floats as stencils_peer, which is why that benchmark can be its denominator.
            values.set_values(cage->positions.data());
            OsdMeshProperty property(*built, source);
            for (auto _ : state) {
                on_workers([&] { property.init(0, &values); });
                benchmark::DoNotOptimize(property.get_sample_values(0));
            }
        })->UseRealTime()->Unit(benchmark::kMillisecond);
        reporter.add_pair(c.name, "build_ours/" + c.name, "build_peer/" + c.name);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    for (const Case& c : cases) {
        // Both times must be positive for a line to be printed, which also rules out a division by
        // zero. With 2 ms for ours and 4 ms for the peer the line ends in 0.500.
        const double ours = reporter.get_seconds("stencils_ours/" + c.name, bench_report::Measure::PER_ITERATION);
        const double peer = reporter.get_seconds("stencils_peer/" + c.name, bench_report::Measure::PER_ITERATION);
        if (ours > 0 && peer > 0) std::printf("ratio osd_stencils/%s %.3f\n", c.name.c_str(), ours / peer);
    }
    for (const Case& c : cases) {
        const double ours = reporter.get_seconds("property_ours/" + c.name, bench_report::Measure::PER_ITERATION);
        const double peer = reporter.get_seconds("stencils_peer/" + c.name, bench_report::Measure::PER_ITERATION);
        if (ours > 0 && peer > 0) std::printf("ratio osd_property/%s %.3f\n", c.name.c_str(), ours / peer);
    }
    benchmark::Shutdown();
    // The registered lambdas still hold pointers into these meshes, so no benchmark may run after
    // this point.
    meshes.clear();
    return 0;
}
