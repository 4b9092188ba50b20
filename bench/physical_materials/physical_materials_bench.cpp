// ns per configure of a Diffuse material (mode 2, both sides, with its
// normalisation), of a Reflection material (anisotropic GGX with the
// conductor Fresnel and its normalisation) and of a Sss material (one
// scatter lobe over the cubic kernel), and per call of the Standard's
// diffuse and subsurface builders (front and back Oren-Nayar lobes and
// three scatter lobes sharing one kernel), of a Dielectric (rough,
// anisotropic GGX reflection and refraction, normalised), of a
// DisneyPrincipled with every lobe (subsurface, metal blend, clear coat,
// sheen, transmission, emission), of a Layered material of three
// Standards (a base under two tinted layers) and of a Blend of two
// Standards, of a Standard material with every layer on (two rough
// specular layers, one anisotropic, front and back diffuse, two scatter
// lobes, rough transmission, emission; normalised) and of one with its
// front diffuse layer alone, on one hit, one thread, and the
// heap allocations per call once warm (the "allocations" counter: the
// lobes live in the shader's scratchpad, which is reset each time).
// Nothing installed shades these materials, so there is no peer and no
// ratio: the times are for the record.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>
#include <utility>

#include "bench_report/bench_report.h"
#include "physical_material_builtin/builtin_materials.h"
#include "physical_material_builtin/material_standard.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_modules/module_physical_material.h"

