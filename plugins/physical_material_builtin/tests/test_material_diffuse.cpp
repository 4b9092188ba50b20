// The Diffuse material: the lobe list of a sample (by side, mode, energy
// sharing and normalisation), its editing rules, its load upgrades and its
// albedo.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <typeinfo>
#include <vector>

#include "lobe_integration.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_diffuse.h"
#include "qd_base/core_version.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_of/of_serial_options.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_shading/shader_helpers.h"
#include "qd_text_parser/parser_group.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// googletest builds a fresh fixture for each test, so attributes changed in one test do not reach
// the next. The tables are set up in the constructor, before a test body runs;
// TheNormalisationReadsTheModesTable fetches one of them directly.
class DiffuseTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    DiffuseTest() : MaterialShadingFixture("PhysicalDiffuse") { PbrBuiltinLutHelpers::init(); }
    // Only writes the seven attributes. It neither shades nor runs the editing rules, so a test
    // calls configure() or the attribute callback afterwards. Opacity and the normalisation
    // strength are not part of it and are set separately where they matter.
    void set(const int mode, const int energy_mode, const Vec& front, const double front_gain, const Vec& back,
             const double back_gain, const double roughness = 0.5)
    {
        attr("mode").set_long(mode);
        attr("energy_mode").set_long(energy_mode);
        attr("front_color").set_vec3d(front);
        attr("front_gain").set_double(front_gain);
        attr("back_color").set_vec3d(back);
        attr("back_gain").set_double(back_gain);
        attr("roughness").set_double(roughness);
    }
};

// One row of inputs with the lobes expected from it. types and reds run in parallel with the
// material's lobe list and must have equal lengths, since one index reads all three.
struct LobeCase {
    const char* what;
    int mode, energy_mode;
    Vec front;
    double front_gain;
    Vec back;
    double back_gain;
    double strength;
    // Addresses of type_info objects can be kept here because those objects live until the program
    // ends.
    std::vector<const std::type_info*> types;
    std::vector<float> reds;  // each lobe's red, in order
    // These two hold for all lobes of the row: whether they carry a Fresnel term, and whether they
    // carry a normalisation object.
    bool fresnel, normalisation;
};

TEST_F(DiffuseTest, TheLobeListOfASample)
{
    ASSERT_NE(object, nullptr);
    const Vec white(1, 1, 1), black(0, 0, 0);
    // The front lobe comes first and has 1 as its last template argument, the back lobe has 0.
    // Sharing divides by the gains' sum: 0.8 + 0.6 = 1.4 is above 1, so the reds become about
    // 0.571 and 0.429. A normalisation object is expected in modes 2 and 7 with strength 1, but
    // not in mode 0 at that same strength.
    const LobeCase cases[] = {
        {"black front, mode 0", 0, 0, black, 1, white, 1, 1, {&typeid(PbrLambert<0>)}, {1.0f}, true, false},
        {"both, mode 0", 0, 0, white, 0.8, white, 0.6, 1, {&typeid(PbrLambert<1>), &typeid(PbrLambert<0>)},
         {0.8f, 0.6f}, true, false},
        {"shared energy", 0, 1, white, 0.8, white, 0.6, 0, {&typeid(PbrLambert<1>), &typeid(PbrLambert<0>)},
         {0.8f / 1.4f, 0.6f / 1.4f}, true, false},
        {"mode 1", 1, 0, white, 1, black, 1, 0, {&typeid(PbrOrenNayar<1, 1>)}, {1.0f}, false, false},
        {"mode 2 without strength", 2, 0, white, 0.5, white, 0.5, 0,
         {&typeid(PbrOrenNayar<2, 1>), &typeid(PbrOrenNayar<2, 0>)}, {0.5f, 0.5f}, false, false},
        {"mode 2 with strength", 2, 0, white, 0.5, white, 0.5, 1,
         {&typeid(PbrOrenNayar<2, 1>), &typeid(PbrOrenNayar<2, 0>)}, {0.5f, 0.5f}, false, true},
        {"mode 7 (full model)", 7, 0, black, 1, white, 0.5, 1, {&typeid(PbrOrenNayar<0, 0>)}, {0.5f}, false, true},
        {"both off", 2, 0, black, 1, white, 0, 1, {}, {}, false, false},
    };
    for (const LobeCase& c : cases) {
        set(c.mode, c.energy_mode, c.front, c.front_gain, c.back, c.back_gain);
        attr("opacity").set_vec3d(Vec(1, 0.5, 1));
        module->set_energy_normalisation_strength(c.strength);
        configure();
        EXPECT_EQ(config.m_opacity, VecF(1, 0.5f, 1)) << c.what;  // set even with both sides off
        // Fatal on purpose: the loop below indexes types, reds and the material by the same i, so
        // a wrong count must stop the test before it reads past an end.
        ASSERT_EQ(material->get_bxdf_count(), c.types.size()) << c.what;
        // With no lobes there is no lobe 0 to ask, so the pointer stays null and the loop below
        // does not run.
        const PbrEnergyNormalisation* shared = material->get_bxdf_count() ? material->get_bxdf(0)->m_normalisation : nullptr;
        for (unsigned int i = 0; i < c.types.size(); ++i) {
            const PbrBxdf* lobe = material->get_bxdf(i);
            // typeid of the dereferenced pointer gives the dynamic type, so the template
            // arguments, and with them the mode and side, are checked exactly.
            EXPECT_EQ(typeid(*lobe), *c.types[i]) << c.what << " " << i;
            EXPECT_EQ(material->get_bxdf_weight(i), 1.0f) << c.what;
            EXPECT_FLOAT_EQ(lobe->get_color().x, c.reds[i]) << c.what << " " << i;
            EXPECT_EQ(lobe->m_fresnel != nullptr, c.fresnel) << c.what << " " << i;
            if (c.fresnel) {
                EXPECT_NE(dynamic_cast<const PbrFresnelDiffuse*>(lobe->m_fresnel), nullptr) << c.what;
            }
            EXPECT_EQ(lobe->m_normalisation != nullptr, c.normalisation) << c.what << " " << i;
            // Compares addresses, not contents. In rows without normalisation both sides are null
            // and the check still holds.
            EXPECT_EQ(lobe->m_normalisation, shared) << c.what << " " << i;  // one object for both
            // The two sides share one Fresnel object as well; in modes without a Fresnel term this
            // compares null with null.
            if (i > 0) {
                EXPECT_EQ(lobe->m_fresnel, material->get_bxdf(0)->m_fresnel) << c.what;
            }
        }
    }
}

