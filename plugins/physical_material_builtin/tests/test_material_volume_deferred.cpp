// The Volume's deferred shading over fabricated groups: the records a hit
// gives, the segment entries of a group (gaps, splits by transmittance
// samples, the stop at the threshold), the lobe's mix, the deep output,
// a property over random groups, and no heap allocation per group.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_volume.h"
#include "physical_material_builtin/pbr_shader_state.h"
#include "qd_evalctx/ctx_deferred_shading.h"
#include "qd_evalctx/ctx_raytrace_pool.h"
#include "qd_geom/geometry_deferred_shading.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_lobes/pbr_volume.h"
#include "qd_math/ruzuz_math.h"
#include "qd_pbr_core/pbr_integrator_output.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef _ModulePhysicalMaterialVolumeCallbacks_ Volume;
typedef PbrVolume::Sample Entry;

// Shared setup for driving the Volume callbacks by hand. A test sets attributes, calls
// new_group(), fills the group with record() and, when needed, transmittance(), which it compiles
// last. It then calls run() and reads the outcome through lobe(), entries(), material and config.
// post() comes after run(), since it works on the entries that run() left.
class VolumeDeferredTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    VolumeDeferredTest() : MaterialShadingFixture("PhysicalVolume"), deferred(pool)
    {
        // The query keeps pointers to desc and local_ray, which are members of the fixture, and it
        // has to be ready before new_group(), which initialises the geometry from its context.
        query = pool.new_raytrace_ctx();
        query->init(1, 0, 0, 0);
        query->get_ctx().m_object_desc = &desc;
        query->get_ctx().m_local_rays = &local_ray;
        attr("optical_mode").set_long(7);  // plain values, no conversions
        new_group();
    }
    ~VolumeDeferredTest() override
    {
        // Things go back in the reverse order of creation: the geometry to deferred, then whatever
        // deferred still holds, then the query to the pool.
        if (geometry) deferred.free_geometry(geometry);
        deferred.clear();
        pool.free_raytrace_ctx(query);
    }

    // A fresh sample with an empty group of this object's module on its
    // fragment, an empty transmittance and the PBR state.
    void new_group()
    {
        // Null on the first call, from the constructor. Later calls give the previous group back
        // here, so pointers from record_at() or entries() taken before this call must not be used
        // after it.
        if (geometry) deferred.free_geometry(geometry);
        reset();
        geometry = deferred.new_geometry();
        geometry->init(query->get_ctx(), 0, 1);
        // Naming this module is what makes the group the Volume's own. A test that passes null
        // here instead sees the group left alone.
        geometry->configure_shading_group(0, &object->get_class(), module, nullptr, 1.0f);
        group = &geometry->get_shading_group(0);
        const CtxEval eval(module, sample->ctx(), false);
        table().pre_deferred_shading_group(*object, eval, sample->shader(), *group);
        sample->shader().m_fragment->set_deferred_shading_group(group);
        sample->shader().m_fragment->set_ray(&ray);
        // Tests that loop over cases call new_group() for each one, so media added for one case
        // must not attenuate the next.
        sample->shader().get_transmittance_ctx().clear();
        pbr.m_material = material.get();
        // The only link from the shader to pbr, and so the way m_divide_radiance reaches
        // post_integrate in the deep output test.
        sample->shader().m_user_data = &pbr;
    }
    // A record at depth of thickness L, density factor f and coefficients
    // (already scaled by f).
    void record(const double& depth, const float& thickness, const VecF& scattering, const VecF& extinction,
                const float& density = 1.0f)
    {
        // The density is stored beside the coefficients, not multiplied into them again. With
        // thickness 4, density 2 and scattering 0.25 the scaled scattering is 4 x 0.25 = 1, while
        // an emission of 0.5 becomes 0.5 x 4 x 2 = 4.
        VolumeDeferredRecord r;
        r.m_thickness = thickness;
        r.m_density = density;
        r.m_scattering[0] = scattering.x;
        r.m_scattering[1] = scattering.y;
        r.m_scattering[2] = scattering.z;
        r.m_extinction[0] = extinction.x;
        r.m_extinction[1] = extinction.y;
        r.m_extinction[2] = extinction.z;
        // A fatal assertion in a helper leaves just the helper: the calling test is marked failed
        // but runs on.
        ASSERT_NE(group->get_data()->add(depth, &r), nullptr);
    }
    CtxTransmittance& transmittance() { return sample->shader().get_transmittance_ctx(); }
    // The group configured again on the same sample.
    void rerun()
    {
        // The old lobe has to go first, because lobe() accepts a material with exactly one. The
        // opacity is set back to 1 because the previous run wrote its own result there.
        material->clear();
        sample->shader().m_scratchpad->reset();
        config.m_opacity = VecF(1, 1, 1);
        run();
    }

    const PbrVolume* lobe() const
    {
        // Null when the material holds no lobe, several lobes, or one of another type.
        return material->get_bxdf_count() == 1 ? dynamic_cast<const PbrVolume*>(material->get_bxdf(0)) : nullptr;
    }
    std::vector<Entry> entries() const
    {
        // Returns copies, so a test can still compare against them after post() has rewritten the
        // originals. Without a lobe the result is empty, and the size assertions in the tests
        // catch that before anything is indexed.
        std::vector<Entry> out;
        if (const PbrVolume* l = lobe())
            for (unsigned int i = 0; i < l->get_samples().get_count(); ++i) out.push_back(l->get_samples()[i]);
        return out;
    }
    const VolumeDeferredRecord* record_at(const unsigned int& i) const
    {
        // The index is the order of insertion, not of depth. Where the two may differ, as in the
        // random test, the index is taken from get_depth_order().
        return static_cast<const VolumeDeferredRecord*>(group->get_data()->get_data(i));
    }
    void post(PbrIntegratorOutput& output)
    {
        const CtxEval eval(module, sample->ctx(), false);
        table().post_integrate(*object, eval, sample->shader(), output);
    }

    // Declared before deferred, whose constructor takes it: members are built in this order and
    // destroyed in reverse, so the pool outlives its user.
    CtxRaytracePool pool;
    CtxDeferredShading deferred;
    CtxRaytrace* query = nullptr;
    GeometryObjectDescriptor desc;
    RUzuzBasicRay local_ray;
    GeometryDeferredShading* geometry = nullptr;
    GeometryDeferredShadingGroup* group = nullptr;
    CtxPbrShader pbr;
};

