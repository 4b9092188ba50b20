// The DisneyPrincipled material: its cached inputs, its transparency hint,
// its subsurface group and normal module data, and its registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_disney_principled.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef RUzuzVec4<float> Vec4F;
typedef _ModulePhysicalMaterialDisneyPrincipledCallbacks_ Callbacks;

// Tests drive the material through its attributes and then call the callback table or refresh a
// cache by hand. No sample is shaded here.
class DisneyPrincipledTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    DisneyPrincipledTest() : MaterialShadingFixture("PhysicalDisneyPrincipled") {}
    // Creates the texture on first use and returns the same object from then on, so a test may ask
    // twice and compare pointers, as the sheen check does.
    OfObject* texture()
    {
        if (!m_texture) m_texture = app.get_factory().add_object("tex", "KitTexture");
        return m_texture;
    }
    // Runs the attribute callback for one name. The dirtiness goes in as 3 and must come out as 3,
    // so each call also checks that the callback leaves that value alone.
    void change(const char* name)
    {
        int dirtiness = 3;
        table().on_attribute_change(*object, attr(name), dirtiness, 0);
        EXPECT_EQ(dirtiness, 3);
    }

private:
    OfObject* m_texture = nullptr;
};

// Compares function addresses: a callback placed in the wrong slot of the table fails here even
// when its signature fits.
TEST_F(DisneyPrincipledTest, RegistersItsPositionsAndTheSssFunctions)
{
    ASSERT_NE(object, nullptr);
    const ModulePhysicalMaterialCallbacks& t = table();
    EXPECT_EQ(t.create_oda, &Callbacks::create_oda);
    EXPECT_EQ(t.module_constructor, &Callbacks::module_constructor);
    EXPECT_EQ(t.create_module_data, &Callbacks::create_module_data);
    EXPECT_EQ(t.destroy_module_data, &Callbacks::destroy_module_data);
    EXPECT_EQ(t.on_attribute_change, &Callbacks::on_attribute_change);
    // This material has no step after loading, so the slot must be empty rather than hold a
    // function that does nothing.
    EXPECT_EQ(t.on_deserialize_object, nullptr);
    // One definition each, under the Sss class's names too.
    EXPECT_EQ(&Callbacks::evaluate_sss_normal, &evaluate_normal);
    EXPECT_EQ(&Callbacks::get_subsurface_group_tag_candidates, &get_sss_group_tag_candidates);
    EXPECT_EQ(object->get_class().get_proto().get_attribute("subsurface_group")->get_tag_candidate_callback(),
              &get_sss_group_tag_candidates);
}

// An input is cached twice: as the plain value and as a source whose four-float value is used when
// no texture is bound.
TEST_F(DisneyPrincipledTest, CachesScalarsColoursAndTheGroup)
{
    attr("metallic").set_double(0.3);
    attr("base_color").set_vec3d(Vec(1, 0.5, 0));
    attr("subsurface_radius").set_double(2.5);
    attr("emission_color").set_vec3d(Vec(0.25, 0.5, 0.75));
    attr("subsurface_group").set_string("skin");
    OdaPhysicalMaterialDisneyPrincipled oda;
    oda.refresh(*object);
    EXPECT_EQ(oda.m_metallic, 0.3);
    // A scalar is repeated in all four components and narrowed to float, while m_metallic above
    // keeps the double 0.3 exactly.
    EXPECT_EQ(oda.m_metallic_source.m_value, Vec4F(0.3f, 0.3f, 0.3f, 0.3f));
    EXPECT_EQ(oda.m_base_color, Vec(1, 0.5, 0));
    // A colour fills three components and the fourth is 1.
    EXPECT_EQ(oda.m_base_color_source.m_value, Vec4F(1, 0.5f, 0, 1));
    EXPECT_EQ(oda.m_subsurface_radius_source.m_value, Vec4F(2.5f, 2.5f, 2.5f, 2.5f));
    EXPECT_EQ(oda.m_emission_color_source.m_value, Vec4F(0.25f, 0.5f, 0.75f, 1));
    EXPECT_EQ(oda.m_subsurface_group, CoreString("skin"));
    EXPECT_EQ(oda.m_metallic_source.m_texture, nullptr);
    // The evaluation function is set even without a texture, so it can be called without asking
    // which kind of input it has.
    EXPECT_NE(oda.m_metallic_source.evaluate_value, nullptr);

    attr("sheen").set_texture(texture(), nullptr);
    // The cache does not follow the object; after the texture is bound it has to be refreshed
    // again.
    oda.refresh(*object);
    EXPECT_EQ(oda.m_sheen_source.m_texture, get_kit_texture(*texture()));
}