// The back is black with gain 0, which leaves a single front lobe whose normalisation object can
// be examined alone.
TEST_F(DiffuseTest, TheNormalisationReadsTheModesTable)
{
    set(2, 0, Vec(1, 1, 1), 1, Vec(0, 0, 0), 0, 0.5);
    module->set_energy_normalisation_strength(0.75);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    const PbrEnergyNormalisation* n = material->get_bxdf(0)->m_normalisation;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->m_strength, 0.75);
    // Straight down onto the plane: cos 1; r = 0.25.
    const Vec albedo = PbrBuiltinLutHelpers::get_lut(11)->get_albedo(1.0, 0.25, 0, 0);
    // The table is asked for roughness 0.25, the square of the attribute's 0.5. Passing 0.5
    // through unsquared would read a different entry.
    EXPECT_NEAR(n->get_albedo().x, albedo.x, 1e-6);
    EXPECT_EQ(n->get_second_albedo(), Vec(1, 1, 1));
}

// One roughness above 1 goes through both paths: in mode 1 it is squared without an upper limit,
// 1.5 to 2.25, while in mode 0 the Fresnel term receives 1.0.
TEST_F(DiffuseTest, RoughnessIsSquaredForOrenNayarAndClampedForTheLambertFresnel)
{
    set(1, 0, Vec(1, 1, 1), 1, Vec(0, 0, 0), 0, 1.5);
    // Confirms that the attribute itself keeps 1.5. If it were clamped on writing, the rest of the
    // test would say nothing about the material's own handling.
    ASSERT_EQ(attr("roughness").get_double(0), 1.5);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    // The lobe's coefficients are those of roughness 2.25.
    const PbrOrenNayar<1, 1>* lobe = dynamic_cast<const PbrOrenNayar<1, 1>*>(material->get_bxdf(0));
    ASSERT_NE(lobe, nullptr);
    // A lobe configured by hand with the expected roughness. Its two coefficients are compared
    // exactly, so the material has to arrive at the same float 2.25.
    PbrOrenNayar<1, 1> reference;
    reference.configure(Vec(0, 0, 0), Vec(0, 0, 1), nullptr, Vec(0, 0, 1), Vec(0, 0, 1), Vec(1, 0, 0),
                        VecF(1, 1, 1), true, 2.25f);
    EXPECT_EQ(lobe->get_c1(), reference.get_c1());
    EXPECT_EQ(lobe->get_c2(), reference.get_c2());
    // The counter-check: had the material clamped to 1 after squaring, its first coefficient would
    // equal this lobe's.
    PbrOrenNayar<1, 1> unit;
    unit.configure(Vec(0, 0, 0), Vec(0, 0, 1), nullptr, Vec(0, 0, 1), Vec(0, 0, 1), Vec(1, 0, 0), VecF(1, 1, 1),
                   true, 1.0f);
    EXPECT_NE(lobe->get_c1(), unit.get_c1());
    attr("mode").set_long(0);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    const PbrFresnelDiffuse* fresnel = dynamic_cast<const PbrFresnelDiffuse*>(material->get_bxdf(0)->m_fresnel);
    ASSERT_NE(fresnel, nullptr);
    EXPECT_EQ(fresnel->m_roughness, 1.0);
}

