// The Sss material: its lobes per sample, its presets and read-only
// network, its load upgrades, and a property sweep over random attributes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <typeinfo>

#include "allocation_count.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_sss.h"
#include "qd_base/core_version.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_kernel.h"
#include "qd_lobes/pbr_sss.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_presets.h"
#include "qd_math/ruzuz_math.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_group.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef _ModulePhysicalMaterialSssCallbacks_ Sss;

// The tests drive the material in two ways. The rule tests write attributes and then call the
// module's attribute-change callback by hand, reading back values and locks; the lobe tests write
// attributes, call configure() and inspect the lobes left in material.
class SssTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    SssTest() : MaterialShadingFixture("PhysicalSss") {}
    // Runs the change rule of one attribute and drops the resulting dirtiness. Tests that check
    // the dirtiness call the table themselves with their own start value.
    void change(const char* name)
    {
        int dirtiness = 1;
        table().on_attribute_change(*object, attr(name), dirtiness, 0);
    }
    bool ro(const char* name) { return attr(name).is_read_only(); }
    // Gives null when lobe i is of another type, such as the Lambert lobe used deeper in a path,
    // so callers test the pointer before reading scatter data.
    const PbrSssScatter* scatter(const unsigned int i = 0) const
    {
        return dynamic_cast<const PbrSssScatter*>(material->get_bxdf(i));
    }
};