TEST_F(VolumeDeferredTest, AHitGivesARecordWithItsScaledCoefficients)
{
    attr("optical_mode").set_long(1);
    attr("attenuation").set_vec3d(Vec(2, 4, 0));
    attr("scattering").set_vec3d(Vec(1, 0, 0));
    // Together with the hit's density of 2 this gives a factor of 1, so the expected coefficients
    // equal the attributes.
    attr("density_multiplier").set_double(0.5);
    // The attributes are set before the reset so that the new sample is prepared with them. The
    // group made by the constructor stays in use and is passed to the callbacks directly.
    reset();
    GeometryIntersection& hit = sample->intersection();
    hit.set_medium_thickness(0.25f);
    hit.set_medium_density(2.0f);
    hit.m_t = 3.5;
    hit.set_uvw(0.1, 0.2, 0.3);
    sample->shader().m_fragment->set_intersection(&hit);
    const CtxEval eval(module, sample->ctx(), false);
    GeometryDeferredShadingGroup& g = *group;
    table().pre_deferred_shading_group(*object, eval, sample->shader(), g);
    // Marker values: the extinction must be overwritten, while the second colour must keep its 7s.
    VecF extinction(9, 9, 9), second(7, 7, 7);
    table().get_deferred_shading_data(*object, eval, sample->shader(), g.get_data(), extinction, second);
    EXPECT_EQ(extinction, VecF(2, 4, 0));  // f = 0.5 x 2
    EXPECT_EQ(second, VecF(7, 7, 7));
    ASSERT_EQ(g.get_data()->get_count(), 1u);
    EXPECT_EQ(g.get_data()->get_depth(0), 3.5);
    const VolumeDeferredRecord& r = *record_at(0);
    EXPECT_EQ(r.m_thickness, 0.25f);
    // The record stores the combined factor, 0.5 x 2 = 1, not the hit's own density of 2.
    EXPECT_EQ(r.m_density, 1.0f);
    EXPECT_EQ(VecF(r.m_scattering[0], r.m_scattering[1], r.m_scattering[2]), VecF(1, 0, 0));
    EXPECT_EQ(VecF(r.m_extinction[0], r.m_extinction[1], r.m_extinction[2]), VecF(2, 4, 0));
    EXPECT_EQ(r.m_uvw[1], 0.2);

    // Without the list only the extinction is given; an empty medium gives
    // nothing at all.
    table().get_deferred_shading_data(*object, eval, sample->shader(), nullptr, extinction, second);
    EXPECT_EQ(g.get_data()->get_count(), 1u);
    hit.set_medium_thickness(0.0f);
    // Marked again, because the earlier calls left (2, 4, 0) here and an output that is not
    // written could not be told from a repeated result.
    extinction = VecF(9, 9, 9);
    table().get_deferred_shading_data(*object, eval, sample->shader(), g.get_data(), extinction, second);
    EXPECT_EQ(extinction, VecF(9, 9, 9));
    EXPECT_EQ(g.get_data()->get_count(), 1u);
    // A medium that neither scatters nor attenuates adds no record.
    hit.set_medium_thickness(1.0f);
    attr("attenuation").set_vec3d(Vec(0, 0, 0));
    attr("scattering").set_vec3d(Vec(0, 0, 0));
    reset();
    // After the reset the intersection is fetched from the sample again, since hit was bound to
    // the one before it.
    sample->intersection().set_medium_thickness(1.0f);
    sample->intersection().set_medium_density(1.0f);
    sample->shader().m_fragment->set_intersection(&sample->intersection());
    const CtxEval eval2(module, sample->ctx(), false);
    table().get_deferred_shading_data(*object, eval2, sample->shader(), g.get_data(), extinction, second);
    // Unlike the medium of zero thickness, which left the marker in place, this one does write its
    // extinction, as zero.
    EXPECT_EQ(extinction, VecF(0, 0, 0));
    EXPECT_EQ(g.get_data()->get_count(), 1u);
}

