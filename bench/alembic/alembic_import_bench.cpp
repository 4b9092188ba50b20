// import/10k: AbcScene::load of an archive of 10^4 objects (2,500 groups of
// a transform holding a transform over a mesh of 16 points and an empty
// transform) into a new context of a test application with the Alembic
// classes: the walk, 7,500 objects with their attributes and parents;
// against a walk of the same archive through the archive layer alone
// (schemas built, each transform's first sample and each mesh's data key
// read), which creates nothing.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

namespace {

constexpr int s_group_count = 2500;
// A group is four archive objects: the outer transform, the inner one, its mesh and the empty
// transform.
constexpr int s_object_count = 4 * s_group_count;

// Sets channel 0 alone, so the move is along x and the other two channels keep their zero default.
G::XformSample translation(double x)
{
    G::XformSample sample;
    G::XformOp op(G::kTranslateOperation, G::kTranslateHint);
    op.setChannelValue(0, x);
    sample.addOp(op);
    return sample;
}

// The archive is a local of the constructor, so it is closed and complete on disk when the
// constructor returns. Folder and name are kept apart because the import looks the bare name up in
// a search path, while layer_walk joins them.
struct ImportArchive {
    std::string folder, name;
    ImportArchive()
    {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/";
        name = "alembic_import_bench_" + std::to_string(getpid()) + ".abc";
        Abc::OArchive archive(Alembic::AbcCoreOgawa::WriteArchive(), folder + name);
        std::vector<int32_t> indices, counts(9, 4);
        // Nine quads on a 4 x 4 grid of points, with the corners taken round the quad: y = 1, x =
        // 2 gives 6, 7, 11, 10.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                for (const int corner : {0, 1, 5, 4}) indices.push_back(y * 4 + x + corner);
        for (int g = 0; g < s_group_count; ++g) {
            const std::string n = std::to_string(g);
            G::OXform group(archive.getTop(), "group" + n);
            group.getSchema().set(translation(g));
            G::OXform shape(group, "shape" + n);
            shape.getSchema().set(translation(1.0));
            G::OPolyMesh mesh(shape, "mesh" + n);
            std::vector<G::V3f> points;
            // The group number as z makes each mesh's positions unique, so their data is not
            // shared in the archive and their keys differ.
            for (int p = 0; p < 16; ++p) points.push_back(G::V3f{float(p % 4), float(p / 4), float(g)});
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
            G::OXform empty(group, "empty" + n);
            empty.getSchema().set(translation(2.0));
        }
    }
    ~ImportArchive() { std::remove((folder + name).c_str()); }
};

ImportArchive& import_archive()
{
    static ImportArchive a;
    return a;
}

// The second static runs the setup once, on the first call and after test_app exists. main builds
// the import archive earlier still, so at exit the application is destroyed before the file is
// deleted.
OfTestApp& app()
{
    static OfTestApp test_app;
    static const bool ready = [] {
        core_log_quiet(CoreLogHandler::LEVEL_WARNING);
        abc_scene_test::add_classes(test_app.get_factory());
        CoreVector<CoreString> paths;
        // The folder has to be a lookup path because alembic_import passes the file name without
        // it.
        paths.add(import_archive().folder.c_str());
        test_app.set_lookup_paths(paths);
        AbcInput::init(&test_app);
        return true;
    }();
    (void)ready;
    return test_app;
}

// Only the load is timed. The check and the removal of the loaded context run with the timer
// paused.
void alembic_import(benchmark::State& state)
{
    OfTestApp& test_app = app();
    OfContext& root = test_app.get_factory().get_root();
    const CoreString name(import_archive().name.c_str());
    for (auto _ : state) {
        OfContext* context = AbcScene::load(name, root, AbcScene::MODE_IMPORT, nullptr);
        state.PauseTiming();
        // Three objects are expected for each group of four archive objects, 7,500 in all, so a
        // partial import counts as a failure.
        if (!context || context->get_object_count(OfItem::enabled_flags_mask) != 3 * s_group_count)
            state.SkipWithError("import failed");
        // Removing the context lets the next iteration load into the same root as the first one
        // did.
        if (context) test_app.get_factory().remove_item(context->get_full_name());
        state.ResumeTiming();
    }
    // Both benchmarks report archive objects, 10,000 an iteration, and not the 7,500 created, so
    // their rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * s_object_count);
}

// Goes depth first and adds up what it reads, which gives the results a use and lets the caller
// see whether anything was reached.
void walk(const Abc::IObject& object, size_t& sum)
{
    for (size_t i = 0; i < object.getNumChildren(); ++i) {
        const Abc::ObjectHeader* header = object.getChildHeader(i);
        if (!header) continue;
        Abc::IObject child(object, *header);
        child.initInstance();
        if (G::IXform::matches(child.getMetaData())) {
            const G::IXform xform(child);
            // Each transform in the archive has a single translation, so the 7,500 transforms add
            // 7,500.
            sum += xform.getSchema().getValue(Abc::ISampleSelector(Abc::index_t(0))).getNumOps();
        } else if (G::IPolyMesh::matches(child.getMetaData())) {
            G::IPolyMesh mesh(child);
            sum += AbcInputArchiveManager::get_mesh_data_hash_key(&mesh, 0.0).get_length();
        }
        walk(child, sum);
    }
}

void layer_walk(benchmark::State& state)
{
    // Called for its setup: AbcInput must be initialised before get_archive.
    app();
    const AbcFileList files(CoreString((import_archive().folder + import_archive().name).c_str()));
    for (auto _ : state) {
        const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
        size_t sum = 0;
        if (handle && handle->get_archive()) walk(static_cast<Abc::IArchive*>(handle->get_archive())->getTop(), sum);
        if (sum == 0) state.SkipWithError("walk failed");
        // The release gets the plain pointer while the unique_ptr still owns the handle; the
        // handle itself is freed at the end of the iteration.
        AbcInput::release_archive(handle.get());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s_object_count);
}

}  // namespace

BENCHMARK(alembic_import)->Unit(benchmark::kMillisecond);
BENCHMARK(layer_walk)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("alembic_import");
    reporter.add_pair("10k", "alembic_import", "layer_walk");
    // Writes the file ahead of the benchmarks and fixes the order of destruction that app() relies
    // on.
    import_archive();
    return reporter.run(argc, argv);
}