// Compares per component, so a failure names the axis. A tolerance of 0 demands exact equality,
// which the callers use for values that are copied or computed by the same operations.
void expect_vec_near(const Vec& got, const Vec& want, const double& tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST_F(SssTest, ThePresetWorkedRowThroughTheRule)
{
    ASSERT_NE(object, nullptr);
    attr("mfp_mode").set_long(3);
    // Starts away from 0, so that the 0 expected below can only come from the preset's write.
    attr("subsurface_diffusion").set_long(2);
    attr("subsurface_preset").set_long(1);
    // A nonzero start tells an accepted change, which leaves the value alone, from a rejected one,
    // which sets it to 0.
    int dirtiness = 5;
    table().on_attribute_change(*object, attr("subsurface_preset"), dirtiness, 0);
    EXPECT_EQ(dirtiness, 5);
    // The expected numbers are rounded to six decimals, hence a tolerance of half a unit in the
    // sixth. Mode 3 reads the diffuse mean free path of the row.
    expect_vec_near(attr("radius").get_vec3d(), Vec(0.696563, 0.640473, 0.191741), 5e-7, "radius");
    expect_vec_near(attr("color").get_vec3d(), Vec(0.846, 0.841, 0.528), 0, "colour");
    EXPECT_EQ(attr("radius_scale").get_double(0), 0.01);
    EXPECT_EQ(attr("gain").get_double(0), 1.0);
    EXPECT_EQ(attr("subsurface_diffusion").get_long(0), 0);
    // The written values' rules cascade through the read-only toggles.
    for (const char* name : {"color", "gain", "radius", "radius_scale", "subsurface_diffusion"})
        EXPECT_TRUE(ro(name)) << name;
    // The mode stays editable under a preset because changing it picks another radius from the
    // same row.
    EXPECT_FALSE(ro("mfp_mode"));
    // The mean free path of mode 1 and, for mode 0, over the colour's ratio.
    const SubsurfacePreset& row = s_subsurface_presets[0];
    expect_vec_near(subsurface_preset_radius(row, 1), Vec(0.043611, 0.0417816, 0.0496032), 5e-7, "mode 1");
    // The ratio is taken in single precision from the row's colour, and the division follows the
    // same steps as the rule. The comparison below has a tolerance of 0, so computing the ratio in
    // double would make it fail.
    const VecF ratio = PbrSssScatter::mean_free_path_to_profile_scale_ratio(
        1, VecF(0.846f, 0.841f, 0.528f));
    expect_vec_near(subsurface_preset_radius(row, 0),
                    Vec(row.m_mean_free_path.x / ratio.x, row.m_mean_free_path.y / ratio.y,
                        row.m_mean_free_path.z / ratio.z),
                    0, "mode 0");
    // Leaving the preset gives the colour and the gain back.
    attr("subsurface_preset").set_long(0);
    change("subsurface_preset");
    EXPECT_FALSE(ro("color"));
    EXPECT_FALSE(ro("gain"));
}

TEST_F(SssTest, ThePresetRuleByStateAndValue)
{
    // Of these states only 0 lets a preset write its values; 1 and 3 must leave the attributes as
    // they were.
    const int states[] = {0, 1, 3};
    // The presets run from 1 to 11. The list takes both ends, the neutral 0, the first value past
    // the end and a negative one.
    const int values[] = {0, 1, 11, 12, -3};
    const Vec start(0.3, 0.2, 0.1);
    for (const int state : states)
        for (const int n : values) {
            // The start values are written in state 0, before the state under test is set, so each
            // case begins from the same colour and scale whatever the previous preset wrote.
            object->set_state(0);
            attr("color").set_vec3d(start);
            attr("radius_scale").set_double(0.5);
            // Mode 1 makes the expected radius the row's plain mean free path, with no ratio
            // involved.
            attr("mfp_mode").set_long(1);
            object->set_state(static_cast<OfItem::State>(state));
            attr("subsurface_preset").set_long(n);
            int dirtiness = 7;
            table().on_attribute_change(*object, attr("subsurface_preset"), dirtiness, 0);
            // Preset n reads row n - 1, so 11 reads row 10. With 12 or -3 in state 0, or with 11
            // in state 3, nothing is written and the dirtiness of 7 becomes 0.
            const bool applies = state == 0 && n >= 1 && n <= 11;
            EXPECT_EQ(dirtiness, applies ? 7 : 0) << state << " " << n;
            if (applies) {
                expect_vec_near(attr("color").get_vec3d(), s_subsurface_presets[n - 1].m_color, 0, "colour");
                expect_vec_near(attr("radius").get_vec3d(), s_subsurface_presets[n - 1].m_mean_free_path, 0, "radius");
                EXPECT_EQ(attr("radius_scale").get_double(0), 0.01) << n;
            } else {
                expect_vec_near(attr("color").get_vec3d(), start, 0, "colour kept");
                EXPECT_EQ(attr("radius_scale").get_double(0), 0.5) << state << " " << n;
            }
            // A value with no row locks nothing.
            EXPECT_EQ(ro("color"), n >= 1 && n <= 11) << state << " " << n;
        }
    object->set_state(0);
}

TEST_F(SssTest, SwitchingTheMfpModeReadsThePresetRowOnly)
{
    // Index 3 is the row of preset 4, since preset 0 means none and has no row.
    const SubsurfacePreset& row = s_subsurface_presets[3];
    attr("subsurface_preset").set_long(4);
    change("subsurface_preset");
    // Each mode differs from the one before it, so each step is a real switch. The radius must
    // come from the row again every time; scaling the previous radius would drift away from the
    // exact values.
    for (const int mode : {3, 0, 2, 1}) {
        attr("mfp_mode").set_long(mode);
        change("mfp_mode");
        expect_vec_near(attr("radius").get_vec3d(), subsurface_preset_radius(row, mode), 0, "with a preset");
        EXPECT_EQ(attr("radius_scale").get_double(0), 0.01);
    }
    expect_vec_near(subsurface_preset_radius(row, 3), row.m_diffuse_mean_free_path, 0, "mode 3");
    // Mode 2 gives the same radius as mode 1. The two differ in the ratio used when the lobe is
    // built, not in what the preset stores.
    expect_vec_near(subsurface_preset_radius(row, 2), row.m_mean_free_path, 0, "mode 2");
    // Without a preset the radius stays.
    attr("subsurface_preset").set_long(0);
    change("subsurface_preset");
    // Three different components, so that an overwrite of even one of them shows.
    attr("radius").set_vec3d(Vec(1, 2, 3));
    attr("mfp_mode").set_long(3);
    change("mfp_mode");
    expect_vec_near(attr("radius").get_vec3d(), Vec(1, 2, 3), 0, "no preset");
}

// Each rule sets read-only flags from the current values, and setting a flag can in turn run other
// rules. The sweep checks that this settles: after one pass over the four rules, a second pass
// must change no flag.
TEST_F(SssTest, TheReadOnlyNetworkSettlesToAFixedPoint)
{
    // A plain 0 gain locks the colour and the mfp mode; a textured one does not.
    attr("gain").set_double(0.0);
    change("gain");
    EXPECT_TRUE(ro("color"));
    EXPECT_TRUE(ro("mfp_mode"));
    // The plain value is still 0 under the texture, so the unlocking comes from the texture alone.
    attr("gain").set_texture(app.get_factory().add_object("tex", "KitTexture"), nullptr);
    change("gain");
    EXPECT_FALSE(ro("color"));
    EXPECT_FALSE(ro("mfp_mode"));
    // The sweep below depends on plain values, so the texture has to go first.
    attr("gain").set_texture(nullptr, nullptr);

    const char* rules[] = {"color", "gain", "radius", "radius_scale"};
    for (const bool preset : {false, true})
        for (int bits = 0; bits < 16; ++bits) {
            // Locks left by the previous case are cleared, so that the flags found later result
            // from this case's values.
            for (const char* name : {"color", "gain", "radius", "radius_scale", "mfp_mode", "subsurface_diffusion"})
                attr(name).set_read_only(false);
            attr("subsurface_preset").set_long(0);
            change("subsurface_preset");
            attr("color").set_vec3d(bits & 1 ? Vec(0, 0, 0) : Vec(0.5, 0.5, 0.5));
            attr("gain").set_double(bits & 2 ? 0.0 : 1.0);
            attr("radius").set_vec3d(bits & 4 ? Vec(0, 0, 0) : Vec(1, 1, 1));
            attr("radius_scale").set_double(bits & 8 ? 0.0 : 0.1);
            if (preset) {
                // The preset's written values are put back to the case's.
                attr("subsurface_preset").set_long(2);
                change("subsurface_preset");
                // In state 1 the preset rule writes nothing, so the case's values can be put back
                // while the preset stays selected. State 0 must return before the rules run.
                object->set_state(1);
                attr("color").set_vec3d(bits & 1 ? Vec(0, 0, 0) : Vec(0.5, 0.5, 0.5));
                attr("gain").set_double(bits & 2 ? 0.0 : 1.0);
                attr("radius").set_vec3d(bits & 4 ? Vec(0, 0, 0) : Vec(1, 1, 1));
                attr("radius_scale").set_double(bits & 8 ? 0.0 : 0.1);
                object->set_state(0);
            }
            for (const char* name : rules) change(name);
            bool before[6];
            const char* all[] = {"color", "gain", "radius", "radius_scale", "mfp_mode", "subsurface_diffusion"};
            for (int i = 0; i < 6; ++i) before[i] = ro(all[i]);
            // The second pass starts from the flags the first one left. A pair of rules that kept
            // undoing each other would show up here as a changed flag.
            for (const char* name : rules) change(name);
            for (int i = 0; i < 6; ++i) EXPECT_EQ(ro(all[i]), before[i]) << all[i] << " bits " << bits << " " << preset;
            // The terms the rules read, as flags.
            EXPECT_EQ(ro("mfp_mode"), bits != 0) << bits << " " << preset;
            // Colour and gain lock each other: a zero gain locks the colour and a black colour
            // locks the gain. Without a preset, case 1 leaves the colour editable so it can be
            // raised again, while case 3 locks both.
            EXPECT_EQ(ro("color"), preset || (bits & 2) != 0) << bits << " " << preset;
            EXPECT_EQ(ro("gain"), preset || (bits & 1) != 0) << bits << " " << preset;
        }
}

TEST_F(SssTest, LoadUpgradesByVersion)
{
    // factor is the whole expected multiplier, written out by hand as a second check on the
    // stepwise value computed in the loop.
    struct Case {
        double version;
        int diffusion;
        double factor;
        int mfp_mode, preset;
        bool sidedness;
    } cases[] = {
        {0.90, 1, 2.105567714247477 * 0.14285714285714285, 0, 0, true},
        {0.90, 2, 0.09523809523809523, 0, 0, true},
        {0.91, 1, 0.14285714285714285, 2, 0, true},
        {0.92, 2, 0.09523809523809523, 2, 0, false},
        {0.92, 0, 0.14285714285714285, 2, 0, false},
        {0.93, 1, 1.0, 2, 5, false},
    };
    ParserGroup group;
    for (const Case& c : cases) {
        // Set while loading, so that the preset fills nothing.
        object->set_state(1);
        attr("subsurface_preset").set_long(5);
        attr("mfp_mode").set_long(2);
        attr("subsurface_diffusion").set_long(c.diffusion);
        attr("radius_scale").set_double(0.3);
        // Starts false, so that a true result shows the upgrade at work.
        attr("automatic_sidedness").set_bool(false);
        table().on_deserialize_object(*object, CoreVersion(c.version), group, OfSerialOptions::get_default());
        double want = 0.3;
        // The limits 0.905 and 0.925 lie between the tested versions, so decimal rounding cannot
        // move a case across them. For 0.90 with diffusion 1 the scale goes 0.3 * 2.10557 / 7,
        // about 0.09024.
        if (c.version < 0.905 && c.diffusion == 1) want *= 2.105567714247477;
        if (c.version < 0.925) want *= c.diffusion == 2 ? 0.09523809523809523 : 0.14285714285714285;
        // Exact equality holds because the multiplications run in the upgrade's order. Multiplying
        // by the combined factor rounds differently, so the next check allows 1e-15.
        EXPECT_EQ(attr("radius_scale").get_double(0), want) << c.version << " " << c.diffusion;
        EXPECT_NEAR(attr("radius_scale").get_double(0), 0.3 * c.factor, 1e-15) << c.version;
        EXPECT_EQ(attr("mfp_mode").get_long(0), c.mfp_mode) << c.version;
        EXPECT_EQ(attr("subsurface_preset").get_long(0), c.preset) << c.version;
        EXPECT_EQ(attr("automatic_sidedness").get_bool(0), c.sidedness) << c.version;
    }
    object->set_state(0);
}

TEST_F(SssTest, TheLobeOfAFacingSample)
{
    attr("color").set_vec3d(Vec(0.5, 0.25, 0.75));
    attr("gain").set_double(0.8);
    attr("radius").set_vec3d(Vec(1.0, 2.0, 4.0));
    attr("radius_scale").set_double(0.5);
    attr("opacity").set_vec3d(Vec(1, 0.5, 1));
    // The factors 7 and 10.5 are the reciprocals of the load upgrade's 0.142857 and 0.0952381, so
    // for kernels 1 and 2 that part of the upgrade cancels out in the lobe. An unknown diffusion
    // of -1 falls back to the empirical kernel.
    struct Case {
        int diffusion;
        const std::type_info* kernel;
        float factor;
    } cases[] = {{0, &typeid(PbrKernelEmpirical), 1.0f},
                 {1, &typeid(PbrKernelGaussian), 7.0f},
                 {2, &typeid(PbrKernelCubic), 10.5f},
                 {-1, &typeid(PbrKernelEmpirical), 1.0f}};
    // The lobe's colour is colour times gain, here (0.4, 0.2, 0.6). The ratio depends on this
    // product, not on the colour attribute alone.
    const VecF c = VecF(0.5f, 0.25f, 0.75f) * 0.8f;
    for (const int mfp : {0, 2})
        for (const Case& k : cases) {
            attr("subsurface_diffusion").set_long(k.diffusion);
            attr("mfp_mode").set_long(mfp);
            configure();
            ASSERT_EQ(material->get_bxdf_count(), 1u) << k.diffusion;
            const PbrSssScatter* lobe = scatter();
            ASSERT_NE(lobe, nullptr);
            EXPECT_EQ(material->get_bxdf_weight(0), 1.0f);
            EXPECT_EQ(typeid(*lobe->get_kernel()), *k.kernel) << k.diffusion;
            EXPECT_EQ(lobe->get_color(), c);
            const VecF ratio = PbrSssScatter::mean_free_path_to_profile_scale_ratio(mfp, c);
            const VecF radius = VecF(1.0f, 2.0f, 4.0f) * 0.5f;
            // The scaled radius is (0.5, 1, 2). Each channel is divided by its own ratio and then
            // multiplied by the kernel's factor, so x with the Gaussian kernel is 0.5 / ratio.x *
            // 7.
            EXPECT_FLOAT_EQ(lobe->get_mean_free_path().x, radius.x / ratio.x * k.factor) << k.diffusion;
            EXPECT_FLOAT_EQ(lobe->get_mean_free_path().y, radius.y / ratio.y * k.factor) << k.diffusion;
            EXPECT_FLOAT_EQ(lobe->get_mean_free_path().z, radius.z / ratio.z * k.factor) << k.diffusion;
            // No callback as long as normal_input has no texture.
            EXPECT_EQ(lobe->get_normal_callback(), nullptr);
            EXPECT_EQ(config.m_opacity, VecF(1, 0.5f, 1));
        }
    // A textured normal hands the lobe the normal callback and the module data.
    attr("normal_input").set_texture(app.get_factory().add_object("tex", "KitTexture"), nullptr);
    configure();
    ASSERT_NE(scatter(), nullptr);
    EXPECT_EQ(scatter()->get_normal_callback(), &evaluate_normal);
    EXPECT_EQ(scatter()->get_normal_callback_data(), object->get_module_data());
}

TEST_F(SssTest, NoLobeForBlackFromBehindOrDeeperALambert)
{
    attr("color").set_vec3d(Vec(0.5, 0.5, 0.5));
    // Not exactly zero: the product of 5e-10 per channel must still count as black, so the test
    // covers a threshold and not a comparison with 0.
    attr("gain").set_double(1e-9);
    attr("opacity").set_vec3d(Vec(0.5, 0.5, 0.5));
    configure();
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    EXPECT_EQ(config.m_opacity, VecF(0.5f, 0.5f, 0.5f));  // set before the colour test

    attr("gain").set_double(1.0);
    set_facing(false);
    configure();
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    // The opacity attribute is still 0.5, but a sample seen from behind ends with full opacity and
    // no lobe.
    EXPECT_EQ(config.m_opacity, VecF(1, 1, 1));
    set_facing(true);

    // With this counter raised, the scatter lobe gives way to a plain Lambert lobe that keeps the
    // same colour.
    recursion.set_path_counter(0, 2);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    EXPECT_EQ(typeid(*material->get_bxdf(0)), typeid(PbrLambert<1>));
    EXPECT_EQ(material->get_bxdf(0)->get_color(), VecF(0.5f, 0.5f, 0.5f));
    recursion.set_path_counter(0, 0);
}

TEST_F(SssTest, RandomAttributesGiveFiniteLobesWithoutHeapAllocations)
{
    // The fixed seed repeats the same attributes on each run, so the index printed by a failure
    // leads back to its case.
    std::mt19937 random(211);
    // Reaches below 0 and above 1, so negative colours, gains and radii are covered too. The
    // integers below likewise run past the valid modes at both ends.
    std::uniform_real_distribution<double> unit(-0.5, 2.0);
    std::uniform_int_distribution<int> small(-1, 4);
    auto finite = [](const VecF& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    unsigned int lobes = 0;
    const int count = 100000;
    for (int i = 0; i < count; ++i) {
        attr("color").set_vec3d(Vec(unit(random), unit(random), unit(random)));
        attr("gain").set_double(unit(random));
        attr("radius").set_vec3d(Vec(unit(random), unit(random), unit(random)));
        attr("radius_scale").set_double(unit(random));
        attr("mfp_mode").set_long(small(random));
        attr("subsurface_diffusion").set_long(small(random));
        configure();  // warms the object's data and the scratchpad
        // Drops the lobes and rewinds the scratchpad after the warm-up, so that run() repeats the
        // same work on storage that already exists.
        material->clear();
        sample->shader().m_scratchpad->reset();
        config.m_opacity = VecF(1, 1, 1);
        // Nothing but run() may stand between the two counter reads, as any other allocation would
        // be charged to the material.
        const uint64_t before = heap_allocation_count().load();
        run();
        ASSERT_EQ(heap_allocation_count().load(), before) << i;
        for (unsigned int k = 0; k < material->get_bxdf_count(); ++k) {
            ++lobes;
            EXPECT_TRUE(std::isfinite(material->get_bxdf_weight(k))) << i;
            EXPECT_TRUE(finite(material->get_bxdf(k)->get_color())) << i;
            if (const PbrSssScatter* lobe = scatter(k)) {
                ASSERT_TRUE(finite(lobe->get_mean_free_path())) << i;
            }
        }
    }
    // Guards against an empty success: if most samples produced no lobe, the finiteness checks
    // above would pass without testing anything.
    EXPECT_GT(lobes, static_cast<unsigned int>(count / 4));
}

} // namespace