TEST_F(VolumeDeferredTest, ASingleRecordGivesItsEntryTheClosingEntryAndALobe)
{
    attr("emission").set_vec3d(Vec(0.5, 0.25, 0));
    new_group();
    record(2.0, 4.0, VecF(0.25f, 0.5f, 0.5f), VecF(0.5f, 1.0f, 1.0f), 2.0f);
    const RUzuzRay* before = sample->shader().m_fragment->get_ray();
    run();
    ASSERT_NE(lobe(), nullptr);
    const std::vector<Entry> e = entries();
    ASSERT_EQ(e.size(), 2u);
    // range 4: Sigma_s = (1, 2, 2), ss = 1; no transmittance samples, so the
    // governing extinction is 0 and a piece's V is its length.
    EXPECT_EQ(e[0].m_medium, record_at(0));
    EXPECT_EQ(e[0].m_start, 0.0f);
    EXPECT_EQ(e[0].m_scattering, 1.0f);
    EXPECT_EQ(e[0].m_extinction, 0.0f);
    EXPECT_EQ(e[0].m_transmittance, 1.0f);
    // An entry's weight is the total gathered before its start, so the first entry has 0 and the
    // closing entry carries the whole sum.
    EXPECT_EQ(e[0].m_weight, 0.0f);
    EXPECT_EQ(e[0].m_emission[0], 0.5f * 4.0f * 2.0f);
    // The sum over the three channels of extinction times range: 0.5 x 4, 1 x 4 and 1 x 4.
    EXPECT_EQ(e[0].m_opacity_sum, 2.0f + 4.0f + 4.0f);
    EXPECT_EQ(e[1].m_medium, nullptr);
    EXPECT_EQ(e[1].m_start, 1.0f);
    EXPECT_EQ(e[1].m_weight, 1.0f);  // 1 x 1 x 1 + 0
    // Starts are stored as fractions of the range; offset and scale turn them back into depths.
    // The closing start of 1 is depth 2 + 1 x 4 = 6, the end of the record.
    EXPECT_EQ(lobe()->get_z_offset(), 2.0);
    EXPECT_EQ(lobe()->get_z_scale(), 4.0);
    EXPECT_EQ(lobe()->get_color(), VecF(1, 2, 2));  // the scattering total
    EXPECT_EQ(material->get_emission(), VecF(4, 2, 0));
    EXPECT_EQ(config.m_opacity, VecF(1, 1, 1));  // clamped
    // The fragment's ray is back and its intersection was given back.
    EXPECT_EQ(sample->shader().m_fragment->get_ray(), before);
    EXPECT_EQ(sample->shader().m_fragment->get_intersection(), nullptr);
}

