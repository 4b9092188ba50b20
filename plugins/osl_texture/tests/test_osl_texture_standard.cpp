// An OSL texture on a Standard material without the shading-language
// library (the unavailable backend): the texture gets its attributes from
// its compiled file, its pre-evaluation fails once with one message, and
// the material configures with the textured colour's own value, as if the
// texture were not there. The materials come from their plug-in files.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "osl_texture/osl_texture_module.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_texture.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_osl_bridge/module_osl_texture.h"
#include "qd_osl_bridge/osl_backend.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_modules/module_physical_material.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// One float input, a, and one colour output, Cout, already in compiled form. The texture can
// therefore read its parameters from the file without a compiler.
const char* const s_shader =
    "OpenShadingLanguage 1.00\n"
    "shader tex\n"
    "param\tfloat\ta\t0.5\t\t%read{0,0} %write{2147483647,-1}\n"
    "oparam\tcolor\tCout\t0 0 0\t\t%read{2147483647,-1} %write{0,0}\n"
    "code ___main___\nend\n";

// The base class's plug-in folder, which the class factory loads the
// materials' base from.
CoreVector<CoreString> material_folders()
{
    CoreVector<CoreString> folders;
    folders.add(PHYSICAL_MATERIAL_FOLDER);
    return folders;
}

class TempApp : public OfTestApp {
public:
    // The folders go to the base class at construction, whereas root is filled in later by the
    // fixture.
    TempApp() : OfTestApp(material_folders()) {}
    std::string root;
    CoreString get_temp_folder() const override { return CoreString(root.c_str()); }
};

// Sets up a PhysicalStandard material and an OslTexture in one application, with the unavailable
// backend installed for the length of the test. The two are left unconnected, so a test can
// configure the material without the texture first and use that as its reference.
class OslTextureOnStandard : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        // Installed before the class is registered and the texture is made. The call returns the
        // backend it replaces, which is kept for TearDown.
        m_previous = osl_set_backend(osl_make_unavailable_backend());
        app = std::make_unique<TempApp>();
        app->root = temp_path("app");
        app->set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        on_register_module(*app, classes);
        ASSERT_TRUE(app->get_factory().get_classes().add_module(CoreString(PHYSICAL_MATERIAL_BUILTIN_FILE)));
        material = app->get_factory().add_object("m", "PhysicalStandard");
        ASSERT_NE(material, nullptr);
        texture = app->get_factory().add_object("tex", "OslTexture");
        ASSERT_NE(texture, nullptr);
    }
    void TearDown() override
    {
        // Taken down from the most dependent to the least: lobes, sample, objects, application.
        // The backend is put back once nothing made under the unavailable one is left.
        lobes.reset();
        sample.reset();
        app->get_factory().remove_all_objects();
        app.reset();
        osl_set_backend(std::move(m_previous));
        CoreTempFolderTest::TearDown();
    }

    // The material's configure on a fresh hit of the xy plane, seen from +z:
    // the colours of the lobes it made.
    std::vector<VecF> configure()
    {
        // The old lobes are released before the sample they were configured with is replaced. Each
        // call then works on a new sample, so nothing computed for one hit carries over to the
        // next.
        lobes.reset();
        sample = std::make_unique<KitTestSample>(app->get_factory());
        // Starts at z = 1 and points down, so it meets the plane at the origin, the point given to
        // the hit below. It is a member because the fragment is given its address and the lobes
        // outlive this call.
        ray = RUzuzRay(Vec(0, 0, 1), Vec(0, 0, -1));
        GeometrySample hit;
        hit.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
        sample->intersection().set_user_sample(hit);
        CtxFragment& fragment = *sample->shader().m_fragment;
        fragment.set_normal_direction(CtxFragment::NORMAL_DIRECTION_GEOMETRY);
        fragment.set_intersection(&sample->intersection());
        fragment.set_ray(&ray);
        // The derivatives run along x and y, in agreement with the normal (0, 0, 1) and the
        // tangent (1, 0, 0) given to the material's configuration.
        fragment.get_shading_sample(sample->ctx()).set_dpdu_dpdv(Vec(1, 0, 0), Vec(0, 1, 0));
        lobes = std::make_unique<PbrMaterial>();
        PbrMaterialConfig config;
        config.m_material = lobes.get();
        config.m_normal = Vec(0, 0, 1);
        config.m_tangent = Vec(1, 0, 0);
        // The render pre-evaluates the texture before shading with it.
        const CtxEval texture_eval(texture->get_module(), sample->ctx(), false);
        // A cast to a reference throws std::bad_cast if the class has another kind of callback
        // table, so a wrong class fails the test at this point.
        const auto& texture_table = dynamic_cast<const ModuleTextureCallbacks&>(texture->get_class().get_callbacks());
        // Runs on every call, even while the texture is not connected to the material. The result
        // is ignored, because a failure here is what the test sets up.
        texture_table.pre_evaluate(*texture, texture_eval, sample->shader());
        const CtxEval eval(material->get_module(), sample->ctx(), false);
        const auto& table = dynamic_cast<const ModulePhysicalMaterialCallbacks&>(material->get_class().get_callbacks());
        PbrRecursionData recursion;
        table.configure(*material, eval, sample->shader(), recursion, config);
        std::vector<VecF> colours;
        // Keeps the order of the lobes, so comparing two of these lists checks the number of lobes
        // as well as each colour.
        for (unsigned int i = 0; i < lobes->get_bxdf_count(); ++i) colours.push_back(lobes->get_bxdf(i)->get_color());
        return colours;
    }

    std::unique_ptr<OslBackend> m_previous;
    std::unique_ptr<TempApp> app;
    CoreVector<OfClass*> classes;
    OfObject* material = nullptr;
    OfObject* texture = nullptr;
    std::unique_ptr<KitTestSample> sample;
    RUzuzRay ray;
    std::unique_ptr<PbrMaterial> lobes;
};

