// Materials loaded in the host's application object normalise their rough
// lobes by their own "multiple_scattering_strength", as loaded, as later
// edited, and not at all at 0: nothing but tests set the strength before,
// so a Diffuse or a Reflection never normalised in real use.
#include <gtest/gtest.h>

#include <string>

#include "qd_application/app_object.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/pbr_normalisation.h"
#include "qd_pbr_modules/module_physical_material.h"
#include "physical_material_builtin/builtin_materials.h"
#include "qd_text_parser/parser_file.h"

namespace {

// Loads materials from project text into an application object, configures them at a made-up hit
// and reads the normalisation strength off the lobes. The load comes first, since the strengths
// are then looked up by object name. Every lookup builds its own sample, material and config, so
// an edit between two lookups shows in the second with nothing carried over.
typedef RUzuzVec3<double> Vec;

class HostNormalisationTest : public ::testing::Test {
protected:
    HostNormalisationTest() : app(folders())
    {
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        on_register_module(app, classes);
    }
    // Runs before the members are destroyed, so the objects go while the application and the class
    // list still exist.
    ~HostNormalisationTest() override { app.get_factory().remove_all_objects(); }
    // Static because it is called while the members are still being initialised; it touches none
    // of them.
    static CoreVector<CoreString> folders()
    {
        CoreVector<CoreString> f;
        f.add(PHYSICAL_MATERIAL_FOLDER);
        return f;
    }
    // Returns false when the text does not parse or the project does not load. Callers should
    // assert on it, as the lookups by name depend on the loaded objects.
    bool load(const char* text)
    {
        ParserFile file;
        if (!file.get_root().set_text(CoreString(text), CoreVersion(0.94), nullptr)) return false;
        OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0, contexts = 0;
        return app.get_factory().load_project(file, options, objects, contexts, nullptr);
    }
    // The strengths of the normalisations of the material's lobes at a hit
    // on the plane z = 0 seen from above; -1 for a lobe without one.
    std::vector<double> strengths(const char* name)
    {
        OfObject* object = app.get_factory().get_object(CoreString("project://") + name);
        EXPECT_NE(object, nullptr) << name;
        // The gtest ASSERT macros need a function returning void, so a failed check is recorded
        // above and the function leaves by hand with an empty list.
        if (!object) return {};
        KitTestSample sample(app.get_factory());
        // Starts at x = 0.3, one unit above the plane, and reaches it at the origin, where the hit
        // is placed. The view is slightly tilted from the normal.
        RUzuzRay ray(Vec(0.3, 0, 1), Vec(-0.3, 0, -1).normalized());
        GeometrySample hit;
        hit.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
        sample.intersection().set_user_sample(hit);
        CtxFragment& fragment = *sample.shader().m_fragment;
        fragment.set_intersection(&sample.intersection());
        // The fragment is given the address of the ray, a local that stays alive until the lobes
        // have been read.
        fragment.set_ray(&ray);
        fragment.get_shading_sample(sample.ctx()).set_dpdu_dpdv(Vec(1, 0, 0), Vec(0, 1, 0));
        PbrMaterial material;
        PbrMaterialConfig config;
        config.m_material = &material;
        config.m_normal = Vec(0, 0, 1);
        config.m_tangent = Vec(1, 0, 0);
        PbrRecursionData recursion;
        const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(object->get_module());
        EXPECT_NE(module, nullptr) << name;
        if (!module) return {};
        const CtxEval eval(module, sample.ctx(), false);
        module->configure(eval, sample.shader(), recursion, config);
        std::vector<double> found;
        for (unsigned int i = 0; i < material.get_bxdf_count(); ++i) {
            const PbrBxdf* lobe = material.get_bxdf(i);
            const PbrEnergyNormalisation* n = lobe->m_normalisation;
            // -1 stands for a missing normalisation and keeps it apart from one that is present
            // with strength 0, which would be reported as 0.
            found.push_back(n ? n->m_strength : -1.0);
        }
        return found;
    }

    AppObject app;
    CoreVector<OfClass*> classes;
};

TEST_F(HostNormalisationTest, RoughLobesTakeTheMaterialsOwnStrength)
{
    // Three of the materials leave the strength out and so show its default: 1 for the rough ones.
    // The smooth mirror has no normalisation in spite of it.
    ASSERT_TRUE(load("PhysicalDiffuse { name \"oren\" mode 1 roughness 0.5 }\n"
                     "PhysicalDiffuse { name \"oren_quarter\" mode 2 roughness 0.5 multiple_scattering_strength 0.25 }\n"
                     "PhysicalDiffuse { name \"oren_none\" mode 1 roughness 0.5 multiple_scattering_strength 0 }\n"
                     "PhysicalReflection { name \"glossy\" roughness 0.5 anisotropy 0 }\n"
                     "PhysicalReflection { name \"glossy_half\" roughness 0.5 anisotropy 0 "
                     "multiple_scattering_strength 0.5 }\n"
                     "PhysicalReflection { name \"mirror\" roughness 0 anisotropy 0 }\n"));
    struct Case {
        const char* name;
        std::vector<double> strengths;  // per lobe; -1: none
    } cases[] = {
        {"oren", {1.0}},
        {"oren_quarter", {0.25}},
        {"oren_none", {-1.0}},
        {"glossy", {1.0}},
        {"glossy_half", {0.5}},
        {"mirror", {-1.0}},  // a smooth lobe never normalises
    };
    // The comparison is exact, which works because 1, 0.25, 0.5 and -1 have exact binary values.
    for (const Case& c : cases) EXPECT_EQ(strengths(c.name), c.strengths) << c.name;

    // An edit reaches the next sample; a value past [0, 1] is held there.
    OfObject* glossy = app.get_factory().get_object("project://glossy");
    ASSERT_NE(glossy, nullptr);
    // Pairs of the value written and the strength expected. 4 is held at 1, and -2 is held at 0,
    // which means no normalisation, so -1 is found. The edit to 4 follows the one to 0, so it also
    // shows that a normalisation comes back after it was switched off.
    const std::pair<double, double> edits[] = {{0.75, 0.75}, {0.0, -1.0}, {4.0, 1.0}, {-2.0, -1.0}};
    for (const auto& [value, expected] : edits) {
        glossy->get_attribute("multiple_scattering_strength")->set_double(value);
        EXPECT_EQ(strengths("glossy"), std::vector<double>({expected})) << value;
    }
}

} // namespace