TEST_F(VolumeDeferredTest, AGroupOfAnotherModuleOrWithoutRecordsIsLeftOrTransparent)
{
    run();  // no record
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    EXPECT_EQ(config.m_opacity, VecF(0, 0, 0));
    geometry->configure_shading_group(0, &object->get_class(), nullptr, nullptr, 1.0f);
    // Added so that the group is not empty: what leaves it alone now has to be the missing module,
    // not a lack of records.
    record(0.0, 1.0, VecF(1, 1, 1), VecF(1, 1, 1));
    // The run without records left 0 here. Starting from 1 shows that the second run writes
    // nothing.
    config.m_opacity = VecF(1, 1, 1);
    run();
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    EXPECT_EQ(config.m_opacity, VecF(1, 1, 1));  // untouched
}

TEST_F(VolumeDeferredTest, AGapBetweenRecordsIsAnEmptyEntryAcrossWhichTheWeightDoesNotGrow)
{
    record(0.0, 1.0, VecF(1, 1, 1), VecF(1, 1, 1));
    record(3.0, 1.0, VecF(1, 1, 1), VecF(1, 1, 1));
    run();
    const std::vector<Entry> e = entries();
    // The range is 3 + 1 = 4, so the first record covers 0 to 0.25, the gap 0.25 to 0.75 and the
    // second record 0.75 to 1. Two records, one gap and the closing entry make four.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].m_medium, record_at(0));
    EXPECT_EQ(e[1].m_medium, nullptr);
    EXPECT_EQ(e[1].m_start, 0.25f);
    EXPECT_EQ(e[1].m_emission[0], 0.0f);
    EXPECT_EQ(e[1].m_opacity_sum, 0.0f);
    EXPECT_EQ(e[1].m_scattering, 0.0f);
    EXPECT_EQ(e[2].m_medium, record_at(1));
    EXPECT_EQ(e[2].m_start, 0.75f);
    // Both weights are the total after the first record, because the gap between them adds
    // nothing.
    EXPECT_EQ(e[2].m_weight, e[1].m_weight);
    EXPECT_GT(e[1].m_weight, 0.0f);
    EXPECT_EQ(e[3].m_medium, nullptr);
    EXPECT_EQ(e[3].m_start, 1.0f);
    EXPECT_GT(e[3].m_weight, e[2].m_weight);
}

