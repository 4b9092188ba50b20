// The surface stages of a geometry pack (OpenSubdiv mode: topology, maps,
// geometry and the surface refined once) over a bumpy grid of 10^6 quads on
// 1 to 16 worker threads, against OpenSubdiv's own pipeline on the same
// cage and threads (the topology refiner factory, RefineUniform at level 1,
// the stencil table and Osd::OmpEvaluator::EvalStencils for the positions).
// And the sharing: the surfaces of 1000 objects over 10 meshes (own
// subdivision), the build time and the lite manager's items counted.
//
//     ratio surface_build/<threads>   our surface stages / OpenSubdiv's pipeline
#include <opensubdiv/far/stencilTable.h>
#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>
#include <opensubdiv/osd/bufferDescriptor.h>
#include <opensubdiv/osd/ompEvaluator.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_module.h"
#include "qd_appcore/app_base.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_resources/resource_bundle.h"
#include "qd_system/sys_statistic.h"
#include "qd_system/sys_thread_manager.h"
#include "testing/scene_object_class_text.h"

namespace Far = OpenSubdiv::Far;
namespace Osd = OpenSubdiv::Osd;
namespace Sdc = OpenSubdiv::Sdc;
namespace B = GeometryPackBuilders;
// Times a surface build over a generated quad grid and the same cage refined by OpenSubdiv, then
// counts what the pool holds when objects share meshes. Grid makes the cage; Pack owns the
// application, hands out scenes and objects, and surface() chains the builder calls over them.
// main registers its benchmarks as lambdas that run later, inside the reporter's run, so the
// locals they capture by reference must live until it returns. One serial counter makes the pool
// keys and object names unique across repetitions and benchmarks.
typedef RUzuzVec3<float> F3;