namespace {
// Each replaced operator new below adds one here, from whichever thread calls it, so the count
// must be atomic. Relaxed order is enough because no other data is published through it. measure
// takes the difference of two readings, so the absolute value, which includes allocations made
// while the program starts, has no meaning of its own.
std::atomic<long> g_allocations{0};

// malloc may return null for a size of zero, which would look like a failure, so a request of 0
// bytes asks for 1. A null result then means memory has run out and becomes std::bad_alloc, as
// callers of new expect. A direct call of malloc elsewhere goes uncounted.
void* counted_allocation(const std::size_t& size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from counted_allocation comes from malloc and so must go back through free. free accepts
// null, so deleting a null pointer needs no test.
void release(void* p) { std::free(p); }
} // namespace

// Replacements of operator new and delete must stand in the global namespace, which is why the
// unnamed one is closed above and opened again below. Change the set as a whole: a delete that did
// not end in free would be given memory from malloc.
void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { release(p); }
// The compiler may call this form when it knows the size of the object; free does not need the
// size, so it is ignored.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// Builds the list in a function so that Scene can hand it to app in its initialiser list, before
// the constructor's body runs.
CoreVector<CoreString> plugin_folder()
{
    CoreVector<CoreString> folders;
    folders.add(PHYSICAL_MATERIAL_FOLDER);
    return folders;
}

// Holds the application, the material objects and the one hit that the benchmarks share. The
// constructor does all the attribute setting, so a value changed there changes what the matching
// benchmark measures.
struct Scene {
    Scene() : app(plugin_folder())
    {
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        CoreVector<OfClass*> classes;
        // The add_object calls below look classes up by name, so the module's classes are
        // registered first.
        on_register_module(app, classes);
        PbrBuiltinLutHelpers::init();
        sample = std::make_unique<KitTestSample>(app.get_factory());
        diffuse = app.get_factory().add_object("diffuse", "PhysicalDiffuse");
        diffuse->get_attribute("mode")->set_long(2);
        diffuse->get_attribute("roughness")->set_double(0.5);
        diffuse->get_attribute("back_gain")->set_double(0.3);
        reflection = app.get_factory().add_object("reflection", "PhysicalReflection");
        reflection->get_attribute("brdf")->set_long(0);
        reflection->get_attribute("roughness")->set_double(0.4);
        reflection->get_attribute("anisotropy")->set_double(0.5);
        reflection->get_attribute("anisotropy_space")->set_long(1);
        reflection->get_attribute("anisotropy_rotation")->set_double(0.25);
        reflection->get_attribute("use_fresnel")->set_bool(true);
        // The normalisation strength is set on the module and not through an attribute, hence the
        // cast. It is given to these two, to the dielectric and to the two Standards at the end of
        // the constructor; the other objects keep the strength their modules start with.
        for (OfObject* object : {diffuse, reflection})
            dynamic_cast<ModulePhysicalMaterial*>(object->get_module())->set_energy_normalisation_strength(1.0);
        sss = app.get_factory().add_object("sss", "PhysicalSss");
        sss->get_attribute("subsurface_diffusion")->set_long(2);
        sss->get_attribute("mfp_mode")->set_long(3);
        standard = app.get_factory().add_object("standard", "PhysicalStandard");
        standard->get_attribute("diffuse_roughness")->set_double(0.5);
        standard->get_attribute("diffuse_sss_mix")->set_double(0.6);
        standard->get_attribute("diffuse_sss_weight_2")->set_double(0.5);
        standard->get_attribute("diffuse_sss_weight_3")->set_double(0.25);
        dielectric = app.get_factory().add_object("dielectric", "PhysicalDielectric");
        dielectric->get_attribute("roughness")->set_double(0.4);
        dielectric->get_attribute("anisotropy")->set_double(0.5);
        dielectric->get_attribute("anisotropy_space")->set_long(1);
        dielectric->get_attribute("anisotropy_rotation")->set_double(0.25);
        dynamic_cast<ModulePhysicalMaterial*>(dielectric->get_module())->set_energy_normalisation_strength(1.0);
        disney = app.get_factory().add_object("disney", "PhysicalDisneyPrincipled");
        for (const char* name : {"metallic", "subsurface", "clear_coat", "sheen", "transmission", "anisotropic"})
            disney->get_attribute(name)->set_double(0.5);
        disney->get_attribute("clear_coat_glossiness")->set_double(0.7);
        disney->get_attribute("emission")->set_double(1.0);
        // The order of the names fixes the indices in coats: 0 is the base, 1 the middle and 2 the
        // top. The layered and blend set-ups below rely on it.
        for (const char* name : {"coat_base", "coat_middle", "coat_top"}) {
            OfObject* s = app.get_factory().add_object(name, "PhysicalStandard");
            s->get_attribute("diffuse_roughness")->set_double(0.3);
            s->get_attribute("specular_1_roughness")->set_double(0.2);
            coats.push_back(s);
        }
        layered = app.get_factory().add_object("layered", "PhysicalLayered");
        layered->get_attribute("base")->set_object(coats[0]);
        // The attribute names end in the layer's number, and the same number picks the coat. With
        // k = 2 the loop sets enable_layer_2, weight_2, tint_2 and absorption_2, and links layer_2
        // to coats[2]; coats[0] is left for the base.
        for (int k = 1; k <= 2; ++k) {
            const CoreString digit(k == 1 ? "1" : "2");
            layered->get_attribute(CoreString("enable_layer_") + digit)->set_bool(true);
            layered->get_attribute(CoreString("layer_") + digit)->set_object(coats[k]);
            layered->get_attribute(CoreString("weight_") + digit)->set_double(0.6);
            layered->get_attribute(CoreString("tint_") + digit)->set_vec3d(Vec(0.8, 0.6, 0.4));
            layered->get_attribute(CoreString("absorption_") + digit)->set_double(0.5);
        }
        blend = app.get_factory().add_object("blend", "PhysicalBlend");
        // The blend reuses the base and middle coats of the layered material, so changing a coat's
        // roughness moves the timings of both.
        blend->get_attribute("input1")->set_object(coats[0]);
        blend->get_attribute("input2")->set_object(coats[1]);
        blend->get_attribute("mix")->set_double(0.3);
        standard_all = app.get_factory().add_object("standard_all", "PhysicalStandard");
        // Only attributes that take a double fit in this list; those of integer, boolean and
        // vector type are set one by one after it.
        for (const auto& [name, value] :
             {std::pair<const char*, double>{"specular_1_anisotropy", 0.2}, {"specular_1_anisotropy_rotation", 0.25},
              {"specular_2_strength", 0.5}, {"diffuse_back_strength", 0.2}, {"diffuse_roughness", 0.5},
              {"diffuse_sss_mix", 0.5}, {"diffuse_sss_weight_2", 0.5}, {"transmission_strength", 0.3},
              {"transmission_roughness", 0.2}, {"emission_strength", 1.0}})
            standard_all->get_attribute(name)->set_double(value);
        standard_all->get_attribute("specular_2_brdf")->set_long(2);
        standard_all->get_attribute("transmission_link_to_specular")->set_bool(false);
        standard_all->get_attribute("emission_color")->set_vec3d(Vec(1, 0.5, 0.25));
        standard_diffuse = app.get_factory().add_object("standard_diffuse", "PhysicalStandard");
        // A strength of zero takes the specular layer out, so the diffuse layer is timed alone.
        standard_diffuse->get_attribute("specular_1_strength")->set_double(0.0);
        standard_diffuse->get_attribute("diffuse_roughness")->set_double(0.5);
        for (OfObject* object : {standard_all, standard_diffuse})
            dynamic_cast<ModulePhysicalMaterial*>(object->get_module())->set_energy_normalisation_strength(1.0);
        GeometrySample hit;
        hit.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
        sample->intersection().set_user_sample(hit);
        CtxFragment& fragment = *sample->shader().m_fragment;
        fragment.set_intersection(&sample->intersection());
        // The ray starts at (0.2, 0.1, 1) and runs along (-0.2, -0.1, -1), so it meets the surface
        // at the origin. The direction has length sqrt(1.05), about 1.025, before it is
        // normalised, which gives a cosine of about 0.976 with the normal: a view slightly off the
        // perpendicular.
        ray = RUzuzRay(Vec(0.2, 0.1, 1), Vec(-0.2, -0.1, -1).normalized());
        // The fragment is given an address, so the ray is a member of Scene and not a local of
        // this constructor.
        fragment.set_ray(&ray);
        // Anisotropic lobes need a direction within the surface. The tangents are x and y, whose
        // cross product is the normal z, and measure puts the same normal and x tangent in the
        // config; keep the two places in step.
        fragment.get_shading_sample(sample->ctx()).set_dpdu_dpdv(Vec(1, 0, 0), Vec(0, 1, 0));
    }
    // The sample was made from the factory, so it goes first, then the objects, while app is still
    // alive. Without the explicit reset the sample would outlive the objects, since members are
    // destroyed only after this body.
    ~Scene()
    {
        sample.reset();
        app.get_factory().remove_all_objects();
    }