TEST_F(VolumeDeferredTest, ATransmittanceSampleSplitsARecordUnlessThePieceIsTooShort)
{
    // One record over [0, 10] (range 10: 0.0001 of it is 0.001); media of
    // the ray start at the depths given, each a transmittance sample.
    struct Case {
        std::vector<double> media;
        std::vector<float> starts;  // of the entries
    } cases[] = {
        {{5.0}, {0.0f, 0.5f, 1.0f}},             // split at the sample
        {{5.0, 5.0005}, {0.0f, 0.50005f, 1.0f}},  // the second piece is too short: the entry moves
        {{0.0005}, {0.0f, 1.0f}},                // taken before the walk: it governs the first entry
        {{9.9995}, {0.0f, 0.99995f}},            // the tail after it is too short: it closes there
    };
    for (const Case& c : cases) {
        new_group();
        record(0.0, 10.0, VecF(0.1f, 0.1f, 0.1f), VecF(0.1f, 0.1f, 0.1f));
        // Each medium runs far beyond the record's end at 10, so inside the record there are just
        // the samples where media begin.
        for (const double depth : c.media) transmittance().add_extinction(depth, 100.0, VecF(0.2f, 0.2f, 0.2f));
        // Compiling follows the last addition and precedes run(), which walks the compiled
        // samples.
        transmittance().compile(1000.0, 0.0f);
        run();
        const std::vector<Entry> e = entries();
        // Fatal, because the loop below indexes the expected starts by the entry number.
        ASSERT_EQ(e.size(), c.starts.size()) << c.media[0];
        for (size_t i = 0; i < e.size(); ++i) {
            EXPECT_FLOAT_EQ(e[i].m_start, c.starts[i]) << c.media[0] << " " << i;
            // Pieces split from one record all point to that same record; the closing entry alone
            // has no medium.
            EXPECT_EQ(e[i].m_medium, i + 1 < e.size() ? record_at(0) : nullptr) << c.media[0] << " " << i;
        }
        if (c.media[0] == 5.0) {
            // The range-scaled extinction of the media met so far.
            EXPECT_FLOAT_EQ(e[1].m_extinction, 10.0f * 0.2f * c.media.size());
            EXPECT_GT(e[1].m_weight, 0.0f);
        }
    }
}

TEST_F(VolumeDeferredTest, TheWalkStopsWhereTheRayTransmittanceFallsToTheThreshold)
{
    record(0.0, 2.0, VecF(1, 1, 1), VecF(1, 1, 1));
    record(6.0, 2.0, VecF(1, 1, 1), VecF(1, 1, 1));
    record(10.0, 2.0, VecF(1, 1, 1), VecF(1, 1, 1));
    // Full opacity at depth 5 lies in the gap between 2 and 6, so the first record is integrated
    // whole and the later ones are hidden.
    transmittance().add_opacity(5.0, VecF(1, 1, 1));
    transmittance().compile(1000.0, 0.0f);
    run();
    const std::vector<Entry> e = entries();
    // With a range of 12 the entries start at 0 for the first record, 2/12 for the gap and 6/12
    // for the closing entry, which takes the place where the second record begins.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].m_medium, record_at(0));
    EXPECT_EQ(e[1].m_medium, nullptr);
    EXPECT_EQ(e[2].m_medium, nullptr);  // the second record opened an entry and integrated nothing
    EXPECT_EQ(e[2].m_start, 0.5f);
    EXPECT_EQ(e[2].m_transmittance, 0.0f);
    // Only the first record is in the opacity (Sigma_t = range 12 x 1 over
    // the piece of length 1/6).
    EXPECT_FLOAT_EQ(material->get_opacity().x, 1.0f);
    // The scattering total shows how many records were integrated: 12 x 1/6 = 2 for the first one,
    // where all three would give 6.
    EXPECT_FLOAT_EQ(lobe()->get_color().x, 12.0f * (2.0f / 12.0f));
}

