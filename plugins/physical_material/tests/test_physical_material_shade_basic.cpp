// Basic shading: the textured normal applied to the sample, then the
// weighted mean of the configured lobes' colours and the emission, times
// the opacity; no memory taken per call once warm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "qd_base/testing/allocation/core_allocation_counter.h"
#include "physical_material_test_support.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"

namespace {

typedef RUzuzVec3<float> Color;
typedef RUzuzVec3<double> Vec;

// How many representable floats lie between a and b.
int64_t ulps(const float& a, const float& b)
{
    int32_t ia, ib;
    // Copies the bits, since reading a float through an integer pointer would be undefined.
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    // Float bits are sign and magnitude, so negative values would count backwards. This maps them
    // below zero in order: -0.0 becomes 0, equal to +0.0, and the smallest negative float becomes
    // -1.
    if (ia < 0) ia = INT32_MIN - ia;
    if (ib < 0) ib = INT32_MIN - ib;
    // Widened to 64 bits because the distance between a large negative and a large positive float
    // does not fit in 32.
    return std::llabs(static_cast<int64_t>(ia) - ib);
}
bool within_ulp(const Color& a, const Color& b) { return ulps(a.x, b.x) <= 1 && ulps(a.y, b.y) <= 1 && ulps(a.z, b.z) <= 1; }
std::string text(const Color& c)
{
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + ")";
}

// Sets up a scripted material, a texture object and a hit for each test. The order of the members
// matters: sample is built from the application inside test, so test must be declared first and is
// destroyed after it.
class ShadeBasicTest : public ::testing::Test {
protected:
    ShadeBasicTest() : sample(test.get_app().get_factory())
    {
        test.add_scripted_class();
        register_kit_texture_classes(test.get_app().get_factory().get_classes());
        object = test.get_app().get_factory().add_object("m", "ScriptedMaterial");
        texture_object = test.get_app().get_factory().add_object("tex", "KitTexture");
        GeometrySample hit;
        // A point at the origin facing +z, met head-on by the ray along -z.
        hit.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
        sample.intersection().set_user_sample(hit);
        ray.set_direction(Vec(0, 0, -1));
        // Passed by address, so the ray is a member that lives as long as the test.
        sample.intersection().set_ray(&ray);
        sample.shader().m_fragment->set_intersection(&sample.intersection());
    }
    const ModuleMaterialCallbacks& table() const
    {
        return dynamic_cast<const ModuleMaterialCallbacks&>(object->get_class().get_callbacks());
    }
    // Calls the class's shade_basic as a renderer would; a null pointer means that output is not
    // wanted. The texture cache is cleared first, or a texture recoloured between two calls could
    // still give its old value.
    void shade(Color* color, Color* opacity)
    {
        sample.ctx().clear_texture_cache();
        table().shade_basic(*object, sample.ctx(), sample.shader(), color, opacity, CoreBasicArray<float>());
    }
    // Reads the normal back from the fragment, which is where shade_basic leaves its change.
    Vec sample_normal() { return sample.shader().m_fragment->get_shading_sample(sample.ctx()).get_normal(); }