// Both sides are white at full gain, so the empty list comes from the facing alone. The back
// colour is for the back lobe of a facing sample, not for a sample seen from behind. The opacity
// attribute of 0.5 does not reach the config either.
TEST_F(DiffuseTest, ASampleNotFacingGetsNothing)
{
    set(0, 0, Vec(1, 1, 1), 1, Vec(1, 1, 1), 1);
    attr("opacity").set_vec3d(Vec(0.5, 0.5, 0.5));
    set_facing(false);
    configure();
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    EXPECT_EQ(config.m_opacity, VecF(1, 1, 1));
}

// The two sides' colours worked out independently (colour times its gain's
// luminance, both divided by the gains' sum when energy mode 1 finds it above
// 1; a side is made when some channel exceeds 2^-20) and compared bit for bit
// over random and edge values.
TEST_F(DiffuseTest, SideColoursMatchTheRuleInTheLastPlace)
{
    ASSERT_NE(object, nullptr);
    // A fixed seed makes the engine give the same numbers on each run, so a failing round can be
    // repeated.
    std::mt19937 engine(55107u);
    // Scales a 32-bit draw by 2^-32 into [0, 1). The result is exact in double; a draw of 2^31
    // gives 0.5.
    auto unit = [&engine] { return std::ldexp(static_cast<double>(engine()), -32); };
    // Edge gains. At 1e-7 the product with a colour of at most 2 stays below 2^-20, about 9.5e-7,
    // so that side must vanish just as it does at gain 0.
    const double gains[] = {0.0, -0.0, 1e-7, 0.5, 1.0, 2.5};
    for (int round = 0; round < 200; ++round) {
        const Vec front(unit(), round % 9 == 0 ? 0.0 : unit(), 1e-6 * unit());
        const Vec back(round % 11 == 0 ? 0.0 : unit(), unit(), round % 3 == 0 ? 0.0 : 2.0 * unit());
        // Division and remainder go left to right: round 20 takes gains[5] = 2.5 for the front,
        // and the next line takes gains[4] = 1.0 for the back. Other rounds draw a gain in [0,
        // 1.5), so the sum falls on both sides of 1.
        const double front_gain = round % 4 == 0 ? gains[round / 4 % 6] : 1.5 * unit();
        const double back_gain = round % 5 == 0 ? gains[round / 5 % 6] : 1.5 * unit();
        // Gives 0, 1 or 2. Mode 2 is included to show that sharing belongs to mode 1 and not to
        // any nonzero value.
        const int energy_mode = static_cast<int>(engine() % 3);
        set(0, energy_mode, front, front_gain, back, back_gain);
        configure();

        // The gain goes through the same luminance helper instead of being used as it is:
        // weighting and summing three equal floats can round away from the input, and the
        // comparison below allows no tolerance.
        auto lum = [](const double& gain) {
            const float v = static_cast<float>(gain);
            return ShaderHelpers::luminance(RUzuzVec4<float>(v, v, v, v));
        };
        const float lf = lum(front_gain);
        const float lb = lum(back_gain);
        const float sum = lf + lb;
        // The comparison is strict, so gains that sum to exactly 1 are left undivided.
        const bool share = energy_mode == 1 && sum > 1.0f;
        std::vector<VecF> expected;
        for (const auto& [color, gain] : {std::pair<Vec, float>(front, lf), std::pair<Vec, float>(back, lb)}) {
            // Multiply first and divide by the sum afterwards. Scaling the gain before the
            // multiplication is the same in algebra but can round differently.
            float c[3] = {static_cast<float>(color.x) * gain, static_cast<float>(color.y) * gain,
                          static_cast<float>(color.z) * gain};
            if (share)
                for (float& v : c) v = v / sum;
            const float e = 1.0f / 1048576.0f;
            // Tested after the division, so sharing can push a faint side under the threshold. One
            // channel above it is enough to keep the side, and its smaller channels stay as they
            // are.
            if (std::fabs(c[0]) > e || std::fabs(c[1]) > e || std::fabs(c[2]) > e)
                expected.push_back(VecF(c[0], c[1], c[2]));
        }
        std::vector<VecF> made;
        for (unsigned int i = 0; i < material->get_bxdf_count(); ++i) made.push_back(material->get_bxdf(i)->get_color());
        // Comparing whole lists also catches a missing side, an extra side or a swapped order.
        EXPECT_EQ(made, expected) << "round " << round << ", energy mode " << energy_mode;
    }
}

