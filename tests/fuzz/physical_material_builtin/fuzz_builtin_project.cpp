// Loads arbitrary text as a project into a factory that holds the fifteen
// built-in material classes on their base (the seed holds one object of
// each, of older versions and with the former label name, so the upgrade
// handlers run), shades one sample of each material as a render would,
// then saves the scene and loads the save again. The other seeds hold
// materials made of others whose levels share their inputs, cycles, and
// colours, gains and opacities past their sliders: a sample's work stays
// bounded, every lobe's colour and the emission stay finite and never
// negative, and every transparency amount stays in [0, 1].
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "../qd_text_parser/fuzz_common.h"
#include "physical_material_builtin/builtin_materials.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_object.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_modules/module_physical_material.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {
CoreVector<CoreString> plugin_folder()
{
    CoreVector<CoreString> folders;
    folders.add(PHYSICAL_MATERIAL_FOLDER);
    return folders;
}

// The application with the materials registered, or null when they are not
// all there (a build that lost the base plug-in).
std::unique_ptr<OfTestApp> make_app()
{
    auto app = std::make_unique<OfTestApp>(plugin_folder());
    app->set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreVector<OfClass*> classes;
    on_register_module(*app, classes);
    if (classes.get_count() != s_builtin_material_count) std::abort();
    return app;
}

void check(const bool& condition, const char* what, const OfObject& object)
{
    if (condition) return;
    std::fprintf(stderr, "fuzz_builtin_project: %s ('%s')\n", what, object.get_full_name().get_data());
    std::abort();
}

bool is_light(const RUzuzVec3<float>& c)
{
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && c.x >= 0.0f && c.y >= 0.0f &&
           c.z >= 0.0f;
}

// One sample of each material (at most the first 256 of each class): a hit
// on the plane z = 0 seen from above at a slant.
void shade_every_material(OfTestApp& app)
{
    typedef RUzuzVec3<double> Vec;
    for (const BuiltinMaterial& kind : s_builtin_materials) {
        CoreArray<OfObject*> objects;
        app.get_factory().get_all_objects(CoreString("Physical") + kind.name, objects,
                                          OfItem::enabled_but_private_flags_mask);
        for (unsigned int i = 0; i < objects.get_count() && i < 256; ++i) {
            const OfObject& object = *objects[i];
            const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(object.get_module());
            if (!module) continue;
            const float amount = module->get_transparency_amount();
            check(amount >= 0.0f && amount <= 1.0f, "a transparency amount outside [0, 1]", object);
            KitTestSample sample(app.get_factory());
            RUzuzRay ray(Vec(0.3, 0, 1), Vec(-0.3, 0, -1).normalized());
            GeometrySample hit;
            hit.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
            sample.intersection().set_user_sample(hit);
            CtxFragment& fragment = *sample.shader().m_fragment;
            fragment.set_intersection(&sample.intersection());
            fragment.set_ray(&ray);
            fragment.get_shading_sample(sample.ctx()).set_dpdu_dpdv(Vec(1, 0, 0), Vec(0, 1, 0));
            PbrMaterial material;
            PbrMaterialConfig config;
            config.m_material = &material;
            config.m_normal = Vec(0, 0, 1);
            config.m_tangent = Vec(1, 0, 0);
            PbrRecursionData recursion;
            const CtxEval eval(module, sample.ctx(), false);
            module->configure(eval, sample.shader(), recursion, config);
            check(is_light(material.get_emission()), "an emission negative or not finite", object);
            for (unsigned int k = 0; k < material.get_bxdf_count(); ++k)
                if (const PbrBxdf* lobe = material.get_bxdf(k))
                    check(is_light(lobe->get_color()), "a lobe colour negative or not finite", object);
        }
    }
}

bool load(OfTestApp& app, const CoreString& text)
{
    ParserFile file;
    if (!file.get_root().set_text(text, default_parser_serial_version, nullptr) &&
        file.get_root().get_all_entries().is_empty())
        return false;
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0;
    unsigned int contexts = 0;
    return app.get_factory().load_project(file, options, objects, contexts, nullptr);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    const CoreString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    std::unique_ptr<OfTestApp> app = make_app();
    if (!load(*app, text)) {
        app->get_factory().remove_all_objects();
        return 0;
    }
    shade_every_material(*app);
    OfSerialOptions options(*app, OfSerialOptions::MODE_DEFAULT);
    std::unique_ptr<ParserEntry> entry(app->get_factory().get_root().serialize(options, nullptr));
    if (!entry) std::abort();
    CoreString written;
    entry->get_group(1)->get_text(written, false, true, 0);
    app->get_factory().remove_all_objects();
    std::unique_ptr<OfTestApp> other = make_app();
    load(*other, written);
    other->get_factory().remove_all_objects();
    return 0;
}