    // Declared first, so it is built before the members that depend on its factory and destroyed
    // after them.
    OfTestApp app;
    std::unique_ptr<KitTestSample> sample;
    RUzuzRay ray;
    // These pointers do not own their objects: the factory creates them and the destructor removes
    // them through it.
    OfObject* diffuse = nullptr;
    OfObject* reflection = nullptr;
    OfObject* sss = nullptr;
    OfObject* standard = nullptr;
    OfObject* dielectric = nullptr;
    OfObject* disney = nullptr;
    std::vector<OfObject*> coats;
    OfObject* layered = nullptr;
    OfObject* blend = nullptr;
    OfObject* standard_all = nullptr;
    OfObject* standard_diffuse = nullptr;
};

Scene& scene()
{
    // Built on the first call and kept until the program exits. The benchmarks call scene() before
    // their timed loop, so the set-up is not in any time.
    static Scene s_scene;
    return s_scene;
}

// Runs one sample's work in a reset scratchpad and an emptied material,
// warm first; the time and the allocations per run.
template <class Work>
void measure(benchmark::State& state, const ModuleObject* module, Work work)
{
    Scene& s = scene();
    const CtxEval eval(module, s.sample->ctx(), false);
    CtxShader& shader = s.sample->shader();
    // Material and config live outside the lambda so that storage grown in the warm-up runs can
    // serve the timed ones.
    PbrMaterial material;
    PbrMaterialConfig config;
    auto once = [&]() {
        // The lobes of the previous run lie in the scratchpad, so after the reset the material
        // must be emptied before anything reads it. The config is then replaced by a fresh one,
        // which drops whatever the last run left in it, and its material and frame have to be set
        // again.
        shader.m_scratchpad->reset();
        material.clear();
        config = PbrMaterialConfig();
        config.m_material = &material;
        config.m_normal = Vec(0, 0, 1);
        config.m_tangent = Vec(1, 0, 0);
        work(eval, shader, config);
    };
    for (int i = 0; i < 4; ++i) once();  // the data read, the scratchpad and the lists grown
    // Read after the warm-up, so the growth of the lists and the scratchpad is not counted.
    const long before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        once();
        // Using the lobe count keeps the compiler from dropping the work as unused.
        benchmark::DoNotOptimize(material.get_bxdf_count());
    }
    // kAvgIterations divides the difference by the number of iterations: 3000 allocations over
    // 1000 runs show as 3. Allocations of other threads during the loop count too.
    state.counters["allocations"] = benchmark::Counter(
        static_cast<double>(g_allocations.load(std::memory_order_relaxed) - before), benchmark::Counter::kAvgIterations);
    // The count left by the last run, not an average. It shows whether a change to the settings in
    // Scene has added or lost a lobe.
    state.counters["lobes"] = material.get_bxdf_count();
}