// The back is off, so the integral over the lobes comes from the front alone and must return its
// colour, 0.5, to within one percent. It includes the Fresnel term that mode 0 attaches.
TEST_F(DiffuseTest, ALambertSideOfHalfReflectsHalf)
{
    set(0, 0, Vec(0.5, 0.5, 0.5), 1, Vec(0, 0, 0), 0);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    EXPECT_NEAR(integrate_lobes(*material, Vec(0, 0, 1), false), 0.5, 0.005);
}

// The steps build on one another on the same object, so their order matters. After a change the
// test calls the attribute callback by hand to run the rules.
TEST_F(DiffuseTest, ReadOnlyRules)
{
    // Both gains editable, then the front off by its gain.
    set(0, 0, Vec(1, 1, 1), 0, Vec(1, 1, 1), 1);
    int dirtiness = 0;
    table().on_attribute_change(*object, attr("front_gain"), dirtiness, 0);
    EXPECT_TRUE(attr("front_color").is_read_only());
    // The back is still on with gain 1, and roughness stays editable as long as one side is on.
    EXPECT_FALSE(attr("roughness").is_read_only());
    // The front colour read-only: the front counts as off; the back's gain
    // set to 0 turns the back off too.
    attr("front_gain").set_read_only(true);
    attr("back_gain").set_double(0.0);
    table().on_attribute_change(*object, attr("back_gain"), dirtiness, 0);
    EXPECT_TRUE(attr("back_color").is_read_only());
    EXPECT_TRUE(attr("roughness").is_read_only());
    EXPECT_TRUE(attr("mode").is_read_only());
    // A textured back gain is on whatever its value.
    attr("back_gain").set_texture(app.get_factory().add_object("tex", "KitTexture"), nullptr);
    table().on_attribute_change(*object, attr("back_gain"), dirtiness, 0);
    EXPECT_FALSE(attr("back_color").is_read_only());
    EXPECT_FALSE(attr("roughness").is_read_only());
    EXPECT_FALSE(attr("mode").is_read_only());
    // Colours: black (within 1e-8) is off.
    attr("back_color").set_vec3d(Vec(0, 1e-9, 0));
    table().on_attribute_change(*object, attr("back_color"), dirtiness, 0);
    EXPECT_TRUE(attr("back_gain").is_read_only());
}

TEST_F(DiffuseTest, ToggledReadOnlyRunsTheRules)
{
    // The back off by a read-only colour; the front's colour toggled
    // read-only counts the front off too.
    set(0, 0, Vec(1, 1, 1), 1, Vec(1, 1, 1), 1);
    // Sets the flag directly. The rules run in the next call, which then finds both sides off
    // although both gains are 1 and both colours white.
    attr("back_color").set_read_only(true);
    _ModulePhysicalMaterialDiffuseCallbacks_::change_attribute_read_only(*object, "front_color", true);
    EXPECT_TRUE(attr("roughness").is_read_only());
    EXPECT_TRUE(attr("mode").is_read_only());
    EXPECT_FALSE(attr("front_gain").is_read_only());
}

// The hint starts at 0 so that -1 can only come from the callback. One channel below 1 is enough.
TEST_F(DiffuseTest, AnOpacityOtherThanWhiteMakesTheHintUnknown)
{
    int dirtiness = 0;
    module->set_transparency_hint(0);
    attr("opacity").set_vec3d(Vec(1, 1, 0.5));
    table().on_attribute_change(*object, attr("opacity"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), -1);
}

TEST_F(DiffuseTest, LoadUpgradesByVersion)
{
    // At 0.92 the modes 1 to 3 get a converted roughness, while modes 0 and 4 keep 0.5. At 0.93
    // nothing changes. At 0.9, mode 2 falls back to mode 0 and its roughness is not converted.
    struct Case {
        double version;
        int mode;
        double roughness;  // after the load
        int mode_after;
    } cases[] = {
        {0.92, 1, 0.1574855, 1}, {0.92, 2, 0.1890453, 2}, {0.92, 3, 0.1407527, 3}, {0.92, 0, 0.5, 0},
        {0.92, 4, 0.5, 4},       {0.93, 1, 0.5, 1},       {0.9, 2, 0.5, 0},
    };
    for (const Case& c : cases) {
        attr("mode").set_long(c.mode);
        attr("roughness").set_double(0.5);
        ParserGroup group;
        // The group is empty and the attributes are set beforehand: the upgrade works on values
        // already on the object.
        table().on_deserialize_object(*object, CoreVersion(c.version), group, OfSerialOptions::get_default());
        EXPECT_EQ(attr("mode").get_long(0), c.mode_after) << c.version << " " << c.mode;
        EXPECT_NEAR(attr("roughness").get_double(0), c.roughness, 1e-7) << c.version << " " << c.mode;
    }
    // A mode outside the converted ones, with a negative roughness: the result is 0.5, not the
    // -0.5 passed in.
    EXPECT_EQ(upgraded_oren_nayar_roughness(9, -0.5), 0.5);
}

} // namespace