TEST_F(OslTextureOnStandard, TheTexturedColourConfiguresWithItsOwnValueAndOneFailureMessage)
{
    const std::string path = temp_path("tex.oso");
    std::ofstream(path) << s_shader;
    auto* module = dynamic_cast<ModuleOslTexture*>(texture->get_module());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(module->compile_shader(CoreString(path.c_str()), false, CoreVector<CoreString>()));
    EXPECT_EQ(module->get_status(), 5);
    ASSERT_NE(texture->attribute_exists(CoreString("OSL_a")), nullptr);

    // Starts before the first configure, which already pre-evaluates the texture and fails.
    // Starting later could miss the single message.
    CoreLogCapture log;
    // Three different channels, so a swapped or grey result would not pass for the right colour.
    material->get_attribute("diffuse_front_color")->set_vec3d(Vec(0.5, 0.4, 0.3));
    material->get_attribute("diffuse_front_strength")->set_double(1.0);
    const std::vector<VecF> plain = configure();
    // Two empty lists would compare equal, so the reference must hold at least one lobe for the
    // checks below to mean anything.
    ASSERT_FALSE(plain.empty());

    // The colour set above stays on the attribute and is the value the material must fall back to.
    material->get_attribute("diffuse_front_color")->set_texture(texture, nullptr);
    const std::vector<VecF> textured = configure();
    const std::vector<VecF> again = configure();
    EXPECT_EQ(textured, plain);
    EXPECT_EQ(again, plain);
    EXPECT_EQ(module->get_status(), 5);  // the next evaluation tries again
    unsigned int failures = 0;
    for (const CoreString& text : log.get_texts())
        failures += text == CoreString("OSL texture pre-evaluation failure : ") + path.c_str() + "\n" ? 1 : 0;
    // configure ran three times and the texture failed in each, yet one message is expected. It
    // must therefore be limited per texture and not per evaluation, as each run had its own
    // sample.
    EXPECT_EQ(failures, 1u) << log.get_all_text().get_data();
}

} // namespace
