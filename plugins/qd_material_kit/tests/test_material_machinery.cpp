// What every material's configure shares: the opacity and emission shares
// of a configuration, the child configuration, the textured normal, the
// constant tables and the per-sample objects in scratch memory.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/ctx_scratchpad.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_presets.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_material.h"

namespace {

// Checks the steps a material's configure is built from, each against values worked out in the
// test. The configuration tests write shares through a PbrMaterialConfig and read them back from
// the PbrMaterial it points to, so that pointer is set before a share is written. The table tests
// recompute the subsurface rows from their measurements. The scratch tests use a lobe that logs
// its destruction and an over-aligned struct to watch zeroing, alignment, destruction order and
// heap use.
typedef RUzuzVec3<float> Color;
typedef RUzuzVec3<double> Vec;

// Both branches write, so the result does not depend on what the matrix holds after construction.
RUzuzMatrix4x4<double> identity()
{
    RUzuzMatrix4x4<double> m;
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) m(r, c) = r == c ? 1.0 : 0.0;
    return m;
}

TEST(MaterialConfig, AnOpacityShareIsReplacedNotAdded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The stored value depends on the second share alone, held to 0 to 1 with NaN taken as 0. In
    // the second row (-0.5, 0.5, 2) becomes (0, 0.5, 1), with no trace of (0.1, 0.2, 0.3).
    struct Case {
        Color first, second, stored;
    } cases[] = {
        {Color(0.5f, 0.5f, 0.5f), Color(0.25f, 0.5f, 0.75f), Color(0.25f, 0.5f, 0.75f)},
        {Color(0.1f, 0.2f, 0.3f), Color(-0.5f, 0.5f, 2.0f), Color(0.0f, 0.5f, 1.0f)},
        {Color(1.0f, 1.0f, 1.0f), Color(nan, -nan, 1.5f), Color(0.0f, 0.0f, 1.0f)},
    };
    for (const Case& c : cases) {
        // The two opacities are separate: whichever one is written, the other has to stay white.
        for (const bool transmission : {false, true}) {
            PbrMaterial material;
            // Starts the material from its cleared state, in which both opacities are white.
            material.clear();
            PbrMaterialConfig config;  // the root: weight 1, white, opaque
            config.m_material = &material;
            if (transmission) {
                set_config_transmission_opacity(config, c.first);
                set_config_transmission_opacity(config, c.second);
                EXPECT_EQ(config.m_transmission_opacity, c.stored);
                EXPECT_EQ(material.get_transmission_opacity(), c.stored);
                EXPECT_EQ(material.get_opacity(), Color(1, 1, 1));
            } else {
                set_config_opacity(config, c.first);
                set_config_opacity(config, c.second);
                EXPECT_EQ(config.m_opacity, c.stored);
                EXPECT_EQ(material.get_opacity(), c.stored);
                EXPECT_EQ(material.get_transmission_opacity(), Color(1, 1, 1));
            }
        }
    }
}