    PhysicalMaterialTest test;
    KitTestSample sample;
    RUzuzRay ray;
    OfObject* object = nullptr;
    OfObject* texture_object = nullptr;
};

// Each row scripts what the material configures and gives the result: (emission + sum of weight *
// colour) / sum of weights * opacity. With weights that sum to 0 there is no division and the
// emission alone is used.
TEST_F(ShadeBasicTest, TheLobesAreAveragedWithTheEmissionTimesTheOpacity)
{
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(table().shade_basic, &_ModulePhysicalMaterialCallbacks_::shade_basic);
    const Color c(0.8f, 0.4f, 0.2f);
    const Color half(0.5f, 0.5f, 0.5f);
    const Color white(1.0f, 1.0f, 1.0f);
    const Color e(0.1f, 0.2f, 0.3f);
    struct Row {
        const char* what;
        std::vector<MaterialScript::Lobe> lobes;
        Color emission;
        Color opacity;
        // Worked for red: emission 0.1 with a lobe of 0.8 at weight 0.5 gives (0.1 + 0.4) / 0.5 =
        // 1.0. Two lobes of 0.8 and 0.2 at weight 0.75 give (0.6 + 0.15) / 1.5 = 0.5.
        Color color;
    } rows[] = {
        {"one lobe", {{0.5f, c}}, Color(), white, c},
        {"one lobe, half opaque", {{0.5f, c}}, Color(), half, Color(0.4f, 0.2f, 0.1f)},
        // The emission is divided by the weights too.
        {"one lobe and emission", {{0.5f, c}}, e, white, Color((0.1f + 0.4f) * 2.0f, (0.2f + 0.2f) * 2.0f,
                                                                (0.3f + 0.1f) * 2.0f)},
        {"weights above one are scaled down", {{0.75f, c}, {0.75f, Color(0.2f, 0.4f, 0.6f)}}, Color(), white,
         Color(0.5f, 0.4f, 0.4f)},
        {"weights summing to 0: the emission", {{0.0f, c}}, e, half, Color(0.05f, 0.1f, 0.15f)},
        {"no lobe: the emission", {}, e, half, Color(0.05f, 0.1f, 0.15f)},
    };
    for (const Row& row : rows) {
        MaterialScript& script = test.get_script();
        script.lobes = row.lobes;
        script.emission = row.emission;
        script.opacity = row.opacity;
        // No row expects a 9, so an output that was never written is noticed.
        Color color(9, 9, 9), opacity(9, 9, 9);
        shade(&color, &opacity);
        EXPECT_TRUE(within_ulp(color, row.color)) << row.what << ": " << text(color) << " for " << text(row.color);
        EXPECT_EQ(opacity, row.opacity) << row.what;
        // Either output alone.
        Color only(9, 9, 9);
        // Compared exactly, without the tolerance used above, because leaving out the opacity must
        // not change the colour's arithmetic.
        shade(&only, nullptr);
        EXPECT_EQ(only, color) << row.what;
        shade(nullptr, &only);
        EXPECT_EQ(only, row.opacity) << row.what;
    }
}

// The normal is applied before the outputs are looked at: with both null the material is not
// configured, yet the sample's normal changes.
TEST_F(ShadeBasicTest, ATexturedNormalSetsTheSampleNormalEvenWithoutOutputs)
{
    OfAttr& normal = *object->get_attribute("normal_input");
    normal.set_texture(texture_object, nullptr);
    // The vector (0, 3, 4) has length 5, so the normal becomes (0, 0.6, 0.8).
    get_kit_texture(*texture_object)->m_color = RUzuzVec4<float>(0.0f, 3.0f, 4.0f, 1.0f);
    shade(nullptr, nullptr);
    EXPECT_EQ(test.get_script().configure_calls, 0u);
    EXPECT_EQ(sample_normal(), Vec(0.0, 0.6, 0.8));
    // A black texture gives the zero normal.
    get_kit_texture(*texture_object)->m_color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 1.0f);
    Color color;
    shade(&color, nullptr);
    // A vector of length 0 stays zero instead of being divided by its length, which would give
    // NaN.
    EXPECT_EQ(sample_normal(), Vec(0.0, 0.0, 0.0));
    // Still one call in total: the first shade asked for no output, the second for the colour.
    EXPECT_EQ(test.get_script().configure_calls, 1u);
}

TEST_F(ShadeBasicTest, WithoutAHitNothingIsAppliedAndTheMaterialStillShades)
{
    object->get_attribute("normal_input")->set_texture(texture_object, nullptr);
    // Takes away the hit that the fixture set up; the texture stays in place, so its zero call
    // count below is due to the missing hit.
    sample.shader().m_fragment->set_intersection(nullptr);
    test.get_script().lobes = {{0.5f, Color(0.8f, 0.4f, 0.2f)}};
    Color color;
    shade(&color, nullptr);
    EXPECT_EQ(color, Color(0.8f, 0.4f, 0.2f));
    EXPECT_EQ(get_kit_texture(*texture_object)->m_calls.load(), 0u);
}

// Counts this thread's allocations around 100 repeated calls. Since shade clears the texture cache
// each time, the textured normal is evaluated again in every one of them.
TEST_F(ShadeBasicTest, NoMemoryIsTakenPerCallOnceWarm)
{
    object->get_attribute("normal_input")->set_texture(texture_object, nullptr);
    test.get_script().lobes = {{0.5f, Color(0.8f, 0.4f, 0.2f)}, {0.25f, Color(0.1f, 0.2f, 0.3f)}};
    test.get_script().emission = Color(0.1f, 0.1f, 0.1f);
    Color color, opacity;
    shade(&color, &opacity);  // warm: the data, the cache entry, the material's lists
    const long before = allocations_on_this_thread();
    for (int i = 0; i < 100; ++i) shade(&color, &opacity);
    EXPECT_EQ(allocations_on_this_thread(), before);
    // One warm call and 100 counted ones; the total shows that no call avoided allocating by
    // skipping the configuration.
    EXPECT_EQ(test.get_script().configure_calls, 101u);
}

} // namespace
