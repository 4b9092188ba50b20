// The Blend material: the two inputs' shares of the weight, the
// transparency hint from its inputs and opacity, and its load upgrade,
// shared by the Layered and Multiblend classes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_blend.h"
#include "qd_base/core_version.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_group.h"
#include "recording_material.h"

namespace {

// Each test sets attributes or module state on a blend object, calls one entry of the class's
// callback table, and checks what that call left behind. For shading, the two inputs are recording
// materials that log the weight and tint they are handed, so the split is read from their records
// and then compared with the weights in the material. The hint and load tests need no sample: they
// call the attribute-change and deserialize callbacks directly and read the module or the
// attributes. The recorded list is shared by both inputs, so it has to be emptied before every run
// that is inspected.
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

class BlendTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    BlendTest() : MaterialShadingFixture("PhysicalBlend")
    {
        // The class is registered first because the two add_object calls below ask for it by name.
        RecordingMaterial::register_class(app);
        first = app.get_factory().add_object("first", "TestRecordingMaterial");
        second = app.get_factory().add_object("second", "TestRecordingMaterial");
    }
    void set_inputs(OfObject* input1, OfObject* input2)
    {
        // A null object empties the input, which is how the table's rows with a false flag are set
        // up.
        attr("input1").set_object(input1, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
        attr("input2").set_object(input2, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
    }
    // A fresh sample configured with the given weight and tint.
    void configure_with(const float& weight, const VecF& tint)
    {
        // The weight and tint are written after reset so that they land in the fresh config, and
        // the records are cleared just before run so that they describe this run alone.
        reset();
        config.m_weight = weight;
        config.m_tint = tint;
        RecordingMaterial::clear();
        run();
    }
    OfObject* first = nullptr;
    OfObject* second = nullptr;
};

TEST_F(BlendTest, TheInputsTakeTheMixAndTheRest)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    OfObject* nan_texture = app.get_factory().add_object("nan", "KitTexture");
    ASSERT_NE(nan_texture, nullptr);
    const float fnan = static_cast<float>(nan);
    get_kit_texture(*nan_texture)->m_color = RUzuzVec4<float>(fnan, fnan, fnan, 1.0f);
    struct Expected {
        int input;  // 1 or 2
        float weight;
    };
    // With the weight of 0.8, input1 gets 0.8 * mix and input2 the rest: a mix of 0.25 gives 0.2
    // and 0.6. A mix outside 0 to 1 is held to the nearer end, and NaN counts as 0. A share of 0
    // still configures its input, so "mix 1" expects two records, while an empty input has none
    // and its share is not passed to the other.
    struct Case {
        const char* what;
        bool input1, input2;
        double mix;
        std::vector<Expected> configured;
    } cases[] = {
        {"mix 1", true, true, 1.0, {{1, 0.8f}, {2, 0.0f}}},
        {"mix 0.25", true, true, 0.25, {{1, 0.2f}, {2, 0.6f}}},
        {"input1 empty: its half is lost", false, true, 0.5, {{2, 0.4f}}},
        {"input2 empty", true, false, 0.5, {{1, 0.4f}}},
        {"mix below 0", true, true, -0.5, {{1, 0.0f}, {2, 0.8f}}},
        {"mix past 1", true, true, 3.0, {{1, 0.8f}, {2, 0.0f}}},
        {"mix a NaN texture", true, true, nan, {{1, 0.0f}, {2, 0.8f}}},
        {"neither", false, false, 0.5, {}},
    };
    ASSERT_NE(object, nullptr);
    ASSERT_NE(first, nullptr);
    const VecF tint(0.5f, 0.25f, 1.0f);
    for (const Case& c : cases) {
        set_inputs(c.input1 ? first : nullptr, c.input2 ? second : nullptr);
        // NaN reaches the mix through a texture. The other rows take the texture off first, since
        // the object is shared and the row after the NaN one would otherwise still be textured.
        if (std::isnan(c.mix)) {
            attr("mix").set_texture(nan_texture, nullptr);
        } else {
            attr("mix").set_texture(nullptr, nullptr);
            attr("mix").set_double(c.mix);
        }
        attr("opacity").set_vec3d(Vec(0.5, 1, 1));
        configure_with(0.8f, tint);
        const std::vector<RecordedConfigure> records = RecordingMaterial::get();
        // Both counts are asserted before the loop, which indexes the expected list and the
        // material's weights with the same i.
        ASSERT_EQ(records.size(), c.configured.size()) << c.what;
        ASSERT_EQ(material->get_bxdf_count(), c.configured.size()) << c.what;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].object, c.configured[i].input == 1 ? first : second) << c.what << " " << i;
            EXPECT_NEAR(records[i].weight, c.configured[i].weight, 1e-6) << c.what << " " << i;
            // The tint reaches both inputs unchanged.
            EXPECT_EQ(records[i].tint, tint) << c.what << " " << i;
            EXPECT_EQ(material->get_bxdf_weight(i), records[i].weight) << c.what << " " << i;
        }
        // The opacity goes to the config only; the weights above still add up to 0.8 in the rows
        // with both inputs.
        EXPECT_EQ(config.m_opacity, VecF(0.5f, 1.0f, 1.0f)) << c.what;
    }
}