TEST_F(VolumeDeferredTest, MixFollowsTheWeightsAndTheSamplingOptimization)
{
    // Another medium along the ray makes the governing extinction larger
    // than the record's: the closing weight W falls below the estimate e.
    struct Case {
        double optimization;
        float other;  // the other medium's extinction; 0 for none
        VecF scattering;
        bool unit;  // mix 1
        bool zero;  // mix 0
    } cases[] = {
        {0.0, 2.0f, VecF(1, 1, 1), true, false},   // optimization 0: 1
        {0.5, 0.0f, VecF(1, 1, 1), true, false},   // W/e >= 1: 1 whatever the optimization
        {0.5, 2.0f, VecF(1, 1, 1), false, false},  // between
        {1.0, 2.0f, VecF(0, 0, 0), false, true},   // nothing scatters: 0
    };
    for (const Case& c : cases) {
        attr("sampling_optimization").set_double(c.optimization);
        new_group();
        // Thickness 1 makes the range 1, so the scaled coefficients equal the ones given here.
        record(0.0, 1.0, c.scattering, VecF(1, 1, 1));
        // Without another medium the governing extinction is 0 and W is the plain length times ss,
        // 1 x 1 = 1. That exceeds e, about 0.63, so the mix is held at 1.
        if (c.other > 0.0f) {
            transmittance().add_extinction(0.0, 10.0, VecF(c.other, c.other, c.other));
            transmittance().compile(1000.0, 0.0f);
        }
        run();
        ASSERT_NE(lobe(), nullptr) << c.optimization;
        const float mix = lobe()->get_sampling_multiplier();
        if (c.unit) {
            EXPECT_EQ(mix, 1.0f) << c.optimization;
        } else if (c.zero) {
            EXPECT_EQ(mix, 0.0f) << c.optimization;
        } else {
            // e = ss (1 - exp(-st)) / st with st = ss = 1; W = ss (1 - exp(-2)) / 2.
            const double e = (1.0 - Volume::fast_exp(-1.0f)) / 1.0;
            const double w = entries().back().m_weight;
            EXPECT_LT(w, e);
            // The optimization blends from 1 towards W/e. Here W is about 0.432 and e about 0.632,
            // a ratio of 0.684, and at 0.5 the mix is about 0.842.
            EXPECT_NEAR(mix, (w / e - 1.0) * c.optimization + 1.0, 1e-6) << c.optimization;
        }
    }
}

