// ns per evaluate_value of a shading input (constant, shading variable with
// an operator, texture served by the per-sample cache) and per basic
// shading of a physical material with two lobes and a textured normal, on
// one thread. Nothing installed evaluates these inputs, so there is no peer
// and no ratio: the times are for the record.

#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"
#include "physical_material/physical_material_module.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_material_kit/shading_input.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_modules/module_physical_material.h"
#include "qd_shading_vars/shading_variable_register.h"

namespace {

// Times single evaluations of three shading inputs and the basic shading of one material, all on a
// single Scene built at first use. The Scene registers the classes, creates the material with its
// texture, prepares a hit and a ray, and picks an evaluator for each input once its fields are
// set. The material's configure callback adds two of the lobes below, which decline to sample or
// evaluate, so shading time goes into the material's own path and not into lobe arithmetic. The
// input benchmarks keep the texture cache filled, while the shading one empties it in each
// iteration.
class BenchLobe : public PbrBxdf {
public:
    bool raw_sample(const RUzuzVec3<double>&, const CoreBasicArray<float>&, const PbrScatter*, PbrSample&) const override
    {
        return false;
    }
    bool raw_evaluate(const RUzuzVec3<double>&, const PbrSample&, const PbrScatter*, PbrEval&) const override
    {
        return false;
    }
};

// Static because the material is handed their addresses. They are shared and reconfigured on each
// call of two_lobes, which therefore must not run on two threads at once.
BenchLobe g_lobes[2];

// Reads config.m_normal and config.m_material, so both must be filled in before this callback
// runs.
void two_lobes(OfObject&, const CtxEval&, CtxShader&, const PbrRecursionData&, PbrMaterialConfig& config)
{
    g_lobes[0].configure(RUzuzVec3<float>(0.8f, 0.4f, 0.2f), config.m_normal, 0.0f, PbrBxdf::KIND_DIFFUSE,
                         PBR_INTEGRATION_DOMAIN_REFLECTION, false, RUzuzVec3<float>(), RUzuzVec3<float>(), 0.0f);
    g_lobes[1].configure(RUzuzVec3<float>(0.2f, 0.4f, 0.6f), config.m_normal, 0.0f, PbrBxdf::KIND_GLOSSY,
                         PBR_INTEGRATION_DOMAIN_REFLECTION, false, RUzuzVec3<float>(), RUzuzVec3<float>(), 0.0f);
    config.m_material->add_bxdf(&g_lobes[0], 0.5f);
    config.m_material->add_bxdf(&g_lobes[1], 0.25f);
}

// One application with the base class, a material on it, a texture and a
// sample whose hit carries one shading variable.
struct Scene {
    Scene() : sample(app.get_factory())
    {
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        CoreVector<OfClass*> classes;
        // The base classes have to be registered before BenchMaterial can name PhysicalMaterial as
        // its parent, and the texture class before an object of it is added.
        on_register_module(app, classes);
        register_kit_texture_classes(app.get_factory().get_classes());
        if (OfClass* cls = app.get_factory().get_classes().add("BenchMaterial", "PhysicalMaterial", 0)) {
            cls->set_callbacks(table);
            table.init_parent_callbacks(*cls);
            // Assigned after init_parent_callbacks, so nothing that call writes into the table can
            // replace it.
            table.configure = &two_lobes;
        }
        material = app.get_factory().add_object("m", "BenchMaterial");
        OfObject* texture = app.get_factory().add_object("tex", "KitTexture");
        material->get_attribute("normal_input")->set_texture(texture, nullptr);
        // The name must match the one looked up for m_variable_index below.
        sample.set_variable("bench_var", RUzuzVec4<float>(2.0f, 3.0f, 4.0f, 0.0f));
        GeometrySample hit;
        hit.init_point(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 1), RUzuzVec3<double>(0, 0, 0),
                       RUzuzVec3<double>(0, 0, 1), true);
        sample.intersection().set_user_sample(hit);
        // The ray runs along -z, against the (0, 0, 1) vectors given to the hit.
        ray.set_direction(RUzuzVec3<double>(0, 0, -1));
        sample.intersection().set_ray(&ray);
        sample.shader().m_fragment->set_intersection(&sample.intersection());

        constant.m_value = RUzuzVec4<float>(0.5f, 0.5f, 0.5f, 1.0f);
        // The evaluator is selected from the fields, so this comes after they are set. The two
        // copies below start from the constant input and need their own selection once they have
        // been changed.
        select_color_input_evaluators(constant);
        variable = constant;
        variable.m_bound = true;
        variable.m_variable_index =
            static_cast<uint32_t>(ShadingVariableRegister::get_name_index(CoreString("bench_var")));
        variable.m_operator = ShadingVariable::OPERATOR_MULTIPLY;
        select_color_input_evaluators(variable);
        textured = constant;
        textured.m_texture = get_kit_texture(*texture);
        select_color_input_evaluators(textured);
    }
    // The body runs before any member is destroyed, so the objects go while the callback table,
    // the application and the sample still exist.
    ~Scene() { app.get_factory().remove_all_objects(); }

    ModulePhysicalMaterialCallbacks table;  // before the application, which calls it until it goes
    OfTestApp app;
    // Declared after app, since it is constructed from the application's factory and has to be
    // destroyed before it.
    KitTestSample sample;
    RUzuzRay ray;
    OfObject* material = nullptr;
    ShadingInput constant, variable, textured;
};

// Built on the first call. The benchmarks call it before their timed loops, so the setup is not
// measured.
Scene& scene()
{
    static Scene s_scene;
    return s_scene;
}

// Nothing clears the cache in this loop, so after the first call the textured input is served from
// it.
void evaluate(benchmark::State& state, const ShadingInput& input)
{
    Scene& s = scene();
    RUzuzVec4<float> value;
    input.evaluate_value(input, s.sample.ctx(), s.sample.shader(), value);  // fills the cache entry once
    for (auto _ : state) {
        input.evaluate_value(input, s.sample.ctx(), s.sample.shader(), value);
        benchmark::DoNotOptimize(value);
    }
}

void evaluate_constant(benchmark::State& state) { evaluate(state, scene().constant); }
void evaluate_variable(benchmark::State& state) { evaluate(state, scene().variable); }
void evaluate_cached_texture(benchmark::State& state) { evaluate(state, scene().textured); }

void shade_basic(benchmark::State& state)
{
    Scene& s = scene();
    // A cast to a reference throws std::bad_cast on a mismatch instead of giving null; it is done
    // once, outside the timing.
    const ModuleMaterialCallbacks& table = dynamic_cast<const ModuleMaterialCallbacks&>(s.material->get_class().get_callbacks());
    RUzuzVec3<float> color, opacity;
    for (auto _ : state) {
        // The cost of clearing is part of the measured time, as is evaluating the normal's texture
        // again.
        s.sample.ctx().clear_texture_cache();  // a new sample each time
        table.shade_basic(*s.material, s.sample.ctx(), s.sample.shader(), &color, &opacity, CoreBasicArray<float>());
        benchmark::DoNotOptimize(color);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Registered by hand, which allows names with a slash that are not function names. No token
    // pairs are given to the reporter, as there is nothing to compare with.
    benchmark::RegisterBenchmark("evaluate_value/constant", evaluate_constant);
    benchmark::RegisterBenchmark("evaluate_value/variable", evaluate_variable);
    benchmark::RegisterBenchmark("evaluate_value/cached_texture", evaluate_cached_texture);
    benchmark::RegisterBenchmark("shade_basic", shade_basic);
    bench_report::RatioReporter reporter("material_kit");
    return reporter.run(argc, argv);
}
