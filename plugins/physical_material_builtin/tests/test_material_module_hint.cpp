// A new module of the Dielectric and the Hair takes its transparency hint
// from the object's values: the module is made while the object holds none.
#include <gtest/gtest.h>

#include <string>

#include "material_shading_fixture.h"
#include "qd_material_kit/material_lobe_setup.h"

namespace {

// Writes a colour and a gain to a Dielectric or a Hair, drops the object's module and reads the
// transparency hint and amount from the one made next. No edit follows the drop, so both values
// have to come from the making of that module.
typedef RUzuzVec3<double> Vec;

class MaterialModuleHintTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    MaterialModuleHintTest() : MaterialShadingFixture("PhysicalDiffuse") {}
};

TEST_F(MaterialModuleHintTest, TheModuleConstructorSetsTheHintOfTheNewModule)
{
    struct Case {
        const char* class_name;
        const char* color;
        const char* gain;
        Vec color_value;
        double gain_value;
        int32_t hint;
        // The largest colour component times the gain: (0.2, 0.4, 0.3) at 0.5 gives 0.2. An amount
        // of 0, from a black colour or from a gain of 0, goes with the opaque hint.
        float amount;
    } cases[] = {
        {"PhysicalDielectric", "refraction_color", "refraction_gain", Vec(1, 1, 1), 1.0, TRANSPARENCY_HINT_TRANSPARENT,
         1.0f},
        {"PhysicalDielectric", "refraction_color", "refraction_gain", Vec(0.2, 0.4, 0.3), 0.5,
         TRANSPARENCY_HINT_TRANSPARENT, 0.2f},
        {"PhysicalDielectric", "refraction_color", "refraction_gain", Vec(0, 0, 0), 1.0, TRANSPARENCY_HINT_OPAQUE, 0.0f},
        {"PhysicalHair", "transmission_albedo", "transmission_gain", Vec(0.6, 0.4, 0.2), 1.0,
         TRANSPARENCY_HINT_TRANSPARENT, 0.6f},
        {"PhysicalHair", "transmission_albedo", "transmission_gain", Vec(0.6, 0.4, 0.2), 0.5,
         TRANSPARENCY_HINT_TRANSPARENT, 0.3f},
        {"PhysicalHair", "transmission_albedo", "transmission_gain", Vec(0.6, 0.4, 0.2), 0.0, TRANSPARENCY_HINT_OPAQUE,
         0.0f},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.class_name) + " case " + std::to_string(i);
        // The counter moves on here, so the label above has to be built first to carry the same
        // number as the object's name.
        OfObject* o = app.get_factory().add_object(("h" + std::to_string(i++)).c_str(), c.class_name);
        ASSERT_NE(o, nullptr) << what;
        o->get_attribute(c.color)->set_vec3d(c.color_value);
        o->get_attribute(c.gain)->set_double(c.gain_value);
        // The edits above may have updated a module already; without this the checks could pass on
        // their work alone.
        o->destroy_module();
        const ModulePhysicalMaterial* m = dynamic_cast<const ModulePhysicalMaterial*>(o->get_module());
        ASSERT_NE(m, nullptr) << what;
        EXPECT_EQ(m->get_transparency_hint(), c.hint) << what;
        EXPECT_FLOAT_EQ(m->get_transparency_amount(), c.amount) << what;
    }
}

} // namespace
