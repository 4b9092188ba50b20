// The Volume material's deferred shading, one thread: ns per record of the
// group's configure (records, transmittance samples, segment entries and
// the volume lobe) for 10, 100 and 1000 records over a ray crossing a
// second medium, and its fast exponential against std::exp mapping the
// same 10^7 floats of [-20, 0] into an array ("ratio
// volume_deferred/fast_exp": below 1, ours faster).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench_report/bench_report.h"
#include "physical_material_builtin/builtin_materials.h"
#include "physical_material_builtin/material_volume.h"
#include "qd_evalctx/ctx_deferred_shading.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_raytrace_pool.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_deferred_shading.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_modules/module_physical_material.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef _ModulePhysicalMaterialVolumeCallbacks_ Volume;

constexpr unsigned int k_floats = 10000000;

// Filled once, on the first call, so both exponentials read the very same values. The fixed seed
// repeats the sequence from run to run with the same standard library.
const std::vector<float>& arguments()
{
    static const std::vector<float> s_values = [] {
        std::vector<float> v(k_floats);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-20.0f, 0.0f);
        for (float& x : v) x = unit(random);
        return v;
    }();
    return s_values;
}

void ours_fast_exp(benchmark::State& state)
{
    const std::vector<float>& in = arguments();
    std::vector<float> out(k_floats);
    // Distinct arrays: the loop may run over several floats at once.
    const float* __restrict source = in.data();
    float* __restrict target = out.data();
    for (auto _ : state) {
        for (unsigned int i = 0; i < k_floats; ++i) target[i] = Volume::fast_exp(source[i]);
        // The address is made visible and memory is declared touched after each pass; otherwise
        // the compiler could drop stores that nothing reads and time an empty loop.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * k_floats);
}

// Has the same loop, input and barriers as ours_fast_exp, so that the ratio reflects the
// exponential alone. A change to one loop belongs in the other too.
void std_exp(benchmark::State& state)
{
    const std::vector<float>& in = arguments();
    std::vector<float> out(k_floats);
    const float* __restrict source = in.data();
    float* __restrict target = out.data();
    for (auto _ : state) {
        for (unsigned int i = 0; i < k_floats; ++i) target[i] = std::exp(source[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * k_floats);
}

CoreVector<CoreString> plugin_folder()
{
    CoreVector<CoreString> folders;
    folders.add(PHYSICAL_MATERIAL_FOLDER);
    return folders;
}

// A Volume object and a group of its module with n records along the ray,
// on one shading sample.
struct Scene {
    // deferred is built over pool, so pool has to be declared before it: members are constructed
    // in declaration order, whatever order this list has.
    explicit Scene(const unsigned int& n) : app(plugin_folder()), deferred(pool)
    {
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        CoreVector<OfClass*> classes;
        on_register_module(app, classes);
        object = app.get_factory().add_object("volume", "PhysicalVolume");
        object->get_attribute("emission")->set_vec3d(Vec(0.1, 0.2, 0.3));
        module = dynamic_cast<ModulePhysicalMaterial*>(object->get_module());
        sample = std::make_unique<KitTestSample>(app.get_factory());
        query = pool.new_raytrace_ctx();
        query->init(1, 0, 0, 0);
        // The query is given the addresses of members here, as the fragment is below. The scene
        // therefore has to stay in place; its unique_ptr member and its own destructor rule out
        // both copying and moving.
        query->get_ctx().m_object_desc = &desc;
        query->get_ctx().m_local_rays = &local_ray;
        geometry = deferred.new_geometry();
        geometry->init(query->get_ctx(), 0, 1);
        geometry->configure_shading_group(0, &object->get_class(), module, nullptr, 1.0f);
        GeometryDeferredShadingGroup& group = geometry->get_shading_group(0);
        CtxShader& shader = sample->shader();
        const CtxEval eval(module, sample->ctx(), false);
        Volume::pre_deferred_shading_group(*object, eval, shader, group);
        // Slabs of 0.5 with gaps of 0.25, thin enough that the walk reaches
        // the last one; a second medium sampled every 2 along the ray.
        for (unsigned int i = 0; i < n; ++i) {
            VolumeDeferredRecord r;
            // With n = 1000 the slabs have a total optical depth of 1000 * 0.5 * 0.004 = 2 at
            // density 1, which still lets about 13.5% through. Much denser records could end the
            // walk early and make a record look too cheap.
            r.m_thickness = 0.5f;
            r.m_density = 1.0f;
            for (int c = 0; c < 3; ++c) {
                r.m_scattering[c] = 0.002f;
                r.m_extinction[c] = 0.004f;
            }
            group.get_data()->add(0.75 * i, &r);
        }
        CtxTransmittance& transmittance = shader.get_transmittance_ctx();
        // n / 2 + 1 steps of 1.5 go past the last slab: for n = 10, six steps reach 9 while the
        // tenth slab ends at 0.75 * 9 + 0.5 = 7.25.
        for (unsigned int i = 0; i < n / 2 + 1; ++i)
            transmittance.add_extinction(1.5 * i, 1.5, VecF(0.001f, 0.001f, 0.001f));
        transmittance.compile(1e6, 0.0f);
        ray = RUzuzRay(Vec(0, 0, -1), Vec(0, 0, 1));
        // Volume::configure takes no group or ray argument; the shader's fragment carries both to
        // it.
        shader.m_fragment->set_deferred_shading_group(&group);
        shader.m_fragment->set_ray(&ray);
    }
    // The geometry goes back to deferred and the query to pool while both exist, and the sample
    // goes before the factory's objects. app, the first member declared, is destroyed last.
    ~Scene()
    {
        deferred.free_geometry(geometry);
        deferred.clear();
        pool.free_raytrace_ctx(query);
        sample.reset();
        app.get_factory().remove_all_objects();
    }
    void configure()
    {
        CtxShader& shader = sample->shader();
        // Each pass starts from an empty material and scratchpad. Otherwise lobes and scratch
        // memory from earlier passes would build up, and later iterations would measure something
        // else.
        material.clear();
        shader.m_scratchpad->reset();
        PbrMaterialConfig config;
        config.m_material = &material;
        const CtxEval eval(module, sample->ctx(), false);
        Volume::configure(*object, eval, shader, recursion, config);
        benchmark::DoNotOptimize(material.get_bxdf_count());
    }

    OfTestApp app;
    OfObject* object = nullptr;
    ModulePhysicalMaterial* module = nullptr;
    std::unique_ptr<KitTestSample> sample;
    CtxRaytracePool pool;
    CtxDeferredShading deferred;
    CtxRaytrace* query = nullptr;
    GeometryObjectDescriptor desc;
    RUzuzBasicRay local_ray;
    GeometryDeferredShading* geometry = nullptr;
    RUzuzRay ray;
    PbrRecursionData recursion;
    PbrMaterial material;
};

// One iteration configures all n records, so counting records makes the three sizes comparable: a
// flat time per item means a cost linear in n.
void group_configure(benchmark::State& state)
{
    const unsigned int n = static_cast<unsigned int>(state.range(0));
    Scene scene(n);
    scene.configure();  // warms the scratchpad and the depth order
    for (auto _ : state) scene.configure();
    state.SetItemsProcessed(state.iterations() * n);  // per record
}

} // namespace

int main(int argc, char** argv)
{
    // The fixed count of 20 passes gives each exponential 20 * 10^7 = 2 * 10^8 values.
    // group_configure sets no count, so the library chooses it.
    benchmark::RegisterBenchmark("ours_fast_exp", ours_fast_exp)->Iterations(20);
    benchmark::RegisterBenchmark("std_exp", std_exp)->Iterations(20);
    benchmark::RegisterBenchmark("group_configure", group_configure)->Arg(10)->Arg(100)->Arg(1000);
    bench_report::RatioReporter reporter("volume_deferred");
    reporter.add_pair("fast_exp", "ours_fast_exp", "std_exp", bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