TEST(MaterialConfig, ChildSharesAreWeightedAndTinted)
{
    PbrMaterial material;
    material.clear();
    PbrMaterialConfig root;
    root.m_material = &material;
    root.m_weight = 0.8f;
    root.m_normal = Vec(0, 0, 1);
    root.m_tangent = Vec(1, 0, 0);
    root.m_bitangent = Vec(0, 1, 0);
    root.m_opacity = Color(0.3f, 0.3f, 0.3f);
    PbrMaterialConfig child;
    // A wrong value put in beforehand: the child's weight must be replaced by the product and not
    // multiplied into what was there.
    child.m_weight = 9.0f;
    PbrMaterialConfig& made = make_child_config(root, child, 0.25f, Color(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(&made, &child);
    EXPECT_EQ(child.m_material, &material);
    // The same single-precision product as in the helper, so exact equality can be asked for.
    EXPECT_EQ(child.m_weight, 0.8f * 0.25f);
    EXPECT_EQ(child.m_tint, Color(1.0f, 0.5f, 0.0f));
    // The parent's opacity of 0.3 is not inherited; a child starts fully opaque and only takes
    // over the frame and the material.
    EXPECT_EQ(child.m_opacity, Color(1, 1, 1));
    EXPECT_EQ(child.m_transmission_opacity, Color(1, 1, 1));
    EXPECT_EQ(child.m_normal, root.m_normal);
    EXPECT_EQ(child.m_tangent, root.m_tangent);
    EXPECT_EQ(child.m_bitangent, root.m_bitangent);

    // Weight 0.8 * 0.25 = 0.2 times colour 2 gives 0.4, and the tint (1, 0.5, 0) makes it (0.4,
    // 0.2, 0).
    add_config_emission(child, Color(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(material.get_emission(), Color(0.4f, 0.2f, 0.0f));
}

TEST(MaterialConfig, EmissionIsWeightTimesColourTimesTint)
{
    // Values whose float products round differently by grouping.
    struct Case {
        float weight, color, tint;
    } cases[] = {{0.3f, 0.7f, 0.9f}, {0.3f, 0.3f, 0.9f}, {0.7f, 0.6f, 0.9f}, {0.3f, 0.2f, 0.7f}};
    for (const Case& c : cases) {
        PbrMaterial material;
        material.clear();
        PbrMaterialConfig config;
        config.m_material = &material;
        config.m_weight = c.weight;
        // One call covers three cases: a real tint in x, the neutral 1 in y and 0 in z.
        config.m_tint = Color(c.tint, 1.0f, 0.0f);
        add_config_emission(config, Color(c.color, c.color, c.color));
        // Volatile makes each product round to single precision before the next, without extra
        // precision or merging of steps. The grouping is (weight * colour) * tint; another one
        // could differ in the last bit and fail the exact comparison.
        volatile float share = c.weight * c.color;
        share = share * c.tint;
        EXPECT_EQ(material.get_emission().x, share) << c.weight << " " << c.color << " " << c.tint;
        volatile float untinted = c.weight * c.color;
        EXPECT_EQ(material.get_emission().y, untinted);
        EXPECT_EQ(material.get_emission().z, 0.0f);
    }
}

TEST(MaterialConfig, TheTexturedNormalBlendsAndRebuildsTheTangent)
{
    // The sum is normalised unless it is zero: half of +z and half of -z cancel, so the normal
    // stays (0, 0, 0) and the tangent falls back to (1, 0, 0) instead of becoming NaN.
    struct Case {
        const char* what;
        Vec normal, color;
        float weight;
        Vec blended, tangent;
    } cases[] = {
        {"weight 0 keeps the normal, normalised", Vec(0, 0, 2), Vec(1, 0, 0), 0.0f, Vec(0, 0, 1), Vec(1, 0, 0)},
        {"weight 1 takes the colour", Vec(0, 0, 1), Vec(0, 3, 0), 1.0f, Vec(0, 1, 0), Vec(0, 0, 1)},
        {"half and half", Vec(0, 0, 1), Vec(0, 0, -1), 0.5f, Vec(0, 0, 0), Vec(1, 0, 0)},
    };
    for (const Case& c : cases) {
        PbrMaterialConfig config;
        config.m_normal = c.normal;
        // The old tangent is unusable on purpose; the expected one has to be built anew from the
        // blended normal.
        config.m_tangent = Vec(5, 5, 5);
        apply_textured_normal(config, identity(), c.color, c.weight);
        EXPECT_EQ(config.m_normal, c.blended) << c.what;
        EXPECT_EQ(config.m_tangent, c.tangent) << c.what;
    }
}

// ---- Tables -----------------------------------------------------------------------------------

TEST(MaterialPresets, TheTablesHoldTheirRows)
{
    // Rows are picked by position, so reordering the table fails here as well as changing a
    // number.
    EXPECT_EQ(standard_fresnel_presets[0].m_eta, Vec(1.5, 1.5, 1.5));
    EXPECT_EQ(standard_fresnel_presets[0].m_k, Vec(0, 0, 0));
    EXPECT_EQ(standard_fresnel_presets[1].m_eta, Vec(1.33, 1.33, 1.33));
    EXPECT_EQ(standard_fresnel_presets[2].m_eta, Vec(1.92, 0.93, 0.7));
    EXPECT_EQ(standard_fresnel_presets[2].m_k, Vec(8.14, 6.4, 5.7));
    EXPECT_EQ(standard_fresnel_presets[7].m_eta, Vec(2.41, 1.84, 1.73));
    EXPECT_EQ(standard_fresnel_presets[7].m_k, Vec(3.15, 2.52, 2.32));

    const SubsurfacePreset& skin = s_subsurface_presets[0];
    EXPECT_EQ(skin.m_color, Vec(0.846, 0.841, 0.528));
    // Row 0 exactly as stored.
    EXPECT_EQ(skin.m_diffuse_mean_free_path.x, 0.6965633697171647);
    EXPECT_EQ(skin.m_diffuse_mean_free_path.y, 0.640472556450591);
    EXPECT_EQ(skin.m_diffuse_mean_free_path.z, 0.1917406783466356);
    EXPECT_EQ(skin.m_mean_free_path.x, 0.043610989969472304);
    EXPECT_EQ(skin.m_mean_free_path.y, 0.04178156597309267);
    EXPECT_EQ(skin.m_mean_free_path.z, 0.04960317460317461);
    // Every row by the formula.
    for (unsigned int i = 0; i < s_subsurface_preset_count; ++i) {
        // Measurements and presets share their index, so row i of one is derived from row i of the
        // other.
        const SubsurfaceMeasurement& m = s_subsurface_measurements[i];
        const double s[3] = {m.m_scattering.x, m.m_scattering.y, m.m_scattering.z};
        const double a[3] = {m.m_absorption.x, m.m_absorption.y, m.m_absorption.z};
        const SubsurfacePreset& row = s_subsurface_presets[i];
        const double d[3] = {row.m_diffuse_mean_free_path.x, row.m_diffuse_mean_free_path.y,
                             row.m_diffuse_mean_free_path.z};
        const double f[3] = {row.m_mean_free_path.x, row.m_mean_free_path.y, row.m_mean_free_path.z};
        for (int k = 0; k < 3; ++k) {
            // t is scattering plus absorption. With s = a = 1, t = 2: the mean free path is 0.1 /
            // 2 = 0.05, and the diffuse one 0.1 / sqrt(3 * 1 * 2 / (2 - 0.5)) = 0.1 / sqrt(4) =
            // 0.05.
            const double t = s[k] + a[k];
            EXPECT_EQ(d[k], 0.1 / std::sqrt(3.0 * a[k] * t / (2.0 - s[k] / t))) << i << " " << k;
            EXPECT_EQ(f[k], 0.1 / t) << i << " " << k;
        }
        EXPECT_EQ(row.m_color, m.m_color) << i;
        // The lookup counts from 1 and returns the table's own row, not a copy, hence the
        // comparison of addresses.
        EXPECT_EQ(get_subsurface_preset(static_cast<int>(i) + 1), &row);
    }
    // 0 means no preset; numbers beyond the last row and negative ones give null too, so a caller
    // has to test the result.
    EXPECT_EQ(get_subsurface_preset(0), nullptr);
    EXPECT_EQ(get_subsurface_preset(12), nullptr);
    EXPECT_EQ(get_subsurface_preset(-1), nullptr);
}

// ---- Scratch memory ---------------------------------------------------------------------------

class CountingLobe : public PbrBxdf {
public:
    // Defined only so that the class can be instantiated; no test here samples or evaluates the
    // lobe.
    bool raw_sample(const RUzuzVec3<double>&, const CoreBasicArray<float>&, const PbrScatter*, PbrSample&) const override
    {
        return false;
    }
    bool raw_evaluate(const RUzuzVec3<double>&, const PbrSample&, const PbrScatter*, PbrEval&) const override
    {
        return false;
    }
    ~CountingLobe() override
    {
        // With no log set, destruction is silent, which the configure test relies on.
        if (s_log) s_log->push_back(m_id);
    }
    int m_id = 0;
    // Points to a vector local to one test, which has to clear it again before that vector goes
    // out of scope.
    static std::vector<int>* s_log;
};
std::vector<int>* CountingLobe::s_log = nullptr;

// Needs more than the usual alignment of a double, so an allocator that ignores the type's own
// requirement can be caught.
struct alignas(32) WideTerm {
    double values[4];
};

TEST(MaterialScratch, ObjectsAreZeroedAlignedAndDestroyedOnceLastFirst)
{
    std::vector<int> log;
    CountingLobe::s_log = &log;
    {
        // Lives in an inner scope so that its own destruction also falls within the test: the
        // final count shows that it destroys nothing a second time.
        CtxScratchpad scratchpad;
        for (int i = 0; i < 3; ++i) {
            // An odd request before each lobe moves the next free byte, so the allocator has to
            // align for itself.
            scratch_alloc(scratchpad, 3);  // off any alignment
            CountingLobe* lobe = new_scratchpad_objects<CountingLobe>(scratchpad);
            ASSERT_NE(lobe, nullptr);
            EXPECT_EQ(lobe->m_fresnel, nullptr);
            lobe->m_id = i;
        }
        // A run is destroyed from its back as well, so 11 comes before 10 in the expected log.
        CountingLobe* run = new_scratchpad_objects<CountingLobe>(scratchpad, 2);
        run[0].m_id = 10;
        run[1].m_id = 11;
        WideTerm* wide = new_scratchpad_objects<WideTerm>(scratchpad, 3);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 32, 0u);
        // The very last value of the run, to show that the zeroing covers all three elements and
        // not just the first.
        EXPECT_EQ(wide[2].values[3], 0.0);
        EXPECT_TRUE(log.empty());
        scratchpad.reset();
        EXPECT_EQ(log, (std::vector<int>{11, 10, 2, 1, 0}));
        // The first reset emptied the list of objects to destroy, so this one must add nothing to
        // the log.
        scratchpad.reset();
        EXPECT_EQ(log.size(), 5u);
    }
    EXPECT_EQ(log.size(), 5u);
    CountingLobe::s_log = nullptr;
}

TEST(MaterialScratch, ARequestThatCannotBeServedLogsAndGivesNull)
{
    CtxScratchpad scratchpad;
    CoreLogCapture log(3);
    // 2^40 bytes, the 1099511627776 that the message below names.
    EXPECT_EQ(scratch_alloc(scratchpad, uint64_t(1) << 40), nullptr);
    // 2^30 elements of 32 bytes are 2^35 bytes. In 32 bits that product would wrap to 0 and seem
    // to fit, so the size has to be computed in 64.
    EXPECT_EQ((new_scratchpad_objects<WideTerm>(scratchpad, 1u << 30)), nullptr);
    ASSERT_EQ(log.get_texts(1).size(), 2u);
    EXPECT_EQ(log.get_texts(1)[0],
              "Physical materials: no scratch memory for 1099511627776 bytes; the sample's lobes are left out.\n");
    // A refusal leaves the scratchpad usable; a later request of ordinary size is served.
    EXPECT_NE(scratch_alloc(scratchpad, 64), nullptr);
}

// A configure as the materials write it: lobes in scratch memory, added
// with the configuration's weight, an opacity share; nothing taken from
// the heap once the scratchpad and the material have grown.
TEST(MaterialScratch, AConfigureTakesNoMemoryOnceWarm)
{
    CtxScratchpad scratchpad;
    PbrMaterial material;
    auto configure = [&]() {
        // The reset destroys the lobes of the round before, and the material is cleared straight
        // after it, before new lobes are added, so it keeps no pointer to a destroyed one.
        scratchpad.reset();
        material.clear();
        PbrMaterialConfig config;
        config.m_material = &material;
        for (int i = 0; i < 6; ++i) {
            CountingLobe* lobe = new_scratchpad_objects<CountingLobe>(scratchpad);
            material.add_bxdf(lobe, config.m_weight * 0.1f);
            lobe->configure(Color(0.5f, 0.5f, 0.5f), config.m_normal, 0.0f, PbrBxdf::KIND_DIFFUSE,
                            PBR_INTEGRATION_DOMAIN_REFLECTION, false, Color(), Color(), 0.0f);
        }
        new_scratchpad_objects<WideTerm>(scratchpad, 40);
        set_config_opacity(config, Color(0.5f, 0.5f, 0.5f));
        add_config_emission(config, Color(0.1f, 0.1f, 0.1f));
    };
    // The first round may allocate while the buffers grow; the count is taken only after it.
    configure();
    // Counted for this thread only, so allocations made by other threads cannot disturb the
    // comparison.
    const long before = allocations_on_this_thread();
    for (int i = 0; i < 50; ++i) configure();
    EXPECT_EQ(allocations_on_this_thread(), before);
    // Six and not 6 * 51 = 306: clearing the material empties its list in each round.
    EXPECT_EQ(material.get_bxdf_count(), 6u);
}

} // namespace
