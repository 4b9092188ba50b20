/*
 * The tests build a table of ray segments by hand, put a PbrVolume on top of it and compare what
 * it returns with results worked out separately. The path is segments(), then Volume::lobe(), then
 * Volume::scatter(), which turns one uniform number into a PbrScatter record. That record has to
 * exist before the phase function can be sampled or evaluated, so WithRecord carries it into the
 * shared lobe checks. Lobes and records point into storage owned by the test, so the segment
 * vector and the fixture must outlive them. A short test at the end covers PbrEmitter, which
 * rejects both calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <cstring>
#include <string>
#include <vector>

#include "lobe_checks.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/ctx_transmittance.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_lobes/pbr_emitter.h"
#include "qd_lobes/pbr_volume.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/of_attr_dyn_evaluator.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> Col;
typedef PbrVolume::Sample Segment;

// A lobe seen with one scatter record, for the checks that pass none.
class WithRecord : public PbrBxdf {
public:
    // Both arguments are kept by reference or pointer, so the lobe and the record must live as
    // long as this wrapper. A temporary lobe is fine when the wrapper is used within the same full
    // expression.
    WithRecord(const PbrBxdf& lobe, const PbrScatter* record) : m_lobe(lobe), m_record(record) {}
    // The record passed by the caller is ignored and m_record goes on in its place. A helper that
    // passes null therefore still reaches the wrapped lobe with a scatter record.
    bool raw_sample(const Vec& wo, const CoreBasicArray<float>& samples, const PbrScatter*,
                    PbrSample& sample) const override
    {
        return m_lobe.raw_sample(wo, samples, m_record, sample);
    }
    bool raw_evaluate(const Vec& wo, const PbrSample& sample, const PbrScatter*, PbrEval& eval) const override
    {
        return m_lobe.raw_evaluate(wo, sample, m_record, eval);
    }

private:
    const PbrBxdf& m_lobe;
    const PbrScatter* m_record;
};

// Segments (start, a, b, sigma) closed by an end: the cumulative weights are
// those of the exact exponentials.
std::vector<Segment> segments(const std::vector<std::vector<float>>& parts, const float& end,
                              const PbrVolume::Medium* medium)
{
    std::vector<Segment> out;
    double w = 0.0;
    for (size_t i = 0; i < parts.size(); ++i) {
        Segment s;
        s.m_medium = medium;
        // A row is not in the struct's field order: extinction comes last in the row, but sits
        // before transmittance in the struct.
        s.m_start = parts[i][0];
        s.m_scattering = parts[i][1];
        s.m_transmittance = parts[i][2];
        s.m_extinction = parts[i][3];
        // The weight is stored before this segment's own share is added, so it is the total up to
        // the segment's start. The first entry holds 0.
        s.m_weight = static_cast<float>(w);
        // A segment ends where the next one starts, and the last one ends at the closing position,
        // so rows must be sorted by start.
        const double next = i + 1 < parts.size() ? parts[i + 1][0] : end;
        const double len = next - s.m_start, ab = static_cast<double>(s.m_scattering) * s.m_transmittance;
        // This is the integral of ab * exp(-sigma * x) over the segment. With a = b = 1, sigma = 2
        // and length 1 it gives (1 - exp(-2)) / 2, about 0.432. For an extinction at or below
        // epsilon the limit ab * length is used, which avoids a division by nearly zero.
        w += s.m_extinction > RUzuz<float>::s_epsilon ? ab * (1.0 - std::exp(-s.m_extinction * len)) / s.m_extinction : ab * len;
        out.push_back(s);
    }
    // The closing entry bounds the last segment and holds the total weight, by which callers
    // normalise. One row therefore gives two entries.
    Segment last;
    last.m_medium = medium;
    last.m_start = end;
    last.m_weight = static_cast<float>(w);
    out.push_back(last);
    return out;
}

// The exact density of a normalised distance.
double density(const std::vector<Segment>& s, const double& t)
{
    // Intervals are half open and the closing entry starts none, so a position at or past the end
    // gives 0. The result is not normalised: callers divide it by s.back().m_weight.
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (t >= s[i].m_start && t < s[i + 1].m_start) {
            const double ab = static_cast<double>(s[i].m_scattering) * s[i].m_transmittance;
            return s[i].m_extinction > RUzuz<float>::s_epsilon ? ab * std::exp(-s[i].m_extinction * (t - s[i].m_start)) : ab;
        }
    return 0.0;
}

// Fixture with a shader, a ray and one medium. The shader's fragment points at the ray member and
// the segments point at the medium member, so the fixture has to stay in place while a lobe is in
// use.
struct Volume {
    Volume()
    {
        ray.set_origin(Vec(1.0, 2.0, 3.0));
        // The direction has unit length (0.36 + 0.64 = 1), so a ray parameter is also a distance.
        ray.set_direction(Vec(0.0, 0.6, -0.8));
        shader.m_fragment->set_ray(&ray);
        // The three channels differ, so a mixed-up channel shows in the colour checks.
        medium.m_scattering[0] = 0.5f;
        medium.m_scattering[1] = 0.25f;
        medium.m_scattering[2] = 2.0f;
        // Just the first object slot is set here. The evaluator test fills the second one later to
        // see which of them is used.
        medium.m_objects[0] = &first;
        medium.m_uvw[0] = 0.1;
        medium.m_uvw[1] = 0.2;
        medium.m_uvw[2] = 0.3;
        medium.m_primitive_id = 7;
    }
    PbrVolume lobe(const std::vector<Segment>& s, bool spherical = true, float phase = 0.3f,
                   const OfAttrDynEvaluator* evaluator = nullptr, const CtxTransmittance* transmittance = nullptr)
    {
        PbrVolume v;
        // The array takes a non-const pointer, hence the cast, and it refers to the vector's own
        // storage. The ray range starts at 2 and is 3 long, so a normalised position t lies at
        // distance 2 + 3t.
        v.configure(transmittance, nullptr, CoreBasicArray<Segment>(const_cast<Segment*>(s.data()), s.size()), 2.0,
                    3.0, Col(1, 1, 1), Vec(0, 0, 1), phase, 1.5f, spherical, evaluator);
        return v;
    }
    bool scatter(const PbrVolume& v, const float& u, PbrScatter& record)
    {
        // The array needs a writable address, so the number is copied. One number is enough, as
        // the lobe reports a scatter sample dimension of 1.
        float x = u;
        return v.scatter(ctx, shader, CoreBasicArray<float>(&x, 1), record);
    }

    CtxEval ctx;
    CtxShader shader{0, 0};
    RUzuzRay ray;
    PbrVolume::Medium medium;
    ModuleSceneObject first, second;
};

}  // namespace

// The volume material fills the entries in this order and reads the
// emission and opacity sums back after integration.
TEST(VolumeConfigure, SampleFieldsInTheMaterialsOrder)
{
    typedef PbrVolume::Sample S;
    // offsetof is guaranteed for standard-layout types, so this must hold before the offsets below
    // mean anything.
    static_assert(std::is_standard_layout_v<S>);
    EXPECT_EQ(offsetof(S, m_medium), 0u);
    // With 8-byte pointers the start is at 8 and the opacity sum at 40. The emission takes the 12
    // bytes before that sum, as three floats.
    EXPECT_EQ(offsetof(S, m_start), sizeof(void*));
    EXPECT_EQ(offsetof(S, m_scattering), sizeof(void*) + 4);
    EXPECT_EQ(offsetof(S, m_extinction), sizeof(void*) + 8);
    EXPECT_EQ(offsetof(S, m_transmittance), sizeof(void*) + 12);
    EXPECT_EQ(offsetof(S, m_weight), sizeof(void*) + 16);
    EXPECT_EQ(offsetof(S, m_emission), sizeof(void*) + 20);
    EXPECT_EQ(offsetof(S, m_opacity_sum), sizeof(void*) + 32);
    const S entry;
    EXPECT_EQ(entry.m_emission[2], 0.0f);
    EXPECT_EQ(entry.m_opacity_sum, 0.0f);
}

TEST(VolumeConfigure, KindRangeMultiplierAndMoves)
{
    Volume w;
    const std::vector<Segment> s = segments({{0.0f, 1.0f, 1.0f, 2.0f}}, 1.0f, &w.medium);
    PbrVolume v = w.lobe(s);
    EXPECT_EQ(v.get_kind(), 169u);
    EXPECT_EQ(v.get_domain(), PBR_INTEGRATION_DOMAIN_BOTH);
    EXPECT_EQ(v.get_scatter_sample_dimension(), 1u);
    EXPECT_EQ(v.get_sampling_multiplier(), 1.5f);
    double near = 0.0, far = 0.0;
    v.get_ray_range(near, far);
    EXPECT_EQ(near, 2.0);
    // The configured 3.0 is a length and not the far end: 2 + 3 = 5.
    EXPECT_EQ(far, 5.0);
    const PbrVolume copy(v);
    // A copy refers to the same entries instead of duplicating them.
    EXPECT_EQ(copy.get_samples().get_data(), s.data());
    PbrVolume moved(std::move(v));
    EXPECT_EQ(moved.get_samples().get_count(), 2u);
    // Moving hands the array over and leaves the source with no entries and a null pointer. The
    // move assignment below follows the same rule.
    EXPECT_EQ(v.get_samples().get_count(), 0u);
    EXPECT_EQ(v.get_samples().get_data(), nullptr);
    PbrVolume assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.get_samples().get_data(), s.data());
    EXPECT_EQ(moved.get_samples().get_data(), nullptr);
    // The Schlick form without its 1/(4 pi): (1 - 0.5^2) / (1 - 0.5 * 1)^2 = 0.75 / 0.25 = 3.
    EXPECT_EQ(PbrVolume::compute_phase_schlick(0.5, 1.0), 3.0);
    // For phase 0 the cosine is uniform: 1 - 2 * 0.25 = 0.5.
    EXPECT_EQ(PbrVolume::sample_phase_schlick(0.0, 0.25), 0.5);
}

TEST(VolumeDistance, FastExpFollowsExp)
{
    // The tolerance is relative because the results run from 1 down to about 1.8e-35. That is
    // still above the smallest normal float, so the whole range can be held to the same precision.
    for (float x = -80.0f; x <= 0.0f; x += 0.37f) EXPECT_NEAR(PbrVolume::fast_exp(x), std::exp(x), 1e-4 * std::exp(x)) << x;
    EXPECT_NEAR(PbrVolume::fast_exp(0.0f), 1.0f, 1e-4);
    // Far below float's range it stays at the smallest normal scale, never
    // wraps; far above it stays finite.
    EXPECT_GE(PbrVolume::fast_exp(-1e6f), 0.0f);
    EXPECT_LT(PbrVolume::fast_exp(-1e6f), 1e-37f);
    EXPECT_TRUE(std::isfinite(PbrVolume::fast_exp(1e6f)));
    // A NaN must also come out as a finite number, so it cannot spread into weights and pdfs
    // through this function.
    EXPECT_TRUE(std::isfinite(PbrVolume::fast_exp(std::nanf(""))));
}

// Sampled distances against the piecewise exponential density, over one to
// four segments (one of them of no extinction, sampled uniformly); the
// record's pdf is the density the sampler used and scatter_pdf gives it back.
TEST(VolumeDistance, SampledDistancesFollowTheSegments)
{
    Volume w;
    const float eps = RUzuz<float>::s_epsilon;
    // In the third case the middle extinction is half of epsilon, which tests the uniform branch
    // for a small value and not just for zero. In the second case the weights are 0.5 * 0.4 = 0.2
    // and 2 * (1 - exp(-3.6)) / 6, about 0.324, so roughly 38% of the samples should land in the
    // first segment.
    const std::vector<std::vector<std::vector<float>>> cases = {
        {{0.0f, 1.0f, 2.0f, 3.0f}},
        {{0.0f, 0.5f, 1.0f, 0.0f}, {0.4f, 2.0f, 1.0f, 6.0f}},
        {{0.0f, 1.0f, 1.0f, 1.5f}, {0.2f, 1.0f, 0.2f, 0.5f * eps}, {0.5f, 3.0f, 1.0f, 9.0f}},
        {{0.0f, 0.2f, 1.0f, 40.0f}, {0.1f, 1.0f, 1.0f, 0.0f}, {0.3f, 0.5f, 2.0f, 2.0f}, {0.7f, 1.0f, 3.0f, 20.0f}},
    };
    uint64_t seed = 40;
    for (const auto& parts : cases) {
        const std::vector<Segment> s = segments(parts, 1.0f, &w.medium);
        const PbrVolume v = w.lobe(s);
        const int bins = 100, n = 100000;
        std::vector<double> counts(bins, 0.0), expected(bins, 0.0);
        lobe_test::Random rng(seed++);
        // Mismatches are counted and checked once per case, so a broken pdf gives one message
        // instead of up to 100000.
        int mismatches = 0;
        for (int i = 0; i < n; ++i) {
            PbrScatter r;
            ASSERT_TRUE(w.scatter(v, rng.uniform(), r));
            const double t = (r.m_distance - 2.0) / 3.0;
            ASSERT_GE(t, 0.0);
            ASSERT_LE(t, 1.0);
            // A sample exactly at the end, t = 1, would index bin 100, so it is put into the last
            // one.
            counts[std::min(bins - 1, static_cast<int>(t * bins))] += 1.0;
            // The pdf is per unit of normalised distance, so the exact value is divided by the
            // total weight but not by the ray length of 3.
            const double exact = density(s, t) / s.back().m_weight;
            // The density comparison has a relative tolerance, but scatter_pdf must return the
            // stored pdf bit for bit.
            if (std::fabs(r.m_pdf - exact) > 2e-4 * exact || r.m_pdf != v.scatter_pdf(r)) ++mismatches;
            // The record: the ray's point at the distance, facing back along it.
            const Vec p = w.ray.compute_position(r.m_distance);
            EXPECT_EQ(r.m_position.x, p.x);
            EXPECT_EQ(r.m_geometric_position.z, p.z);
            EXPECT_EQ(r.m_normal.y, -0.6);
        }
        EXPECT_EQ(mismatches, 0) << parts.size() << " segments";
        for (int b = 0; b < bins; ++b) {
            const double t0 = static_cast<double>(b) / bins, t1 = static_cast<double>(b + 1) / bins;
            double m = 0.0;
            // Midpoint rule with 64 points per bin. The segment starts are multiples of the bin
            // width 0.01, so the jumps in the density fall on bin edges and do not spoil the sum.
            for (int k = 0; k < 64; ++k) m += density(s, t0 + (k + 0.5) * (t1 - t0) / 64) * (t1 - t0) / 64;
            expected[b] = m / s.back().m_weight;
        }
        const lobe_test::ChiSquare c = lobe_test::chi_square(counts, expected, n);
        EXPECT_GE(c.p, 1e-3) << parts.size() << " segments: chi2 " << c.statistic << " dof " << c.dof;
    }
}

TEST(VolumeDistance, OneSegmentAndUniformClipping)
{
    Volume w;
    // One segment (an end only): nothing to scatter in.
    const std::vector<Segment> one = segments({}, 1.0f, &w.medium);
    const PbrVolume v1 = w.lobe(one);
    PbrScatter r;
    EXPECT_FALSE(w.scatter(v1, 0.5f, r));
    EXPECT_FALSE(v1.set_volume_scatter(w.ctx, w.shader, 3.0, 0.5f, r));
    r.m_distance = 3.0;
    EXPECT_EQ(v1.scatter_pdf(r), 0.0f);
    // An empty array, without even the closing entry, must be refused as well.
    EXPECT_FALSE(w.scatter(w.lobe({}), 0.5f, r));

    // No extinction: uniform in distance, clipped at the next start even
    // when the cumulative weights ask for more.
    std::vector<Segment> s = segments({{0.0f, 1.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 1.0f, 0.0f}}, 1.0f, &w.medium);
    s[1].m_weight = 0.8f;  // the first segment's weight says 0.8 over a length of 0.5
    const PbrVolume v = w.lobe(s);
    // The total weight is 1, so 0.75 asks for a weight of 0.75, which is still below the second
    // entry's 0.8. The first segment would need a length of 0.75 for it but ends at 0.5, so the
    // distance stops there.
    ASSERT_TRUE(w.scatter(v, 0.75f, r));
    EXPECT_DOUBLE_EQ((r.m_distance - 2.0) / 3.0, 0.5);
    ASSERT_TRUE(w.scatter(v, 0.3f, r));
    EXPECT_NEAR((r.m_distance - 2.0) / 3.0, 0.3 * s.back().m_weight, 1e-6);

    // set_volume_scatter takes the segment of the distance; none without a medium.
    ASSERT_TRUE(v.set_volume_scatter(w.ctx, w.shader, 2.0 + 3.0 * 0.7, 0.25f, r));
    EXPECT_EQ(static_cast<const PbrVolume::ScatterData*>(r.m_scatter_data)->m_segment, 1u);
    EXPECT_EQ(r.m_pdf, 0.25f);
    s[1].m_medium = nullptr;
    EXPECT_FALSE(w.lobe(s).set_volume_scatter(w.ctx, w.shader, 2.0 + 3.0 * 0.7, 0.25f, r));
    // A fragment without a ray has nowhere to scatter.
    w.shader.m_fragment->set_ray(nullptr);
    // 0.3 falls into the first segment, whose medium is still set, so the refusal comes from the
    // missing ray and not from the medium cleared above.
    EXPECT_FALSE(w.scatter(v, 0.3f, r));
}

namespace {

// The test sets value before scattering, and phase_of fills in the rest while the lobe evaluates
// its phase.
struct Seen {
    float value = 0.0f;
    const GeometryIntersection* hit = nullptr;
    unsigned int depth = 0;
    ModuleSceneObject* object = nullptr;
    double u = 0.0, t = 0.0;
    unsigned int primitive = 0;
};

// The hit belongs to the lobe for the length of this call. The numbers are therefore copied out,
// and the pointer is kept just to be compared later.
void phase_of(void* user, const CtxEval&, CtxShader& shader, float out[3])
{
    Seen& seen = *static_cast<Seen*>(user);
    const GeometryIntersection* hit = shader.m_fragment->get_intersection();
    seen.hit = hit;
    seen.depth = shader.get_recursion_depth();
    seen.object = hit->get_scene_object_count() ? hit->get_first_scene_object() : nullptr;
    seen.u = hit->get_u();
    seen.t = hit->m_t;
    seen.primitive = hit->get_primitive_id();
    // All three channels get the same value, so the result does not depend on which of them the
    // lobe reads.
    out[0] = out[1] = out[2] = seen.value;
}

}  // namespace

// The scatter data: transmittance and scattering colour at the distance, the
// phase from the lobe or its evaluator (+-1 kept to +-0.99), evaluated on a
// temporary hit of the segment's medium with the context pushed.
TEST(VolumeScatter, DataPhaseEvaluatorAndTransmittance)
{
    Volume w;
    CtxTransmittance transmittance;
    transmittance.add_extinction(2.0, 10.0, Col(0.5f, 1.0f, 2.0f));
    transmittance.compile(20.0, 0.0f);
    const std::vector<Segment> s = segments({{0.0f, 1.0f, 1.0f, 2.0f}}, 1.0f, &w.medium);
    const PbrVolume v = w.lobe(s, true, 0.4f, nullptr, &transmittance);
    PbrScatter r;
    ASSERT_TRUE(w.scatter(v, 0.5f, r));
    const auto* data = static_cast<const PbrVolume::ScatterData*>(r.m_scatter_data);
    ASSERT_NE(data, nullptr);
    Col T;
    transmittance.evaluate(r.m_distance, T);
    EXPECT_EQ(data->m_transmittance.y, T.y);
    // The colour is transmittance times scattering times the ray length 3. The length appears here
    // because the pdf is per normalised distance. For z that is 2 * 3 = 6 times T.z.
    EXPECT_FLOAT_EQ(data->m_color.z, T.z * (2.0f * 3.0f));
    EXPECT_FLOAT_EQ(data->m_color.x, T.x * (0.5f * 3.0f));
    EXPECT_EQ(data->m_phase, 0.4f);
    // With a transmittance of 1 in this channel, a lobe that ignored it would pass the colour
    // check too.
    EXPECT_LT(T.x, 1.0f);

    Seen seen;
    OfAttrDynEvaluator evaluator(&phase_of, &seen);
    // Depth and current hit are noted first, so that the loop can tell whether the lobe restores
    // both after its evaluator has run.
    const unsigned int depth = w.shader.get_recursion_depth();
    const GeometryIntersection* before = w.shader.m_fragment->get_intersection();
    for (float value : {1.0f, -1.0f, 0.25f, 5.0f}) {
        seen.value = value;
        const PbrVolume e = w.lobe(s, true, 0.4f, &evaluator);
        ASSERT_TRUE(w.scatter(e, 0.5f, r));
        const float expected = value > 0.99f ? 0.99f : (value < -0.99f ? -0.99f : value);
        EXPECT_FLOAT_EQ(static_cast<const PbrVolume::ScatterData*>(r.m_scatter_data)->m_phase, expected) << value;
        EXPECT_EQ(seen.depth, depth);
        EXPECT_EQ(seen.object, &w.first);
        EXPECT_EQ(seen.u, 0.1);
        // The temporary hit carries the real ray distance, between 2 and 5, and not the normalised
        // position.
        EXPECT_EQ(seen.t, r.m_distance);
        EXPECT_EQ(seen.primitive, 7u);
        EXPECT_NE(seen.hit, nullptr);
        EXPECT_EQ(w.shader.m_fragment->get_intersection(), before);
        EXPECT_EQ(w.shader.get_recursion_depth(), depth);
    }
    // The second object, when there is one.
    w.medium.m_objects[1] = &w.second;
    ASSERT_TRUE(w.scatter(w.lobe(s, true, 0.4f, &evaluator), 0.5f, r));
    EXPECT_EQ(seen.object, &w.second);
    // The temporary hit went back to the pool: the next one is the same.
    GeometryIntersection* next = w.shader.new_intersection();
    EXPECT_EQ(next, seen.hit);
    w.shader.free_intersection(next);
}

// The Schlick phase over the whole sphere: chi-square, an integral of 1 for
// either flag and every sample re-evaluated; without the spherical flag the
// value keeps the 1/pi normalisation.
TEST(VolumePhase, SamplingMatchesEvaluationOnTheSphere)
{
    Volume w;
    const std::vector<Segment> s = segments({{0.0f, 1.0f, 1.0f, 2.0f}}, 1.0f, &w.medium);
    uint64_t seed = 70;
    for (bool spherical : {true, false})
        for (float g : {0.0f, 0.6f, -0.9f}) {
            const PbrVolume v = w.lobe(s, spherical, g);
            PbrScatter r;
            // Scattering comes first because the record supplies the colour and phase that
            // sampling and evaluation work with.
            ASSERT_TRUE(w.scatter(v, 0.4f, r));
            const WithRecord lobe(v, &r);
            for (const lobe_test::Dir& d : {lobe_test::from_angles(0.0, 0.0), lobe_test::from_angles(2.0, 1.0)})
                lobe_test::check_sampling(lobe, d, 100000, seed++,
                                          std::string(spherical ? "spherical" : "not spherical") + " g " +
                                              std::to_string(g));
            // value / pdf: the scattering colour over the record pdf, four
            // times that without the flag.
            const lobe_test::Evaluated e = lobe_test::evaluate(lobe, lobe_test::vec(lobe_test::from_angles(0.3, 0.2)),
                                                               lobe_test::vec(lobe_test::from_angles(1.1, 2.0)));
            const auto* data = static_cast<const PbrVolume::ScatterData*>(r.m_scatter_data);
            // The flag changes the value but not the pdf. For phase 0 the pdf is 1/(4 pi), about
            // 0.080, while the value without the flag is scaled by 1/pi, about 0.318, hence the
            // factor of 4.
            EXPECT_NEAR(e.value.x / e.pdf, data->m_color.x / r.m_pdf * (spherical ? 1.0f : 4.0f),
                        1e-5 * e.value.x / e.pdf);
        }
}

TEST(VolumePhase, NoRecordAndDegenerateInputs)
{
    Volume w;
    const std::vector<Segment> s = segments({{0.0f, 1.0f, 1.0f, 2.0f}}, 1.0f, &w.medium);
    // A phase of 0.99 gives a very sharp lobe: its peak is (1 + 0.99) / (1 - 0.99) = 199 times the
    // isotropic level.
    const PbrVolume v = w.lobe(s, false, 0.99f);
    EXPECT_EQ(lobe_test::evaluate(v, Vec(0, 0, 1), Vec(0, 0, -1)).pdf, -1.0f);
    lobe_test::Random rng(1);
    PbrSample q;
    EXPECT_FALSE(lobe_test::draw(v, Vec(0, 0, 1), rng, q));
    // A record of another kind of lobe is not read as this one's.
    PbrScatter foreign;
    // The pdf is positive, so the refusal has to come from the type of the scatter data and not
    // from an empty record.
    foreign.m_pdf = 1.0f;
    CoreScratchpadObject other;
    foreign.m_scatter_data = &other;
    EXPECT_EQ(lobe_test::evaluate(WithRecord(v, &foreign), Vec(0, 0, 1), Vec(0, 0, -1)).pdf, -1.0f);
    PbrScatter r;
    ASSERT_TRUE(w.scatter(v, 0.4f, r));
    lobe_test::check_degenerate_inputs(WithRecord(v, &r), Vec(0, 0, 1), Vec(0, 0, 1), 20000, 5, "volume");
    lobe_test::check_degenerate_inputs(WithRecord(w.lobe(s, true, -0.99f), &r), Vec(0, 0, 1), Vec(0, 0, 1), 20000, 6,
                                       "volume spherical");
}

// The emitter scatters nothing and leaves the records as they were.
TEST(Emitter, LeavesRecordsUntouched)
{
    PbrEmitter e;
    e.configure();
    PbrSample s;
    // The fields get recognisable values, so a write by the emitter would show up in the checks
    // below.
    s.m_pdf = 0.5f;
    s.m_value = Col(1, 2, 3);
    s.m_delta = true;
    s.m_max_distance = 7.0;
    s.m_ray.set_direction(Vec(0, 1, 0));
    PbrSample before = s;
    float u[2] = {0.3f, 0.4f};
    EXPECT_FALSE(e.raw_sample(Vec(0, 0, 1), CoreBasicArray<float>(u, 2), nullptr, s));
    // A bytewise comparison also notices changes that compare equal as floats, such as 0 turning
    // into -0.
    EXPECT_EQ(std::memcmp(&s.m_value, &before.m_value, sizeof(Col)), 0);
    EXPECT_EQ(s.m_pdf, 0.5f);
    EXPECT_TRUE(s.m_delta);
    EXPECT_EQ(s.m_max_distance, 7.0);
    EXPECT_EQ(s.m_ray.get_direction().y, 1.0);
    PbrEval ev;
    ev.m_pdf = 0.25f;
    ev.m_value = Col(4, 5, 6);
    EXPECT_FALSE(e.raw_evaluate(Vec(0, 0, 1), s, nullptr, ev));
    EXPECT_EQ(ev.m_pdf, 0.25f);
    EXPECT_EQ(ev.m_value.z, 6.0f);
    const PbrEmitter copy(e);
    EXPECT_EQ(copy.get_kind(), e.get_kind());
}
