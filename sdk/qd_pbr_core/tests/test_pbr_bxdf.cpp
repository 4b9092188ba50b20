/*
 * Checks the lobe base class and the records that its operations read and fill: what clear leaves
 * behind, the numeric kind bits, what configure stores, the base's default answers and the end of
 * lobes in a scratchpad. A small lobe overrides just the two raw operations and gives a different
 * pdf from each, 0.5 and 0.25, so a call through the base shows which body ran. The same lobe
 * counts its destructions in an integer of the test, which is how ownership is observed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_scratchpad_memory.h"
#include "qd_evalctx/ctx_scratchpad.h"
#include "qd_pbr_core/pbr_bxdf.h"

namespace {

// A lobe that only answers the two pure operations, and counts its end.
class TestLobe : public PbrBxdf {
public:
    // The counter is optional and belongs to the caller. The destructor writes through it, so the
    // integer has to outlive the lobe; tests declare it before the lobe or the scratchpad for that
    // reason.
    explicit TestLobe(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~TestLobe() override
    {
        if (m_destroyed) ++*m_destroyed;
    }
    bool raw_sample(const RUzuzVec3<double>&, const CoreBasicArray<float>&, const PbrScatter*,
                    PbrSample& sample) const override
    {
        sample.m_pdf = 0.5f;
        return true;
    }
    bool raw_evaluate(const RUzuzVec3<double>&, const PbrSample&, const PbrScatter*, PbrEval& eval) const override
    {
        eval.m_pdf = 0.25f;
        return true;
    }

private:
    int* m_destroyed;
};

} // namespace

TEST(PbrRecords, ClearStates)
{
    PbrSample sample;
    EXPECT_EQ(sample.m_pdf, 0.0f);
    sample.m_ray.set_direction(RUzuzVec3<double>(0.0, 0.0, 1.0));
    sample.m_max_distance = 1e308;
    sample.m_pdf = 3.0f;
    sample.m_value = RUzuzVec3<float>(1.0f, 2.0f, 3.0f);
    sample.m_delta = true;
    // Clearing touches the pdf and the value; distance and ray keep the odd values set above,
    // which is why 1e308 and a unit z direction are used as markers.
    sample.clear();
    EXPECT_EQ(sample.m_pdf, 0.0f);
    EXPECT_EQ(sample.m_value, RUzuzVec3<float>(0.0f, 0.0f, 0.0f));
    // The rest is the next sample's to write.
    EXPECT_EQ(sample.m_max_distance, 1e308);
    EXPECT_EQ(sample.m_ray.get_direction(), RUzuzVec3<double>(0.0, 0.0, 1.0));

    PbrEval eval;
    EXPECT_EQ(eval.m_pdf, -1.0f);  // no contribution when made
    eval.m_pdf = 0.7f;
    eval.m_value = RUzuzVec3<float>(4.0f, 5.0f, 6.0f);
    eval.clear();
    // The cleared pdf is -1, not 0 as in a sample, so an evaluation nobody has filled differs from
    // one that gave a pdf of 0.
    EXPECT_EQ(eval.m_pdf, -1.0f);
    EXPECT_EQ(eval.m_value, RUzuzVec3<float>(0.0f, 0.0f, 0.0f));

    int data_gone = 0;
    PbrScatter record;
    record.m_position = RUzuzVec3<double>(1.0, 2.0, 3.0);
    record.m_pdf = 2.0f;
    record.m_radius = 0.5;
    record.m_distance = 7.0;
    TestLobe data(&data_gone);
    record.m_scatter_data = &data;
    record.m_extra = 99;
    record.clear();
    EXPECT_EQ(record.m_position, RUzuzVec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(record.m_pdf, 0.0f);
    EXPECT_EQ(record.m_radius, 0.0);
    EXPECT_EQ(record.m_distance, 0.0);
    EXPECT_EQ(record.m_scatter_data, nullptr);
    EXPECT_EQ(record.m_extra, 0u);
    // The lobe is still in scope here, so the count could only be 1 if clear had destroyed it
    // through the pointer.
    EXPECT_EQ(data_gone, 0);  // the record does not own its data
}

TEST(PbrBxdf, KindBitsAndDomains)
{
    // The sums are compared with literals because the next test passes kinds as plain numbers.
    // Each flag adds its own bit: 9 = 8 + 1, 786 = 512 + 256 + 16 + 2, 169 = 128 + 32 + 8 + 1.
    // Renumbering a flag breaks these lines.
    EXPECT_EQ(PbrBxdf::KIND_DIFFUSE | PbrBxdf::KIND_REFLECTION, 9u);
    EXPECT_EQ(PbrBxdf::KIND_SAMPLE_DIFF | PbrBxdf::KIND_REFRACTION | PbrBxdf::KIND_TRANSMISSION | PbrBxdf::KIND_GLOSSY,
              786u);
    EXPECT_EQ(PbrBxdf::KIND_VOLUME | PbrBxdf::KIND_SCATTER | PbrBxdf::KIND_REFLECTION | PbrBxdf::KIND_DIFFUSE, 169u);
    EXPECT_EQ(PbrBxdf::KIND_SUBSURFACE | PbrBxdf::KIND_SCATTER | PbrBxdf::KIND_DIFFUSE, 97u);
    EXPECT_EQ(PbrBxdf::KIND_SAMPLE_DIFF | PbrBxdf::KIND_REFLECTION | PbrBxdf::KIND_SPECULAR, 524u);
    EXPECT_EQ(int(PBR_INTEGRATION_DOMAIN_REFLECTION), 1);
    EXPECT_EQ(int(PBR_INTEGRATION_DOMAIN_TRANSMISSION), 2);
    // The domains combine as bits as well: 1 | 2 = 3.
    EXPECT_EQ(int(PBR_INTEGRATION_DOMAIN_BOTH), 3);
}

// What the lobes pass (roughness, kind, domain), each stored and returned
// with the other arguments.
TEST(PbrBxdf, ConfigureStoresAndReturnsEveryArgument)
{
    const struct {
        const char* lobe;
        float roughness;
        unsigned int kind;
        PbrIntegrationDomain domain;
    } cases[] = {
        {"diffuse reflection", 1.0f, 9, PBR_INTEGRATION_DOMAIN_REFLECTION},
        {"diffuse transmission", 1.0f, 17, PBR_INTEGRATION_DOMAIN_TRANSMISSION},
        {"microfacet reflection", 0.35f, 522, PBR_INTEGRATION_DOMAIN_REFLECTION},
        {"microfacet refraction", 0.35f, 786, PBR_INTEGRATION_DOMAIN_TRANSMISSION},
        {"mirror", 0.0f, 524, PBR_INTEGRATION_DOMAIN_REFLECTION},
        {"specular refraction", 0.0f, 788, PBR_INTEGRATION_DOMAIN_TRANSMISSION},
        {"ward", 0.2f, 10, PBR_INTEGRATION_DOMAIN_REFLECTION},
        {"hair R and glints", 10.0f, 10, PBR_INTEGRATION_DOMAIN_BOTH},
        {"hair TT", 10.0f, 18, PBR_INTEGRATION_DOMAIN_BOTH},
        {"subsurface", 1.0f, 97, PBR_INTEGRATION_DOMAIN_BOTH},
        {"volume", 1.0f, 169, PBR_INTEGRATION_DOMAIN_BOTH},
    };
    // One lobe serves all rows, so each configure must overwrite everything the row before it
    // left.
    TestLobe lobe;
    EXPECT_EQ(lobe.get_kind(), 0u);
    int i = 0;
    for (const auto& c : cases) {
        // The arguments vary with the row so that a stale or swapped field shows up. Row 1, for
        // example, has colour (0.1, 0.2, 1.3) and a last argument of 0.125.
        const RUzuzVec3<float> color(0.1f * i, 0.2f, 0.3f + i);
        // 1e-300 fits a double but becomes 0 in a float, so from row 1 on this fails if the normal
        // is ever narrowed.
        const RUzuzVec3<double> normal(0.0, -1.0, 1e-300 * i);
        const RUzuzVec3<float> extra_a(1.5f, -2.5f, float(i));
        const RUzuzVec3<float> extra_b(-0.0f, 1e-30f, 3.0f * i);
        const bool facing = (i % 2) == 0;
        lobe.configure(color, normal, c.roughness, c.kind, c.domain, facing, extra_a, extra_b, 0.125f * i);
        EXPECT_EQ(lobe.get_color(), color) << c.lobe;
        EXPECT_EQ(lobe.get_normal(), normal) << c.lobe;
        EXPECT_EQ(lobe.get_roughness(), c.roughness) << c.lobe;
        EXPECT_EQ(lobe.get_kind(), c.kind) << c.lobe;
        EXPECT_EQ(lobe.get_domain(), c.domain) << c.lobe;
        EXPECT_EQ(lobe.get_facing_check(), facing) << c.lobe;
        EXPECT_EQ(lobe.get_extra_a(), extra_a) << c.lobe;
        EXPECT_EQ(lobe.get_extra_b(), extra_b) << c.lobe;
        EXPECT_EQ(lobe.get_extra_c(), 0.125f * i) << c.lobe;
        ++i;
    }
}

// The base's bodies add nothing; the pure ones reach the lobe through the base.
TEST(PbrBxdf, BaseOperationsGiveNoContribution)
{
    TestLobe lobe;
    // Calling through a const base reference proves that the operations are virtual where they
    // need to be and callable on a const lobe.
    const PbrBxdf& base = lobe;
    const RUzuzVec3<double> wo(0.0, 0.0, 1.0);
    EXPECT_EQ(base.get_scatter_sample_dimension(), 0u);
    EXPECT_EQ(base.get_sampling_weight(wo), 0.0f);
    EXPECT_EQ(base.get_sampling_multiplier(), 0.0f);
    EXPECT_EQ(base.get_sampling_dimension(), 0u);
    PbrScatter record;
    EXPECT_EQ(base.scatter_pdf(record), 0.0f);
    EXPECT_EQ(base.get_scatter_profile_scale(), 0.0f);
    PbrSample sample;
    // The sevens are a marker: sample_diff has to return false and leave its output as it was.
    RUzuzVec3<double> out(7.0, 7.0, 7.0);
    EXPECT_FALSE(base.sample_diff(wo, sample, wo, RUzuzVec2<double>(0.5, 0.5), out));
    EXPECT_EQ(out, RUzuzVec3<double>(7.0, 7.0, 7.0));
    CoreArray<float> samples;
    EXPECT_TRUE(base.raw_sample(wo, samples, nullptr, sample));
    EXPECT_EQ(sample.m_pdf, 0.5f);
    PbrEval eval;
    EXPECT_TRUE(base.raw_evaluate(wo, sample, &record, eval));
    EXPECT_EQ(eval.m_pdf, 0.25f);
}

// Lobes made in a shader's scratchpad end at its reset, once, last first.
TEST(PbrBxdf, LobesMadeInTheScratchpadEndAtItsReset)
{
    int destroyed = 0;
    CtxScratchpad scratchpad;
    std::vector<const PbrBxdf*> lobes;
    // The scratchpad owns the lobes and passes the counter's address on to each constructor. The
    // pointers kept here must not be used after the reset, and nothing deletes them.
    for (int i = 0; i < 5; ++i) lobes.push_back(scratchpad.new_object<TestLobe>(&destroyed));
    EXPECT_EQ(destroyed, 0);
    scratchpad.reset();
    EXPECT_EQ(destroyed, 5);
    // A second reset finds no objects left. Running the destructors again would raise the count to
    // 10.
    scratchpad.reset();
    EXPECT_EQ(destroyed, 5);
}