TEST_F(VolumeDeferredTest, DeepOutputBySixOrThreeValuesPerEntry)
{
    record(0.0, 1.0, VecF(1, 1, 1), VecF(0.3f, 0.3f, 0.3f));
    record(3.0, 1.0, VecF(1, 1, 1), VecF(0.6f, 0.6f, 0.6f));
    run();
    const std::vector<Entry> before = entries();
    ASSERT_EQ(before.size(), 4u);
    struct Case {
        // Bit 2 selects six values, front, back, alpha and the three colours, even when bit 1 is
        // set as well. Without it, 1 or 4 selects front, back and alpha, and 0 writes nothing.
        uint32_t flags;
        unsigned int values;  // per non-empty entry
    } cases[] = {{0, 0}, {2, 6}, {1, 3}, {4, 3}, {3, 6}};
    for (const Case& c : cases) {
        // The entries are rewritten by each call: back to the configured ones.
        rerun();
        PbrIntegratorOutput output;
        output.m_deep_flags = c.flags;
        output.m_sample_weight = 0.5f;
        output.m_depth_scale = 2.0f;
        PbrScatterEvent events[2];
        events[0].m_radiance = VecF(1, 2, 3);
        events[0].m_weight = VecF(2, 2, 0);
        // Counts all entries, gaps included: entry 2 is the second record, whose values land in
        // slot 1 of the deep lists.
        events[0].m_entry_index = 2;
        events[1].m_radiance = VecF(5, 5, 5);
        events[1].m_entry_index = 9;  // past the entries: left out
        // Events are passed as raw bytes with a count and a stride, so the array must stay alive
        // until post() has returned.
        output.m_scatter_events = reinterpret_cast<const unsigned char*>(events);
        output.m_scatter_event_count = 2;
        output.m_scatter_event_stride = sizeof(PbrScatterEvent);
        pbr.m_divide_radiance = c.flags == 3;
        post(output);
        // Two of the four entries have a medium; the gap and the closing entry write no values.
        const unsigned int n = c.values ? 2u : 0u;
        ASSERT_EQ(output.m_deep_front.get_count(), n) << c.flags;
        ASSERT_EQ(output.m_deep_back.get_count(), n) << c.flags;
        ASSERT_EQ(output.m_deep_alpha.get_count(), n) << c.flags;
        ASSERT_EQ(output.m_deep_red.get_count(), c.values == 6 ? n : 0u) << c.flags;
        ASSERT_EQ(output.m_deep_blue.get_count(), c.values == 6 ? n : 0u) << c.flags;
        if (!n) continue;
        // range 4 from depth 0: entries 0 (record 1) and 2 (record 2).
        EXPECT_EQ(output.m_deep_front[0], 0.0f);
        EXPECT_EQ(output.m_deep_back[0], 2.0f);  // 0.25 x 4 x 2
        EXPECT_EQ(output.m_deep_front[1], 6.0f);
        EXPECT_EQ(output.m_deep_back[1], 8.0f);
        // The stored sum covers three channels, so a third of it is the mean; 0.5 is the sample
        // weight.
        EXPECT_FLOAT_EQ(output.m_deep_alpha[0], before[0].m_opacity_sum * 0.33333334f * 0.5f);
        EXPECT_FLOAT_EQ(output.m_deep_alpha[1], before[2].m_opacity_sum * 0.33333334f * 0.5f);
        if (c.values == 6) {
            // With division on, the radiance (1, 2, 3) over the weight (2, 2, 0) gives (0.5, 1,
            // 0): a channel of zero weight yields 0, not infinity.
            const VecF added = c.flags == 3 ? VecF(0.5f, 1.0f, 0.0f) : VecF(1, 2, 3);
            EXPECT_FLOAT_EQ(output.m_deep_red[1], (before[2].m_emission[0] + added.x) * 0.5f) << c.flags;
            EXPECT_FLOAT_EQ(output.m_deep_green[1], (before[2].m_emission[1] + added.y) * 0.5f) << c.flags;
            EXPECT_FLOAT_EQ(output.m_deep_blue[1], (before[2].m_emission[2] + added.z) * 0.5f) << c.flags;
            // No event names entry 0, so its colour is the emission times the sample weight and
            // nothing more.
            EXPECT_FLOAT_EQ(output.m_deep_red[0], before[0].m_emission[0] * 0.5f);
        }
    }
    // A material of other than one lobe writes nothing.
    PbrIntegratorOutput output;
    output.m_deep_flags = 2;
    // The same lobe added a second time is enough to bring the count to two.
    material->add_bxdf(material->get_bxdf(0), 1.0f);
    post(output);
    EXPECT_EQ(output.m_deep_front.get_count(), 0u);
}

