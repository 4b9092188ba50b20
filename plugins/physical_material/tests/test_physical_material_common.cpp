// The common attribute block read into a material's per-object data.
#include <gtest/gtest.h>

#include "physical_material_test_support.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_shading_vars/shading_variable_register.h"

namespace {

namespace E = shading_input_evaluators;

// Sets attributes of several kinds (object list, bool, string, number, texture, shading variable),
// asks the module for its per-object data and compares the block field by field. Attributes left
// alone, such as the diffuse depth, check the defaults in the same pass.
TEST(PhysicalMaterialCommon, RefreshReadsTheBlockWithItsBindings)
{
    PhysicalMaterialTest test;
    ASSERT_NE(test.get_base(), nullptr);
    test.add_scripted_class();
    register_kit_texture_classes(test.get_app().get_factory().get_classes());
    OfObjectFactory& factory = test.get_app().get_factory();
    OfObject* object = factory.add_object("m", "ScriptedMaterial");
    OfObject* aov = factory.add_object("aov", "KitTexture");
    OfObject* texture = factory.add_object("tex", "KitTexture");
    ASSERT_NE(object, nullptr);
    // Both variable names are registered before anything is bound to them; the index stored for
    // pm_count is compared with the register's at the end.
    ShadingVariableRegister::force_name_registration("pm_count");
    ShadingVariableRegister::force_name_registration("pm_opacity");

    object->get_attribute("arbitrary_output_variables")->add_object(aov);
    object->get_attribute("export_aovs")->set_bool(false);
    object->get_attribute("light_path_expression_label")->set_string("skin");
    object->get_attribute("normal_mode")->set_long(1);
    object->get_attribute("normal_input")->set_double(0.25);
    OfAttr& opacity = *object->get_attribute("opacity");
    // Sets channel 1 alone. The other two keep their 1.0, hence the expected (1.0, 0.5, 1.0)
    // below.
    opacity.set_double(0.5, 1);
    opacity.set_texture(texture, nullptr);
    // The characters around the name are not part of it: the star comes back as the multiply
    // operator and the flags read 2.
    opacity.bind_shading_variable("*pm_opacity!", nullptr);
    opacity.activate_shading_variable(true, nullptr);
    object->get_attribute("sidedness")->set_long(2);
    object->get_attribute("multiple_scattering_strength")->set_double(0.75);
    OfAttr& count = *object->get_attribute("material_sample_count");
    count.set_long(8);
    // A plus sign after the name comes back as OPERATOR_ADD_AFTER, and the lookup below uses the
    // bare name.
    count.bind_shading_variable("pm_count+", nullptr);
    count.activate_shading_variable(true, nullptr);
    object->get_attribute("volume_sampling_multiplier")->set_double(3.0);
    object->get_attribute("russian_roulette")->set_double(0.125);
    object->get_attribute("glossy_transmission_depth")->set_long(4);
    object->get_attribute("refractive_caustics")->set_long(0);

    // The data is requested only after every attribute is set, so it has to reflect all the edits
    // above.
    KitTestSample sample(factory);
    const OdaPhysicalMaterialCommon* oda =
        dynamic_cast<const OdaPhysicalMaterialCommon*>(object->get_module()->get_oda(sample.ctx()));
    // Covers two failures at once: no data at all, and data of another type, for which the cast
    // also gives null.
    ASSERT_NE(oda, nullptr);
    EXPECT_NE(dynamic_cast<const OdaPhysicalMaterial*>(oda), nullptr);
    EXPECT_EQ(oda->get_object(), object);
    const PhysicalMaterialCommon& c = oda->m_common;
    ASSERT_EQ(c.m_arbitrary_output_variables.get_count(), 1u);
    EXPECT_EQ(c.m_arbitrary_output_variables[0], aov);
    EXPECT_FALSE(c.m_export_aovs);
    EXPECT_EQ(c.m_light_path_expression_label, "skin");
    EXPECT_FALSE(c.m_light_path_expression_label_binding.m_bound);
    // An attribute without a variable carries the index with all bits set, while its value count
    // is still 1.
    EXPECT_EQ(c.m_light_path_expression_label_binding.m_variable_index, ~0u);
    EXPECT_EQ(c.m_light_path_expression_label_binding.m_value_count, 1u);
    EXPECT_EQ(c.m_normal_mode, 1);
    EXPECT_EQ(c.m_normal_input, 0.25);
    // A scalar is spread over all four channels of its input. 0.25 is exact in both float and
    // double, so plain equality holds.
    EXPECT_EQ(c.m_normal_input_source.m_value, RUzuzVec4<float>(0.25f, 0.25f, 0.25f, 0.25f));
    EXPECT_EQ(c.m_normal_input_source.evaluate_value, &E::constant_value);
    EXPECT_EQ(c.m_opacity, RUzuzVec3<double>(1.0, 0.5, 1.0));
    // The colour's three channels are narrowed to float and the fourth is filled with 1.
    EXPECT_EQ(c.m_opacity_source.m_value, RUzuzVec4<float>(1.0f, 0.5f, 1.0f, 1.0f));
    // Textured and bound with bit 2: the texture alone.
    EXPECT_TRUE(c.m_opacity_source.m_bound);
    EXPECT_EQ(c.m_opacity_source.m_operator, ShadingVariable::OPERATOR_MULTIPLY);
    EXPECT_EQ(c.m_opacity_source.m_variable_flags, 2);
    EXPECT_EQ(c.m_opacity_source.m_texture, get_kit_texture(*texture));
    EXPECT_EQ(c.m_opacity_source.evaluate_value, &E::texture_value);
    // The automatic flag is true here although the test sets nothing but the sidedness, to 2.
    EXPECT_TRUE(c.m_automatic_sidedness);
    EXPECT_EQ(c.m_sidedness, 2);
    EXPECT_EQ(c.m_multiple_scattering_strength, 0.75);
    EXPECT_EQ(c.m_material_sample_count, 8);
    EXPECT_TRUE(c.m_material_sample_count_binding.m_bound);
    EXPECT_EQ(c.m_material_sample_count_binding.m_operator, ShadingVariable::OPERATOR_ADD_AFTER);
    // The register's index is cast because the binding stores it unsigned.
    EXPECT_EQ(c.m_material_sample_count_binding.m_variable_index,
              static_cast<uint32_t>(ShadingVariableRegister::get_name_index("pm_count")));
    // Never set above: the default multiplier is 1 and no variable is bound.
    EXPECT_EQ(c.m_diffuse_sampling_multiplier, 1.0);
    EXPECT_FALSE(c.m_diffuse_sampling_multiplier_binding.m_bound);
    EXPECT_EQ(c.m_volume_sampling_multiplier, 3.0);
    EXPECT_EQ(c.m_russian_roulette, 0.125);
    EXPECT_EQ(c.m_diffuse_depth, -1);
    EXPECT_EQ(c.m_glossy_transmission_depth, 4);
    // Left at its default of 1 while its refractive neighbour was set to 0, so swapped fields
    // would be noticed.
    EXPECT_EQ(c.m_reflective_caustics, 1);
    EXPECT_EQ(c.m_refractive_caustics, 0);
}

} // namespace
