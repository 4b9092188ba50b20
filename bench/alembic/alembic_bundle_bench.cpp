// load_<n>: AbcSceneBundleIO::load_geometry_pack of 10^5 items over 10^4
// meshes (a source transform of 10^4 meshes of 16 points, placed ten times:
// nine instances) into a fresh resource pool, on a pool of n threads (the
// walk, every mesh read and built, the items placed); against reading the
// same positions, face indices and face counts of the 10^4 meshes through
// the archive layer on a oneTBB parallel_for in an arena of n threads.
//
// matrices: AbcSceneBundleIO::get_geometry_pack_matrices of 10^6 items
// (1,000 meshes under ten moving transforms, at the top and placed 1,000
// times more) on 8
// threads; against Imath M44d products over the same chains (place, source,
// mover), their local matrices read beforehand, on a oneTBB parallel_for in
// an arena of 8 threads.

#include <unistd.h>

#include <Imath/ImathMatrix.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/abc_bundle.h"
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_resources/resource_bundle.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

// Times two jobs of the scene bundle against leaner peers: loading a pack of placed meshes, and
// computing every item's matrix at one time. archives() writes one file for each job, both placing
// a single source transform many times as instances. The bundle side runs on a thread pool through
// run_on(), the peer in a oneTBB arena with as many threads. Loading makes a new bundle in each
// iteration, while the matrix pair shares the scene that matrix_scene() loads on first use. app()
// must have set up the factory and the archive input before a bundle is loaded, which
// pack_object() sees to.
constexpr int s_mesh_count = 10000;
constexpr int s_placements = 10;
constexpr int s_movers = 10;
constexpr int s_matrix_meshes = 100;  // per mover
constexpr int s_matrix_placements = 1000;

G::XformSample translation(double x, double y, double z)
{
    G::XformSample sample;
    G::XformOp op(G::kTranslateOperation, G::kTranslateHint);
    op.setVector(G::V3d{x, y, z});
    sample.addOp(op);
    return sample;
}

std::string temp_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/";
}

// Writes a flat 4 by 4 grid of points at height z, with 9 quads and 36 indices. The two index
// arrays are static since they are the same for each mesh; only z can tell one mesh's data from
// another's.
void write_grid(Abc::OObject& parent, const std::string& name, float z)
{
    static const std::vector<int32_t> indices = [] {
        std::vector<int32_t> i;
        // The corners go round the quad, with rows 4 points apart: the cell at x = 2, y = 1 starts
        // at 6 and gives 6, 7, 11, 10.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                for (const int corner : {0, 1, 5, 4}) i.push_back(y * 4 + x + corner);
        return i;
    }();
    static const std::vector<int32_t> counts(9, 4);
    G::OPolyMesh mesh(parent, name);
    std::vector<G::V3f> points;
    for (int p = 0; p < 16; ++p) points.push_back(G::V3f{float(p % 4), float(p / 4), z});
    mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
}

struct Archives {
    std::string load_path, matrix_path;
    Archives()
    {
        const std::string stem = temp_folder() + "alembic_bundle_bench_" + std::to_string(getpid());
        load_path = stem + "_load.abc";
        matrix_path = stem + "_matrices.abc";
        {
            Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), load_path);
            G::OXform source(archive.getTop(), "source");
            for (int m = 0; m < s_mesh_count; ++m) write_grid(source, "m" + std::to_string(m), float(m));
            // Starts at 1 because the source is itself a placement; with the nine instances that
            // makes ten, or 100,000 items.
            for (int p = 1; p < s_placements; ++p) {
                G::OXform place(archive.getTop(), "place" + std::to_string(p));
                place.getSchema().set(translation(0, 0, 100.0 * p));
                // Adds a link to the source, not a copy, so the file keeps 10,000 meshes however
                // often they are placed.
                place.addChildInstance(source, "source");
            }
        }
        {
            Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), matrix_path);
            // A step of 1 starting at time 1: sample 0 is at 1 and sample 1 at 2, so the 1.5 asked
            // for later falls between them.
            const uint32_t frames = archive.addTimeSampling(Abc::TimeSampling(1.0, 1.0));
            G::OXform source(archive.getTop(), "source");
            source.getSchema().set(translation(0, 0, 0));
            for (int x = 0; x < s_movers; ++x) {
                G::OXform mover(source, "x" + std::to_string(x), frames);
                mover.getSchema().set(translation(x, 0, 0));
                mover.getSchema().set(translation(x, 1, 0.5 * x));
                for (int m = 0; m < s_matrix_meshes; ++m) write_grid(mover, "m" + std::to_string(m), 0.0f);
            }
            // The source at the top counts as well, so 1,001 placements of 10 movers with 100
            // meshes make 1,001,000 items.
            for (int p = 0; p < s_matrix_placements; ++p) {
                G::OXform place(archive.getTop(), "p" + std::to_string(p));
                place.getSchema().set(translation(0, 0.5 * p, 0));
                place.addChildInstance(source, "source");
            }
        }
    }
    ~Archives()
    {
        std::remove(load_path.c_str());
        std::remove(matrix_path.c_str());
    }
};