namespace {

// A bumpy grid of w x h quads.
struct Grid {
    // Row by row, (w + 1) * (h + 1) points: vertex (x, y) sits at y * (w + 1) + x. The 1000 x 1000
    // grid has 1,002,001 of them.
    std::vector<F3> positions;
    std::vector<unsigned int> indices, counts;
    Grid(const unsigned int& w, const unsigned int& h)
    {
        for (unsigned int y = 0; y <= h; ++y)
            for (unsigned int x = 0; x <= w; ++x)
                positions.push_back(F3(float(x), float(y), std::sin(0.3f * float(x)) * std::cos(0.2f * float(y))));
        for (unsigned int y = 0; y < h; ++y)
            for (unsigned int x = 0; x < w; ++x) {
                const unsigned int a = y * (w + 1) + x;
                // The corners go round the quad: along the row, up one row, and back. For w =
                // 1000, x = 2, y = 1, a is 1003 and the quad is 1003, 1004, 2005, 2004.
                indices.insert(indices.end(), {a, a + 1, a + w + 2, a + w + 1});
                counts.push_back(4);
            }
    }
    std::unique_ptr<PolyMesh> mesh() const
    {
        auto m = std::make_unique<PolyMesh>();
        // One zero per quad puts the whole grid in group 0, the one named "grid" below.
        const CoreArray<unsigned int> groups(static_cast<unsigned int>(counts.size()), 0u);
        // The method is const, so data() gives const pointers; the casts let the arrays be made
        // from the vectors' own storage.
        m->set(CoreBasicArray<F3>(const_cast<F3*>(positions.data()), unsigned(positions.size())), CoreArray<F3>(),
               CoreBasicArray<unsigned int>(const_cast<unsigned int*>(indices.data()), unsigned(indices.size())),
               CoreBasicArray<unsigned int>(const_cast<unsigned int*>(counts.data()), unsigned(counts.size())), groups,
               CoreArray<CoreString>{CoreString("grid")}, CoreArray<GeometryUvMap>(), CoreArray<GeometryNormalMap>(),
               CoreArray<GeometryColorMap>(), false, nullptr);
        return m;
    }
};

// Refines the cage once and writes the refined positions to out, three floats per vertex. The
// input is passed by reinterpreting the grid's arrays, so F3 must be three packed floats and the
// indices must fit an int.
void peer_build(const Grid& grid, std::vector<float>& out)
{
    Far::TopologyDescriptor d;
    d.numVertices = int(grid.positions.size());
    d.numFaces = int(grid.counts.size());
    d.numVertsPerFace = reinterpret_cast<const int*>(grid.counts.data());
    d.vertIndicesPerFace = reinterpret_cast<const int*>(grid.indices.data());
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    typedef Far::TopologyRefinerFactory<Far::TopologyDescriptor> Factory;
    std::unique_ptr<Far::TopologyRefiner> refiner(Factory::Create(d, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(1));
    Far::StencilTableFactoryReal<float>::Options so;
    // EvalStencils below reads the offsets, so they have to be generated.
    so.generateOffsets = true;
    // Leaves stencils for the last level alone. For the big grid that is 2001 * 2001 = 4,004,001
    // vertices: the cage's vertices, edges and faces each give one.
    so.generateIntermediateLevels = false;
    std::unique_ptr<const Far::StencilTableReal<float>> stencils(Far::StencilTableFactoryReal<float>::Create(*refiner, so));
    out.resize(3 * size_t(stencils->GetNumStencils()));
    // Offset 0, length 3, stride 3: tightly packed xyz, used for both source and destination.
    Osd::BufferDescriptor desc(0, 3, 3);
    Osd::OmpEvaluator::EvalStencils(reinterpret_cast<const float*>(grid.positions.data()), desc, out.data(), desc,
                                    &stencils->GetSizes()[0], &stencils->GetOffsets()[0],
                                    &stencils->GetControlIndices()[0], &stencils->GetWeights()[0], 0,
                                    stencils->GetNumStencils());
}

struct Pack {
    // Declared first and therefore destroyed last; the destructor's body still needs its factory.
    OfTestApp app;
    ModuleStagesSource& source = ModuleStagesSource::install_default();
    Pack()
    {
        app.set_project_geometry_subdivision_mode(0);
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        // The list of texts ends with a null pointer.
        for (const char* const* text = get_scene_object_class_texts(); *text; ++text)
            app.get_factory().get_classes().add_from_cid(*text);
        CoreVector<OfClass*> classes;
        on_register_module(app, classes);
    }
    ~Pack()
    {
        // Objects go before the manager is released, and both steps need the application alive.
        app.get_factory().remove_all_objects();
        source.release_lite_manager(app.get_factory());
    }
    ResourceBundleManager& manager() { return source.get_lite_manager(app.get_factory()); }
    // Puts a copy of the mesh in the pool under key and makes a scene of one geometry and one
    // item. A new key gives a new source, even for equal meshes. The scene is given the manager's
    // address, so it must be gone before Pack is.
    std::unique_ptr<GeometrySceneInfo> scene(const PolyMesh& mesh, const char* key)
    {
        auto info = std::make_unique<GeometrySceneInfo>(&manager());
        info->init(1, 1, 0, 0);
        info->set_geometry(manager().add_item(key, mesh.get_copy()), "grid", 0, true, 0);
        info->set_item(0, 0, GeometrySceneInfo::Matrix(), "grid", "/grid", true);
        return info;
    }
    // The factory keeps the object; the caller has to remove it through the factory when done.
    OfObject& object(const std::string& name, const int& mode)
    {
        OfObject* o = app.get_factory().add_object(name.c_str(), "GeometryPack");
        o->get_attribute("subdivision_mode")->set_long(mode);
        o->get_attribute("raytrace_mode")->set_long(1);
        o->get_attribute("raytrace_tessellation_level")->set_long(1);
        return *o;
    }
};

// The four surface stages of the object over the scene.
std::unique_ptr<ResourceData> surface(OfObject& object, const GeometrySceneInfo& info)
{
    // Topology comes first because the three later calls take it. The intermediate results are
    // freed on return, and just the final surface goes to the caller.
    std::unique_ptr<ResourceData> topology(B::create_surface_topology(object, &info, &info));
    // A borrowed view of topology, null if the result is not a bundle.
    const auto* t = dynamic_cast<const GeometryObjectBundle*>(topology.get());
    std::unique_ptr<ResourceData> maps(B::create_surface_maps(object, &info, t, &info));
    std::unique_ptr<ResourceData> geometry(B::create_surface_geometry(object, &info, t, &info));
    return std::unique_ptr<ResourceData>(B::create_surface(object, dynamic_cast<const GeometryObjectBundle*>(geometry.get()),
                                                           dynamic_cast<const GeometryObjectBundle*>(maps.get()), t,
                                                           &info, &info));
}

} // namespace

int main(int argc, char** argv)
{
    Pack pack;
    const Grid grid(1000, 1000);
    const std::unique_ptr<PolyMesh> mesh = grid.mesh();
    SysThreadManager& workers = pack.app.get_thread_manager();
    bench_report::RatioReporter reporter("surface_build");
    int serial = 0;
    for (const unsigned int threads : {1u, 2u, 4u, 8u, 16u}) {
        // Capped at what the manager allows, while the name keeps the requested count: with a
        // maximum of 8, the case named 16 also runs on 8.
        const unsigned int used = std::min(threads, workers.get_max_thread_count());
        const std::string name = std::to_string(threads);
        // used is captured by value because it ends with this loop pass. Real time is measured, as
        // the work is spread over worker threads.
        benchmark::RegisterBenchmark(("surface_ours/" + name).c_str(), [&, used](benchmark::State& state) {
            workers.set_thread_count(used);
            for (auto _ : state) {
                // A source of its own each time: nothing is found built.
                const std::string key = "grid" + std::to_string(++serial);
                const std::unique_ptr<GeometrySceneInfo> info = pack.scene(*mesh, key.c_str());
                OfObject& object = pack.object("big" + std::to_string(serial), 3);
                // The temporary surface dies at the end of this statement, so its release is
                // timed, as are the mesh copy and the object's creation and removal.
                benchmark::DoNotOptimize(surface(object, *info).get());
                pack.app.get_factory().remove_object(object);
            }
        })->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("surface_peer/" + name).c_str(), [&, used](benchmark::State& state) {
            Osd::OmpEvaluator::SetNumThreads(int(used));
            // Kept outside the loop, so repetitions after the first reuse its storage.
            std::vector<float> out;
            for (auto _ : state) {
                peer_build(grid, out);
                benchmark::DoNotOptimize(out.data());
            }
        })->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        reporter.add_pair(name, "surface_ours/" + name, "surface_peer/" + name);
    }