TEST_F(VolumeDeferredTest, RandomGroupsKeepTheirEntriesWithinTheArrayAndInOrder)
{
    // The fixed seed repeats the same groups on every run with the same standard library, so a
    // round number printed by a failure can be replayed.
    std::mt19937 random(216);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> count(1, 6);
    for (int round = 0; round < 2000; ++round) {
        new_group();
        const int n = count(random);
        for (int i = 0; i < n; ++i) {
            // Overlapping records now and then; zero coefficients too.
            const double depth = 10.0 * unit(random);
            const float thickness = static_cast<float>(0.01 + 3.0 * unit(random));
            const float s = unit(random) < 0.2 ? 0.0f : static_cast<float>(2.0 * unit(random));
            // Extinction is at least the scattering in the first two channels. The third is halved
            // and may fall below it: s = 1 and t = 1.2 give 0.6 against 1.
            const float t = s + static_cast<float>(2.0 * unit(random));
            record(depth, thickness, VecF(s, s * 0.5f, s), VecF(t, t, t * 0.5f));
        }
        const int media = count(random) - 1;
        for (int i = 0; i < media; ++i) {
            const float sigma = static_cast<float>(3.0 * unit(random));
            if (unit(random) < 0.2)
                transmittance().add_opacity(12.0 * unit(random), VecF(0.5f, 0.5f, 0.5f));
            else
                transmittance().add_extinction(12.0 * unit(random), 4.0 * unit(random), VecF(sigma, sigma, sigma));
        }
        transmittance().compile(1e6, 0.0f);
        run();
        // A group that ends without a lobe has no entries to check.
        if (!lobe()) continue;
        const PbrVolume& l = *lobe();
        const CoreBasicArray<unsigned int>& order = group->get_data()->get_depth_order();
        // The range ends with the record that starts deepest, not with the one that reaches
        // farthest. Records at 5 of thickness 3 and at 6 of thickness 1 give an end of 7, although
        // the first reaches 8.
        const VolumeDeferredRecord& last = *record_at(order[order.get_count() - 1]);
        const double t0 = group->get_data()->get_depth(order[0]);
        const double t1 = group->get_data()->get_depth(order[order.get_count() - 1]) + last.m_thickness;
        // At most n record entries, n - 1 gaps between them and one closing entry make 2n; beyond
        // that, each transmittance sample in the range can split a piece once.
        const unsigned int bound = transmittance().get_samples(t0, t1).get_count() + 2 * n;
        const std::vector<Entry> e = entries();
        ASSERT_LE(e.size(), bound) << round;
        // A lobe implies at least one opening entry and the closing one.
        ASSERT_GE(e.size(), 2u) << round;
        EXPECT_EQ(l.get_samples().get_count(), e.size());
        for (size_t i = 0; i < e.size(); ++i) {
            const Entry& x = e[i];
            ASSERT_TRUE(std::isfinite(x.m_start) && std::isfinite(x.m_weight) && std::isfinite(x.m_extinction) &&
                        std::isfinite(x.m_transmittance) && std::isfinite(x.m_scattering) &&
                        std::isfinite(x.m_opacity_sum) && std::isfinite(x.m_emission[0]))
                << round << " " << i;
            if (i == 0) continue;
            ASSERT_GE(x.m_start, e[i - 1].m_start) << round << " " << i;
            // Weights are running totals, so they may stay level across a gap but must not drop.
            ASSERT_GE(x.m_weight, e[i - 1].m_weight) << round << " " << i;
        }
        EXPECT_EQ(e.back().m_medium, nullptr) << round;
        const VecF o = material->get_opacity();
        EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(l.get_sampling_multiplier())) << round;
    }
}

TEST_F(VolumeDeferredTest, NoHeapAllocationPerGroupNorPerDeepOutput)
{
    record(0.0, 1.0, VecF(1, 1, 1), VecF(1, 1, 1));
    record(3.0, 1.0, VecF(1, 1, 1), VecF(1, 1, 1));
    // Overlaps the record before it, which ends at 4, so that the overlapping case is covered by
    // the allocation check too.
    record(3.5, 2.0, VecF(1, 1, 1), VecF(1, 1, 1));
    transmittance().add_extinction(1.0, 4.0, VecF(0.5f, 0.5f, 0.5f));
    transmittance().compile(1000.0, 0.0f);
    // Kept outside the loop so that the storage its lists gain in the first round can serve the
    // later ones.
    PbrIntegratorOutput output;
    output.m_deep_flags = 2;
    unsigned int written = 0;
    for (int i = 0; i < 3; ++i) {
        output.m_deep_front.remove_all();
        output.m_deep_back.remove_all();
        output.m_deep_alpha.remove_all();
        output.m_deep_red.remove_all();
        output.m_deep_green.remove_all();
        output.m_deep_blue.remove_all();
        // Read after the lists are emptied, so that the count covers just the configuration and
        // the deep output.
        const uint64_t before = heap_allocation_count().load();
        rerun();
        post(output);
        // The first round warms the lists and the scratchpad up.
        if (i > 0) {
            EXPECT_EQ(heap_allocation_count().load(), before) << i;
            // Equal output in each round shows that the lists were emptied and that the rerun did
            // the same work as before.
            EXPECT_EQ(output.m_deep_front.get_count(), written) << i;
        }
        written = output.m_deep_front.get_count();
    }
    // Guards against a pass in which nothing was written and therefore nothing needed allocating.
    EXPECT_GT(written, 2u);
}

} // namespace