Archives& archives()
{
    static Archives a;
    return a;
}

OfTestApp& app()
{
    static OfTestApp test_app;
    // A static initialiser runs once, so the classes are added and the input set up on the first
    // call only. It follows test_app, which it uses.
    static const bool ready = [] {
        core_log_quiet(CoreLogHandler::LEVEL_WARNING);
        abc_scene_test::add_classes(test_app.get_factory());
        AbcInput::init(&test_app);
        return true;
    }();
    (void)ready;
    return test_app;
}

OfObject& pack_object()
{
    static OfObject* object = app().get_factory().add_object("pack", "GeometryAbcMesh");
    return *object;
}

// Runs work on a worker of the pool and waits for it.
void run_on(SysThreadManager& pool, const std::function<void()>& work)
{
    struct Task : SysThreadTask {
        const std::function<void()>* work = nullptr;
        void run(const unsigned int&) override { (*work)(); }
    } task;
    task.work = &work;
    SysThreadTaskManager tasks(&pool);
    tasks.add_task(task, false, true);
    // Has to come before the return, as the task, its manager and what work captured by reference
    // all live on the stack of this thread.
    tasks.wait_until_completed();
}

void bundle_load(benchmark::State& state)
{
    OfObject& object = pack_object();
    const AbcFileList files(CoreString(archives().load_path.c_str()));
    SysThreadManager pool(static_cast<unsigned int>(state.range(0)));
    for (auto _ : state) {
        // Making and destroying the manager and bundle is kept off the clock, so that only the
        // load into an empty pool is timed.
        state.PauseTiming();
        auto manager = std::make_unique<ResourceBundleManager>();
        auto bundle = std::make_unique<GeometryAlembicBundle>(manager.get(), files);
        state.ResumeTiming();
        unsigned int variance = 0;
        run_on(pool, [&] {
            AbcSceneBundleIO::load_geometry_pack(*manager, object, bundle.get(), 1.0, 1.0, 1.0,
                                                 AbcSceneBundleIO::DEFORMATION_MODE_NONE,
                                                 AbcSceneBundleIO::REPRESENTATION_MODE_STATIC, 0, variance, nullptr);
        });
        state.PauseTiming();
        // Instances share geometry: 100,000 items but 10,000 geometries. The last pointer is
        // checked too, since a count alone wouldn't show that the mesh was read.
        if (bundle->get_items_count() != unsigned(s_mesh_count * s_placements) ||
            bundle->get_geometry_count() != unsigned(s_mesh_count) || !bundle->get_geometries()[s_mesh_count - 1])
            state.SkipWithError("load failed");
        // The bundle was given a raw pointer to the manager, so it goes first.
        bundle.reset();
        manager.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s_mesh_count * s_placements);
}

void layer_read(benchmark::State& state)
{
    app();
    const Abc::IArchive archive(Alembic::AbcCoreOgawa::ReadArchive(), archives().load_path);
    const Abc::IObject source(archive.getTop(), "source");
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<size_t> sizes(s_mesh_count);
        arena.execute([&] {
            tbb::parallel_for(0, s_mesh_count, [&](int m) {
                // Opening the mesh object is part of the timed work. Each index writes its own
                // element of sizes, so the tasks need no lock.
                const G::IPolyMesh mesh(source, "m" + std::to_string(m));
                const G::IPolyMeshSchema::Sample sample = mesh.getSchema().getValue(Abc::ISampleSelector(1.0));
                sizes[m] = sample.getPositions()->size() + sample.getFaceIndices()->size() +
                           sample.getFaceCounts()->size();
            });
        });
        // A grid has 16 points, 36 face indices and 9 face counts, 61 in all.
        if (sizes[s_mesh_count - 1] != 16 + 36 + 9) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(sizes.data());
    }
    // Counts the placed items, as bundle_load does, though each mesh is read once, so that the two
    // rates compare.
    state.SetItemsProcessed(int64_t(state.iterations()) * s_mesh_count * s_placements);
}