    // Sharing: 1000 objects over 10 small meshes.
    const Grid small(20, 20);
    // One mesh of 400 quads serves as all ten: the scenes add it under ten different keys.
    const std::unique_ptr<PolyMesh> small_mesh = small.mesh();
    benchmark::RegisterBenchmark("sharing/1000_objects_10_meshes", [&](benchmark::State& state) {
        // The cases above leave their own thread count set, so it is put back to the maximum.
        workers.set_thread_count(workers.get_max_thread_count());
        for (auto _ : state) {
            std::vector<std::unique_ptr<GeometrySceneInfo>> scenes;
            for (int m = 0; m < 10; ++m)
                scenes.push_back(pack.scene(*small_mesh, ("small" + std::to_string(++serial)).c_str()));
            // Holds every surface until the count is taken, so that what the objects share is
            // still in use then. Object o uses scene o % 10, which gives each scene 100 objects.
            std::vector<std::unique_ptr<ResourceData>> surfaces;
            for (int o = 0; o < 1000; ++o) {
                OfObject& object = pack.object("small" + std::to_string(++serial), 2);
                surfaces.push_back(surface(object, *scenes[size_t(o % 10)]));
            }
            SysStatistic statistic;
            // Read while the scenes and surfaces are alive; the counter keeps the last
            // repetition's value.
            ResourceBundleManager::get_statistics(statistic);
            // Every live pool's items: the meshes, their pieces and the scenes' sources.
            state.counters["lite_manager_items"] = double(statistic.embedded_resources.count.resources_count);
            // Surfaces are dropped before the objects they were built from, and the scenes go
            // last, at the end of the pass.
            surfaces.clear();
            pack.app.get_factory().remove_all_objects();
        }
    })->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    // The registered lambdas run here, while pack, the grids and serial are still in scope.
    return reporter.run(argc, argv);
}