void configure(benchmark::State& state, OfObject& object)
{
    // The callbacks are looked up once, outside the loop, so the time is that of configure itself.
    // A cast to a reference throws std::bad_cast if the object's class is not a physical material.
    const ModulePhysicalMaterialCallbacks& table =
        dynamic_cast<const ModulePhysicalMaterialCallbacks&>(object.get_class().get_callbacks());
    PbrRecursionData recursion;
    measure(state, object.get_module(), [&](const CtxEval& eval, CtxShader& shader, PbrMaterialConfig& config) {
        table.configure(object, eval, shader, recursion, config);
    });
}

// These wrappers fetch the object when they run, so registering the benchmarks in main does not
// build the Scene.
void configure_diffuse(benchmark::State& state) { configure(state, *scene().diffuse); }
void configure_reflection(benchmark::State& state) { configure(state, *scene().reflection); }
void configure_sss(benchmark::State& state) { configure(state, *scene().sss); }
void configure_dielectric(benchmark::State& state) { configure(state, *scene().dielectric); }
void configure_disney(benchmark::State& state) { configure(state, *scene().disney); }
void configure_layered(benchmark::State& state) { configure(state, *scene().layered); }
void configure_blend(benchmark::State& state) { configure(state, *scene().blend); }
void configure_standard_all(benchmark::State& state) { configure(state, *scene().standard_all); }
void configure_standard_diffuse(benchmark::State& state) { configure(state, *scene().standard_diffuse); }

// Calls the two builders directly instead of going through the material's configure, so the rest
// of a Standard's work stays out of the time.
void standard_builders(benchmark::State& state)
{
    OfObject& object = *scene().standard;
    PbrRecursionData recursion;
    // Both builders take the specular records as input; here they stay as constructed, since no
    // specular layer is built.
    const StandardLobeRecord specular[2];
    StandardLobeRecord diffuse[2];
    const VecF front(0.8f, 0.7f, 0.6f), back(0.2f, 0.2f, 0.2f);
    measure(state, object.get_module(), [&](const CtxEval& eval, CtxShader& shader, PbrMaterialConfig& config) {
        const OdaPhysicalMaterialStandard* oda = dynamic_cast<const OdaPhysicalMaterialStandard*>(eval.get_oda());
        // If the cast fails the run adds nothing, which shows as a lobes counter of 0. The cast is
        // part of each timed run.
        if (!oda) return;
        // Starts at zero in each run and passes through the diffuse builder before the subsurface
        // builder receives it, so the two calls must keep this order.
        float mix = 0.0f;
        add_standard_diffuse_lobes(object, *oda, front, back, eval, shader, config, mix, specular[0], specular[1],
                                   diffuse[0], diffuse[1]);
        add_standard_subsurface_lobes(object, *oda, eval, shader, recursion, mix, front, config, specular[0],
                                      specular[1]);
    });
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("configure/diffuse_oren_nayar_2", configure_diffuse);
    benchmark::RegisterBenchmark("configure/reflection_anisotropic_ggx_fresnel", configure_reflection);
    benchmark::RegisterBenchmark("configure/sss_cubic", configure_sss);
    benchmark::RegisterBenchmark("builders/standard_diffuse_and_three_subsurface", standard_builders);
    benchmark::RegisterBenchmark("configure/dielectric_anisotropic_ggx", configure_dielectric);
    benchmark::RegisterBenchmark("configure/disney_principled_all_lobes", configure_disney);
    benchmark::RegisterBenchmark("configure/layered_of_three_standards", configure_layered);
    benchmark::RegisterBenchmark("configure/blend_of_two_standards", configure_blend);
    benchmark::RegisterBenchmark("configure/standard_all_layers", configure_standard_all);
    benchmark::RegisterBenchmark("configure/standard_diffuse_only", configure_standard_diffuse);
    // No pairs are added to the reporter, so it has no ratios to form. The benchmarks are
    // registered above because run is what executes them.
    bench_report::RatioReporter reporter("physical_materials");
    return reporter.run(argc, argv);
}