constexpr int s_matrix_threads = 8;

// Holds the loaded bundle and, for the peer, the local matrices read ahead of the timing. manager
// is declared before bundle so that it is destroyed after it.
struct MatrixScene {
    ResourceBundleManager manager;
    std::unique_ptr<GeometryAlembicBundle> bundle;
    // The peer's chains: per item the local matrices of its place, source
    // and mover at the time, in Imath's row-vector order.
    std::vector<Imath::M44d> places, movers;
    Imath::M44d source;
    MatrixScene()
    {
        // Statics are destroyed in the reverse order of their completion, so finishing app() here
        // makes it outlive this scene.
        OfObject& object = pack_object();  // the archive cache first
        bundle = std::make_unique<GeometryAlembicBundle>(&manager, AbcFileList(CoreString(archives().matrix_path.c_str())));
        unsigned int variance = 0;
        AbcSceneBundleIO::load_geometry_pack(manager, object, bundle.get(), 1.0, 1.0, 1.0,
                                             AbcSceneBundleIO::DEFORMATION_MODE_NONE,
                                             AbcSceneBundleIO::REPRESENTATION_MODE_STATIC, 0, variance, nullptr);
        const Abc::IArchive archive(Alembic::AbcCoreOgawa::ReadArchive(), archives().matrix_path);
        auto local = [](const Abc::IObject& object) {
            const G::IXform xform(object);
            const G::M44d m = xform.getSchema().getValue(Abc::ISampleSelector(1.5)).getMatrix();
            Imath::M44d out;
            for (int i = 0; i < 16; ++i) out[i / 4][i % 4] = m[i];
            return out;
        };
        const Abc::IObject top = archive.getTop();
        for (int p = 0; p < s_matrix_placements; ++p) places.push_back(local(Abc::IObject(top, "p" + std::to_string(p))));
        const Abc::IObject src(top, "source");
        source = local(src);
        for (int x = 0; x < s_movers; ++x) movers.push_back(local(Abc::IObject(src, "x" + std::to_string(x))));
    }
};

MatrixScene& matrix_scene()
{
    static MatrixScene scene;
    return scene;
}

void bundle_matrices(benchmark::State& state)
{
    MatrixScene& scene = matrix_scene();
    const unsigned int n = scene.bundle->get_items_count();
    if (n != unsigned(s_movers * s_matrix_meshes * (s_matrix_placements + 1))) state.SkipWithError("load failed");
    std::vector<RUzuzMatrix4x4<double>> out(n);
    SysThreadManager pool(s_matrix_threads);
    for (auto _ : state) {
        run_on(pool, [&] { AbcSceneBundleIO::get_geometry_pack_matrices(scene.bundle.get(), 1.5, out.data(), nullptr); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void imath_matrices(benchmark::State& state)
{
    MatrixScene& scene = matrix_scene();
    const int per_placement = s_movers * s_matrix_meshes;
    const int n = per_placement * (s_matrix_placements + 1);
    std::vector<Imath::M44d> out(n);
    tbb::task_arena arena(s_matrix_threads);
    const Imath::M44d identity;
    for (auto _ : state) {
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, n), [&](const tbb::blocked_range<int>& r) {
                for (int i = r.begin(); i != r.end(); ++i) {
                    // Placement 0 is the source itself, at the top.
                    const int placement = i / per_placement;
                    // Items are grouped by placement, then mover, then mesh. With 1,000 items per
                    // placement, i = 2345 is placement 2, mover 3, and uses places[1].
                    const int mover = (i % per_placement) / s_matrix_meshes;
                    const Imath::M44d& place = placement == 0 ? identity : scene.places[placement - 1];
                    // With row vectors the innermost transform comes first: mover, then source,
                    // then place. Placement 0 multiplies by the identity, so each item costs the
                    // same two products.
                    out[i] = scene.movers[mover] * scene.source * place;
                }
            });
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

}  // namespace

// The argument is the thread count. Real time is used because the work is spread over several
// threads, while CPU time would count only the calling one.
BENCHMARK(bundle_load)->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(layer_read)->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bundle_matrices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(imath_matrices)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("abc_bundle");
    // This list has to follow the Arg() values above; "8" pairs bundle_load/8 with layer_read/8 as
    // load_8.
    for (const char* n : {"1", "8", "16"})
        reporter.add_pair(std::string("load_") + n, std::string("bundle_load/") + n, std::string("layer_read/") + n);
    reporter.add_pair("matrices", "bundle_matrices", "imath_matrices");
    archives();
    return reporter.run(argc, argv);
}