TEST_F(BlendTest, TheHintFoldsTheInputsThenTheOpacity)
{
    set_inputs(first, second);
    auto module_of = [](OfObject* o) { return dynamic_cast<ModulePhysicalMaterial*>(o->get_module()); };
    // The inputs' kinds are or-ed (2 | 16 = 18) and the larger amount is kept. The smallest
    // opacity component then covers that amount: 1 - (1 - 0.5) * 0.5 = 0.75 for an amount of 0.5
    // under (1, 0.5, 0.8). An opacity below white turns the kind into -1, and an amount of 0 drops
    // the kind altogether.
    struct Case {
        const char* what;
        int32_t hint1, hint2;
        float amount1, amount2;
        Vec opacity;
        int32_t hint;
        float amount;
    } cases[] = {
        {"two opaque inputs, opacity (0.5, 1, 1)", 0, 0, 0.0f, 0.0f, Vec(0.5, 1, 1), -1, 0.5f},
        {"back to white", 0, 0, 0.0f, 0.0f, Vec(1, 1, 1), 0, 0.0f},
        {"kinds or-ed, the larger amount", 2, 16, 0.25f, 0.5f, Vec(1, 1, 1), 18, 0.5f},
        {"an amount under an opacity", 2, 0, 0.5f, 0.0f, Vec(1, 0.5, 0.8), -1, 0.75f},
        {"a kind without an amount", 2, 0, 0.0f, 0.0f, Vec(1, 1, 1), 0, 0.0f},
    };
    for (const Case& c : cases) {
        module_of(first)->set_transparency_hint(c.hint1);
        module_of(first)->set_transparency_amount(c.amount1);
        module_of(second)->set_transparency_hint(c.hint2);
        module_of(second)->set_transparency_amount(c.amount2);
        attr("opacity").set_vec3d(c.opacity);
        int dirtiness = 0;
        // The rows share one object, so "back to white" also shows that the hint is worked out
        // anew and does not keep the -1 of the row before.
        table().on_attribute_change(*object, attr("opacity"), dirtiness, 0);
        EXPECT_EQ(module->get_transparency_hint(), c.hint) << c.what;
        EXPECT_FLOAT_EQ(module->get_transparency_amount(), c.amount) << c.what;
    }
    // A textured opacity: unknown, all of it.
    attr("opacity").set_texture(app.get_factory().add_object("tex", "KitTexture"), nullptr);
    int dirtiness = 0;
    // The change reported is that of input1, yet the textured opacity decides the result: the
    // whole fold is redone whichever of these attributes changed.
    table().on_attribute_change(*object, attr("input1"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), -1);
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 1.0f);
}

TEST_F(BlendTest, OlderFilesShowAutomaticSidednessInTheThreeClasses)
{
    for (const char* name : {"PhysicalBlend", "PhysicalLayered", "PhysicalMultiblend"}) {
        OfObject* material = app.get_factory().add_object((CoreString("up_") + name).get_data(), name);
        ASSERT_NE(material, nullptr) << name;
        const ModulePhysicalMaterialCallbacks& callbacks =
            dynamic_cast<const ModulePhysicalMaterialCallbacks&>(material->get_class().get_callbacks());
        // Comparing the function pointers shows that the three classes run the very same upgrade,
        // not three alike.
        EXPECT_EQ(callbacks.on_deserialize_object, &_ModulePhysicalMaterialBlendCallbacks_::on_deserialize_object)
            << name;
        for (const double version : {0.90, 0.91}) {
            OfAttr& sidedness = *material->get_attribute("automatic_sidedness");
            // Both values start as the opposite of what the upgrade leaves, so 0.90 has to change
            // the two of them and 0.91 has to leave both alone.
            sidedness.set_bool(false);
            sidedness.set_hidden(true);
            ParserGroup group;
            callbacks.on_deserialize_object(*material, CoreVersion(version), group, OfSerialOptions::get_default());
            // The limit of 0.905 lies between the two tried versions, which avoids comparing
            // doubles for equality.
            const bool upgraded = version < 0.905;
            EXPECT_EQ(sidedness.get_bool(0), upgraded) << name << " " << version;
            EXPECT_EQ(sidedness.is_hidden(), !upgraded) << name << " " << version;
        }
    }
}

} // namespace
