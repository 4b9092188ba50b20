// The box volume: its settings, the clip, the samples it pushes and the
// density-texture filter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qd_anim_curves/f_curve.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_modules/module_texture.h"
#include "qd_modules/texture_output.h"
#include "qd_volume/volume_geometry/volume_box.h"
#include "volume_ray_batch.h"

namespace {

typedef RUzuzVec3<double> D3;
typedef RUzuzVec3<float> F3;

// Sets origin and direction and leaves the other fields, such as id and tfar, at their defaults; a
// test that needs them changes them afterwards. The direction isn't normalised, and several tests
// rely on that.
VolumeTestRay ray_of(const D3& origin, const D3& direction)
{
    VolumeTestRay ray;
    ray.origin = origin;
    ray.direction = direction;
    return ray;
}

// A box of size (2, 2, 2) with constant-1 curves and density 1.
struct BoxFixture : ::testing::Test {
    BoxFixture() : box(F3(2.0f, 2.0f, 2.0f))
    {
        // Two linear keys of equal value make the curve 1 over the whole range 0 to 1, so the
        // falloff drops out of the expected densities.
        one.set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 1.0);
        one.set_key(1.0, FCurveKey::KEY_TYPE_LINEAR, 1.0);
        box.set_density_falloff(&one, &one, &one);
        // With compensation on, the density would vary with the length of the ray's direction.
        // Off, a sample's density is the plain setting.
        box.set_density_scale_compensation(false);
    }

    // Clears the batch before adding the ray, so repeated calls in one test don't see each other's
    // samples. Tests with several rays or another box fill the batch themselves.
    std::vector<VolumeTestHit> march(const VolumeTestRay& ray)
    {
        batch.clear();
        batch.add(ray);
        box.intersect_primitive(batch.eval(), 0, batch.ctx());
        return batch.map_hits();
    }

    // The box is given this curve's address. Members are destroyed in reverse order, so declaring
    // the curve ahead of the box makes it outlive the box.
    FCurve one;
    VolumeBox box;
    VolumeRayBatch batch;
};

TEST_F(BoxFixture, NewBoxStepsOverItsDiagonalAndKeepsStaleStepsAfterResize)
{
    VolumeBox fresh(F3(2.0f, 2.0f, 2.0f));
    // A reference rather than a copy: the checks after the setters further down read the updated
    // values through it.
    const VolumeRaymarchSettings& s = fresh.get_raymarch_settings();
    // 12 is 2² + 2² + 2². The root is taken in float and then widened, as the exact comparisons
    // below need; a root taken in double would differ in its last digits.
    const double diagonal = static_cast<double>(std::sqrt(12.0f));
    EXPECT_NEAR(s.m_reference_length, 3.4641, 1e-4);
    EXPECT_EQ(s.m_reference_length, diagonal);
    EXPECT_EQ(s.m_min_raytrace_step, diagonal);
    for (unsigned i = 0; i < VOLUME_RAY_TYPE_COUNT; ++i) {
        EXPECT_EQ(s.m_step[i], diagonal);
        EXPECT_EQ(s.m_raytrace_quality[i], 1.0);
        EXPECT_EQ(s.m_ray_diff_multiplier[i], 1.0);
    }
    const RUzuzBbox3<double> bbox = fresh.get_bbox();
    // The box is centred on the origin, so a size of 2 reaches from -1 to 1.
    EXPECT_EQ(bbox.min, D3(-1, -1, -1));
    EXPECT_EQ(bbox.max, D3(1, 1, 1));
    EXPECT_EQ(fresh.get_density(), 1.0);
    EXPECT_EQ(fresh.get_density_offset(), 0.0);
    EXPECT_EQ(fresh.get_density_texture(), nullptr);
    EXPECT_EQ(fresh.get_class_info().get_name(), CoreString("VolumeBox"));
    EXPECT_EQ(fresh.get_shading_group_names().get_count(), 1u);
    EXPECT_EQ(fresh.get_shading_group_names()[0], CoreString("default"));

    fresh.set_min_raytrace_step(0.5);
    // Quality divides the smallest step: 0.5 / 2 = 0.25.
    fresh.set_raytrace_quality(2.0);
    EXPECT_DOUBLE_EQ(s.m_step[0], 0.25);
    fresh.set_size(F3(20.0f, 20.0f, 20.0f));  // the steps stay until a step setter runs
    EXPECT_DOUBLE_EQ(s.m_step[0], 0.25);
    EXPECT_EQ(s.m_reference_length, static_cast<double>(std::sqrt(1200.0f)));
    // The division alone would give 0.5 / 0.01 = 50, longer than the diagonal of 34.6, so the step
    // is held at the diagonal.
    fresh.set_raytrace_quality(0.01);  // 0.5 >= 0.01 x 34.6: one step over the diagonal
    EXPECT_EQ(s.m_step[3], s.m_reference_length);
}