// Any opacity other than plain white, or a textured one, gives -1 and wins over transmission.
// Otherwise a transmission above 0, or a textured one, gives 2, and neither gives 0. The amount is
// 1 - (1 - a) x m, with a = 1 for a transmitting material and m the smallest opacity component:
// opacity (0.5, 0.8, 1) without transmission gives 0.5, with transmission 1. A textured opacity
// gives 1.
TEST_F(DisneyPrincipledTest, TheTransparencyHintTable)
{
    struct Row {
        double transmission;
        bool transmission_textured;
        Vec opacity;
        bool opacity_textured;
        int32_t mode;
        float amount;
    } rows[] = {
        {0.0, false, Vec(1, 1, 1), false, 0, 0.0f},      {0.5, false, Vec(1, 1, 1), false, 2, 1.0f},
        {0.0, false, Vec(0.5, 0.8, 1), false, -1, 0.5f}, {0.5, false, Vec(0.5, 0.5, 0.5), false, -1, 1.0f},
        {0.0, true, Vec(1, 1, 1), false, 2, 1.0f},       {0.0, false, Vec(1, 1, 1), true, -1, 1.0f},
        {0.5, false, Vec(1, 1, 1), true, -1, 1.0f},
    };
    for (const Row& row : rows) {
        attr("transmission").set_double(row.transmission);
        // Passing null clears the texture left by an earlier row; the rows share one object.
        attr("transmission").set_texture(row.transmission_textured ? texture() : nullptr, nullptr);
        attr("opacity").set_vec3d(row.opacity);
        attr("opacity").set_texture(row.opacity_textured ? texture() : nullptr, nullptr);
        // 7 appears in no row, so a callback that writes nothing is noticed.
        module->set_transparency_hint(7);
        module->set_transparency_amount(7.0f);
        change("transmission");
        EXPECT_EQ(module->get_transparency_hint(), row.mode) << row.transmission << " " << row.opacity.x;
        EXPECT_EQ(module->get_transparency_amount(), row.amount) << row.transmission << " " << row.opacity.x;
        module->set_transparency_hint(7);
        // The same hint must come out of three routes: a change of transmission, a change of
        // opacity, and the module constructor. The hint is put back to 7 before each of them.
        change("opacity");
        EXPECT_EQ(module->get_transparency_hint(), row.mode);
        module->set_transparency_hint(7);
        table().module_constructor(*object, module);
        EXPECT_EQ(module->get_transparency_hint(), row.mode);
    }
}

// The amount under a fixed opacity: the smallest component is narrowed to
// float before 1 - (1 - amount) x m, which the float amount then computes;
// the same sum in double and narrowed last differs in the last place.
TEST_F(DisneyPrincipledTest, TheTransparencyAmountNarrowsTheSmallestOpacityFirst)
{
    const Vec opacities[] = {Vec(0.3, 0.9, 1), Vec(1, 0.123456789, 0.5), Vec(0.7, 0.7, 0.71), Vec(0.999, 1, 1),
                             Vec(0.0001, 0.2, 0.3), Vec(0.6180339887, 1, 1), Vec(0.4142135623, 0.5, 0.6)};
    // With no transmission the amount before opacity is 0, which is the 0.0f in the expected sum
    // below.
    attr("transmission").set_double(0.0);
    int differing = 0;
    for (const Vec& o : opacities) {
        attr("opacity").set_vec3d(o);
        module->set_transparency_amount(7.0f);
        change("opacity");
        // The minimum is taken in double and narrowed afterwards. For (1, 0.123456789, 0.5) it is
        // 0.123456789 and the amount is about 0.8765432.
        const double smallest = std::min(o.x, std::min(o.y, o.z));
        const float want = 1.0f - (1.0f - 0.0f) * static_cast<float>(smallest);
        // Counts the table entries for which subtracting in double and narrowing last gives
        // another float. Without at least one of them the test could not tell the two orders
        // apart.
        if (want != static_cast<float>(1.0 - smallest)) ++differing;
        EXPECT_EQ(module->get_transparency_amount(), want) << o.x << " " << o.y << " " << o.z;
        EXPECT_EQ(module->get_transparency_hint(), -1);
    }
    EXPECT_GT(differing, 0);  // the table tells the two orders apart
}

TEST_F(DisneyPrincipledTest, RenamingTheGroupRegistersItAndOtherAttributesLeaveTheModule)
{
    attr("subsurface_group").set_string("disney_skin");
    change("subsurface_group");
    // Registering a name a second time returns the id it already has, which is how the test learns
    // the id the callback stored.
    const uint32_t skin = ModulePhysicalMaterial::register_sss_group(CoreString("disney_skin"));
    EXPECT_EQ(module->get_sss_group_id(), skin);
    attr("subsurface_group").set_string("disney_marble");
    change("subsurface_group");
    const uint32_t marble = ModulePhysicalMaterial::register_sss_group(CoreString("disney_marble"));
    EXPECT_NE(marble, skin);
    EXPECT_EQ(module->get_sss_group_id(), marble);

    // Marker values that the callback must leave alone when an unrelated attribute changes. A
    // callback that recomputed everything on any change would overwrite them.
    module->set_sss_group_id(77);
    module->set_transparency_hint(7);
    module->set_transparency_amount(7.0f);
    for (const char* name : {"roughness", "metallic", "base_color", "sheen", "emission"}) {
        change(name);
        EXPECT_EQ(module->get_sss_group_id(), 77u) << name;
        EXPECT_EQ(module->get_transparency_hint(), 7) << name;
        EXPECT_EQ(module->get_transparency_amount(), 7.0f) << name;
    }
}

// The module data remembers the address of the normal input and holds a copy of its value, which
// the attribute callback keeps up to date.
TEST_F(DisneyPrincipledTest, TheNormalModuleDataFollowsTheNormalInput)
{
    // The cast is unchecked, so this test depends on create_module_data having made a
    // MaterialNormalData.
    const MaterialNormalData* data = static_cast<const MaterialNormalData*>(object->get_module_data());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->get_attribute(), &attr("normal_input"));
    attr("normal_input").set_double(0.25);
    change("normal_input");
    EXPECT_EQ(data->m_value, 0.25);
    // Null is accepted and reported as success; the object's own data is not passed in.
    EXPECT_TRUE(table().destroy_module_data(*object, nullptr));
}

} // namespace