TEST_F(BoxFixture, ClipsToTheBoxAndMissesParallelRaysOutsideTheSlab)
{
    box.set_min_raytrace_step(0.1);
    box.set_raytrace_quality(1.0);
    // Distances are in multiples of the direction, not in world units. For the diagonal ray x = -2
    // + t meets the faces at t = 1 and t = 3, although the path inside is 2√2 long. A ray lying on
    // the face plane x = 1 counts as inside, one at x = -1.01 doesn't.
    const struct {
        const char* name;
        D3 origin, direction;
        double tin, tout;  // tin > tout: a miss
    } rows[] = {
        {"along z", D3(0.25, -0.5, -5), D3(0, 0, 1), 4.0, 6.0},
        {"along -x", D3(3, 0.5, 0.5), D3(-1, 0, 0), 2.0, 4.0},
        {"diagonal", D3(-2, -2, 0), D3(1, 1, 0), 1.0, 3.0},
        {"on the face plane", D3(1, 0, -5), D3(0, 0, 1), 4.0, 6.0},
        {"parallel, above the slab", D3(0, 1.5, -5), D3(0, 0, 1), 1.0, 0.0},
        {"parallel, beside the slab", D3(-1.01, 0, -5), D3(0, 0, 1), 1.0, 0.0},
        {"pointing away", D3(0, 0, 5), D3(0, 0, 1), 1.0, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<VolumeTestHit> hits = march(ray_of(row.origin, row.direction));
        // A miss is written as tin above tout, an empty interval, and must push no samples.
        if (row.tin > row.tout) {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        ASSERT_FALSE(hits.empty());
        EXPECT_DOUBLE_EQ(hits.front().t, row.tin);
        // The entry point's normalised position.
        const D3 entry = row.origin + row.direction * row.tin;
        // Positions from -1 to 1 map to 0 to 1. The ray along z enters at (0.25, -0.5, -1), which
        // gives u = 0.625, v = 0.25 and w = 0.
        EXPECT_NEAR(hits.front().u, (entry.x + 1) / 2, 1e-6);
        EXPECT_NEAR(hits.front().v, (entry.y + 1) / 2, 1e-6);
        EXPECT_NEAR(hits.front().w, (entry.z + 1) / 2, 1e-6);
        double covered = 0.0;
        for (size_t k = 0; k < hits.size(); ++k) {
            covered += hits[k].medium.thickness;
            if (k + 1 < hits.size()) {
                // Samples adjoin: each starts where the one before it ends, so nothing between
                // entry and exit is counted twice or left out.
                EXPECT_NEAR(hits[k].t + hits[k].medium.thickness, hits[k + 1].t, 1e-6);
            }
            EXPECT_EQ(hits[k].medium.opacity, 1.0f);
            EXPECT_EQ(hits[k].medium.density, 1.0f);
            EXPECT_EQ(hits[k].primitive, 0u);
        }
        // The last sample's length ends at the exit.
        EXPECT_NEAR(hits.back().t + hits.back().medium.thickness, row.tout, 1e-6);
        // Thickness is measured along t like the distances, so the diagonal ray's samples add up
        // to 2.
        EXPECT_NEAR(covered, row.tout - row.tin, 1e-5);
    }
}

TEST_F(BoxFixture, DensityIsShapedThenOffset)
{
    FCurve ramp;  // 0 at the minimum corner, 1 at the maximum
    ramp.set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 0.0);
    ramp.set_key(1.0, FCurveKey::KEY_TYPE_LINEAR, 1.0);
    // Density times the falloffs comes first and the offset is added last: 0.5 + 0.25 = 0.75 for
    // the constant curves, 0.5 x 2 + 0.25 = 1.25 with a direction of length 2, and 2 x 0.25 +
    // 0.125 = 0.625 with the ramp. A total of exactly 0 pushes nothing.
    const struct {
        const char* name;
        double density, offset;
        bool compensation;
        double length;  // of the direction
        const FCurve* x;
        bool unset;     // no curves at all
        double expected;  // at u = 0.25 along x; 0: nothing pushed
    } rows[] = {
        {"constant curves", 0.5, 0.25, false, 1.0, &one, false, 0.75},
        {"unset curves count as 1", 0.5, 0.25, false, 1.0, nullptr, true, 0.75},
        {"a negative total", 0.5, -0.5, false, 1.0, &one, false, 0.0},
        {"compensation doubles before the offset", 0.5, 0.25, true, 2.0, &one, false, 1.25},
        {"compensation off ignores the length", 0.5, 0.25, false, 2.0, &one, false, 0.75},
        {"falloff scales, the offset does not", 2.0, 0.125, false, 1.0, &ramp, false, 0.625},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VolumeBox b(F3(2.0f, 2.0f, 2.0f));
        // For the unset row the setter isn't called at all, so the new box marches without any
        // curves.
        if (!row.unset) b.set_density_falloff(row.x, &one, &one);
        b.set_density(row.density, nullptr);
        b.set_density_offset(row.offset);
        b.set_density_scale_compensation(row.compensation);
        b.set_raytrace_quality(1.0);
        batch.clear();
        // A short ray across x = -0.5 (u = 0.25), parallel to the y = 0 slab.
        const double l = row.length;
        // The ray runs along z with x fixed at -0.5, so the x curve is read at u = (-0.5 + 1) / 2
        // = 0.25 for all samples. That is why one expected value serves every hit.
        VolumeTestRay ray = ray_of(D3(-0.5, 0, -5), D3(0, 0, l));
        batch.add(ray);
        b.intersect_primitive(batch.eval(), 0, batch.ctx());
        const std::vector<VolumeTestHit> hits = batch.map_hits();
        if (row.expected == 0.0) {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        ASSERT_FALSE(hits.empty());
        for (const VolumeTestHit& hit : hits) EXPECT_FLOAT_EQ(hit.medium.density, static_cast<float>(row.expected));
    }
}

TEST_F(BoxFixture, SkippedSamplesRaiseTheSubPrimitiveIdOfTheNextPush)
{
    // A step key holds its value until the next key, so the density is 0 from w = 0.4 to 0.6. On a
    // box of size 2 that is 0.4 units, about four steps of 0.1.
    FCurve gap;  // zero on the middle third along z
    gap.set_key(0.0, FCurveKey::KEY_TYPE_STEP, 1.0);
    gap.set_key(0.4, FCurveKey::KEY_TYPE_STEP, 0.0);
    gap.set_key(0.6, FCurveKey::KEY_TYPE_STEP, 1.0);
    gap.set_key(1.0, FCurveKey::KEY_TYPE_STEP, 1.0);
    box.set_density_falloff(&one, &one, &gap);
    box.set_min_raytrace_step(0.1);
    box.set_raytrace_quality(1.0);
    const std::vector<VolumeTestHit> hits = march(ray_of(D3(0, 0, -5), D3(0, 0, 1)));
    ASSERT_GT(hits.size(), 4u);
    unsigned jumps = 0;
    for (size_t k = 1; k < hits.size(); ++k) {
        const double gap_length = hits[k].t - hits[k - 1].t;
        // Neighbouring samples are 0.1 apart and one missing sample makes it 0.2, so 0.15
        // separates the two cases despite rounding.
        if (gap_length > 0.15) {
            // The samples between were skipped, one id each.
            const unsigned skipped = static_cast<unsigned>(std::lround(gap_length / 0.1)) - 1;
            EXPECT_EQ(hits[k].sub_primitive, hits[k - 1].sub_primitive + skipped);
            ++jumps;
        } else {
            // Samples pushed without a gap share their id; it is the skipped ones that raise it.
            EXPECT_EQ(hits[k].sub_primitive, hits[k - 1].sub_primitive);
        }
    }
    // The curve has a single gap, so exactly one jump proves that the loop above did exercise the
    // skipped case.
    EXPECT_EQ(jumps, 1u);
    EXPECT_EQ(hits.front().sub_primitive, 0u);
}

TEST_F(BoxFixture, PushesNothingWithoutDensityShaderOrAUsableSize)
{
    const VolumeTestRay ray = ray_of(D3(0, 0, -5), D3(0, 0, 1));
    box.set_density(0.0, nullptr);
    EXPECT_TRUE(march(ray).empty());
    box.set_density(-1.0, nullptr);
    EXPECT_TRUE(march(ray).empty());
    box.set_density(1.0, nullptr);
    // Restoring the density brings the samples back, which shows that the empty results above came
    // from the density and not from a ray that misses.
    ASSERT_FALSE(march(ray).empty());

    // No shading context installed for the evaluation's thread.
    batch.clear();
    batch.add(ray);
    // A default evaluation carries no shading context. The batch's other context is still passed,
    // so the missing shader is the one difference from the march that succeeded.
    const CtxEval bare;
    box.intersect_primitive(bare, 0, batch.ctx());
    EXPECT_TRUE(batch.map_hits().empty());

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero, infinity and NaN are refused on different axes. 1e-45f is above 0 yet so small that
    // its reciprocal overflows a float, so a mere test for a positive size wouldn't catch it.
    for (const F3& size : {F3(0, 2, 2), F3(2, 2, 0), F3(inf, 2, 2), F3(2, nan, 2), F3(1e-45f, 2, 2)}) {
        VolumeBox bad(size);
        bad.set_density_falloff(&one, &one, &one);
        bad.set_min_raytrace_step(0.1);
        bad.set_raytrace_quality(1.0);
        batch.clear();
        batch.add(ray);
        bad.intersect_primitive(batch.eval(), 0, batch.ctx());
        EXPECT_TRUE(batch.map_hits().empty()) << size.x << " " << size.y << " " << size.z;
    }
}

TEST_F(BoxFixture, ARunawayRayStopsAfter9999StepsWithOneReport)
{
    // 0.0001 x the diagonal, halved: 11547 steps across the box.
    box.set_min_raytrace_step(0.0);
    box.set_raytrace_quality(2.0);
    batch.clear();
    VolumeTestRay slow = ray_of(D3(0, 0, -5), D3(0, 0, 0.25));
    slow.id = 3;
    batch.add(slow);
    batch.add(slow);
    VolumeTestRay short_ray = ray_of(D3(0.5, 0, -5), D3(0, 0, 1));
    // The ray enters at t = 4, so it covers 0.5 of the 2 units: about 2887 steps, below the cap
    // and inside the bounds checked below.
    short_ray.tfar = 4.5;  // a quarter of the box
    batch.add(short_ray);
    box.intersect_primitive(batch.eval(), 0, batch.ctx());
    // The cap counts per ray: both slow rays reach 9999 on their own, and the third still marches
    // after them. The samples pushed before the stop are kept.
    EXPECT_EQ(batch.pushed(0).size(), 9999u);
    EXPECT_EQ(batch.pushed(1).size(), 9999u);
    EXPECT_GT(batch.pushed(2).size(), 2000u);
    EXPECT_LT(batch.pushed(2).size(), 3000u);
    const std::string text = batch.shader().m_diagnostic_text.get_data();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("Potential infinite loop detected during volume raytracing:", 0), 0u);
    // The report shows the ray with its direction as given, at length 0.25 and not normalised.
    EXPECT_NE(text.find("local_ray=[(0,0,-5)-(0,0,0.25)>"), std::string::npos);
    EXPECT_EQ(text.find("Object stack"), std::string::npos);
}

// A texture of one colour.
class ColorTexture : public ModuleTexture {
public:
    explicit ColorTexture(const RUzuzVec4<float>& color) : m_color(color) {}
    // Ignores the evaluation context and gives the same colour everywhere, so the density expected
    // from a test can be worked out by hand. Returning true marks the colour as valid.
    bool evaluate(const CtxEval&, CtxShader& shader, TextureOutput& output) const override
    {
        // Evaluated one level down, at the sample.
        seen_intersection = shader.m_fragment->get_intersection() != nullptr;
        output.m_color = m_color;
        return true;
    }
    // Mutable because evaluate is const. It keeps the finding of the latest call only.
    mutable bool seen_intersection = false;

private:
    RUzuzVec4<float> m_color;
};

TEST_F(BoxFixture, TextureScalesOrDropsEverySample)
{
    box.set_min_raytrace_step(0.25);
    box.set_raytrace_quality(1.0);
    const VolumeTestRay ray = ray_of(D3(0, 0, -5), D3(0, 0, 1));
    // The count without a texture is the reference: an equal count below shows that scaling drops
    // no samples.
    const size_t plain = march(ray).size();
    ASSERT_GT(plain, 4u);

    ColorTexture half(RUzuzVec4<float>(0.25f, 0.5f, 0.75f, 1.0f));
    box.set_density(2.0, &half);
    const unsigned depth = batch.shader().get_recursion_depth();
    std::vector<VolumeTestHit> hits = march(ray);
    ASSERT_EQ(hits.size(), plain);
    // The factor is the mean of red, green and blue, with alpha left out. The constant 0.333333f
    // has to be repeated as it stands, since 1/3 would break the exact comparison: 1.5 x 0.333333
    // is 0.4999995, not 0.5.
    const float m = (0.25f + 0.5f + 0.75f) * 0.333333f;
    for (const VolumeTestHit& hit : hits) EXPECT_EQ(hit.medium.density, 2.0f * m);
    EXPECT_TRUE(half.seen_intersection);
    // Evaluating the texture goes one level deeper and sets an intersection on the fragment. Both
    // must be back to their former state once the call returns, or later shading would see a stale
    // sample.
    EXPECT_EQ(batch.shader().get_recursion_depth(), depth);
    EXPECT_EQ(batch.shader().m_fragment->get_intersection(), nullptr);
    // Popped after the call.
    EXPECT_FALSE(batch.data().get_ctx().has_intersection_filter(&VolumeDensityTextureFilter::filter));

    // The channels sum to 0.5 + 0 - 0.5 = 0. A factor of 0 drops the sample altogether instead of
    // pushing one without density.
    ColorTexture black(RUzuzVec4<float>(0.5f, 0.0f, -0.5f, 1.0f));
    box.set_density(2.0, &black);
    EXPECT_TRUE(march(ray).empty());

    // The filter alone: density and differential both scaled.
    GeometryIntersection hit;
    GeometryMediumDescriptor medium;
    medium.density = 4.0f;
    medium.density_diff = F3(1.0f, -2.0f, 8.0f);
    hit.set_medium_desc(medium);
    VolumeDensityTextureFilter record;
    ColorTexture grey(RUzuzVec4<float>(0.5f, 0.5f, 0.5f, 0.0f));
    record.texture = &grey;
    batch.clear();
    batch.add(ray);
    // The filter changes the hit in place and returns true to keep it. Alpha is 0 here and must
    // not matter.
    ASSERT_TRUE(VolumeDensityTextureFilter::filter(batch.eval(), batch.ctx(), 0, hit, record));
    const float g = 1.5f * 0.333333f;
    EXPECT_EQ(hit.get_medium_density(), 4.0f * g);
    // All three components get the same factor and keep their signs, so the differential stays in
    // step with the scaled density.
    EXPECT_EQ(hit.get_medium_density_diff(), F3(g, -2.0f * g, 8.0f * g));
    // No shading context: nothing to evaluate the texture with.
    EXPECT_FALSE(VolumeDensityTextureFilter::filter(CtxEval(), batch.ctx(), 0, hit, record));
}

TEST_F(BoxFixture, FragmentSampleNormalFollowsTheLargestAxis)
{
    VolumeBox b(F3(2.0f, 4.0f, 8.0f));
    // The tangents are the full edges of the other two axes in cyclic order: y and z for an x
    // face, z and x for a y face, x and y for a z face. That order makes their cross product point
    // along the positive axis, even on the minimum faces. At the centre no axis is larger, and z
    // is taken.
    const struct {
        D3 uvw;
        D3 dpdu, dpdv;
    } rows[] = {
        {D3(1.0, 0.5, 0.5), D3(0, 4, 0), D3(0, 0, 8)},  // +x face
        {D3(0.0, 0.5, 0.5), D3(0, 4, 0), D3(0, 0, 8)},  // -x face: the normal still along +x
        {D3(0.5, 1.0, 0.5), D3(0, 0, 8), D3(2, 0, 0)},  // +y face
        {D3(0.5, 0.5, 0.0), D3(2, 0, 0), D3(0, 4, 0)},  // -z face
        {D3(0.5, 0.5, 0.5), D3(2, 0, 0), D3(0, 4, 0)},  // the centre: z
    };
    for (const auto& row : rows) {
        GeometryFragment fragment;
        GeometrySampleDescriptor where;
        where.primitive_id = 0;
        where.u = row.uvw.x;
        where.v = row.uvw.y;
        where.w = row.uvw.z;
        fragment.set_sample_desc(where);
        GeometrySample sample;
        b.compute_fragment_sample(batch.eval(), fragment, sample);
        // Normalised coordinates are scaled by the size and shifted by half of it: u = 1 gives x =
        // 2 - 1 = 1, and v = 0.5 gives y = 0.
        const D3 p(2 * row.uvw.x - 1, 4 * row.uvw.y - 2, 8 * row.uvw.z - 4);
        EXPECT_EQ(sample.get_geometric_position(), p);
        EXPECT_EQ(sample.get_geometric_dpdu(), row.dpdu);
        EXPECT_EQ(sample.get_geometric_dpdv(), row.dpdv);
        const D3 n = sample.get_geometric_normal();
        const D3 cross(row.dpdu.y * row.dpdv.z - row.dpdu.z * row.dpdv.y,
                       row.dpdu.z * row.dpdv.x - row.dpdu.x * row.dpdv.z,
                       row.dpdu.x * row.dpdv.y - row.dpdu.y * row.dpdv.x);
        // The normal isn't scaled to length 1. On the x face (0, 4, 0) x (0, 0, 8) is (32, 0, 0),
        // whose length is the area of the face.
        EXPECT_EQ(n, cross);
    }
}

TEST_F(BoxFixture, AreaIsTheVolumeUnderTheMatrixScales)
{
    VolumeBox b(F3(1.0f, 2.0f, 3.0f));
    RUzuzMatrix4x4<double> m;
    m.set_identity();
    EXPECT_DOUBLE_EQ(b.estimate_primitive_area(batch.eval(), 0, m), 6.0);
    // Three scales of -2 multiply the volume by 8 and the sign is dropped: 6 x 8 = 48. The
    // translation set next must have no influence.
    for (unsigned r = 0; r < 3; ++r) m.m[r][r] = -2.0;
    m.m[0][3] = 5.0;
    EXPECT_NEAR(b.estimate_primitive_area(batch.eval(), 0, m), 48.0, 1e-12);

    // The raw pointer from get_copy belongs to the caller, so it goes straight into a unique_ptr.
    std::unique_ptr<GeometryObject> copy(b.get_copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(static_cast<VolumeBox&>(*copy).get_size(), b.get_size());
    // The reported size is that of the object alone, without any curves or texture it points to.
    EXPECT_EQ(b.get_meomory_size(), sizeof(VolumeBox));
}

}  // namespace
