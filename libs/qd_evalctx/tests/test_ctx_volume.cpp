/*
 * Exercises CtxVolume both as a sampler of media along a ray and as a walker over the overlapping
 * fragments of a path. The sampling tests add segments, cook them into cumulative tables and then
 * ask for depths or densities, and that order matters because an uncooked volume answers with
 * density 0. The slicing tests hand it a linked list of fragments and follow it slice by slice,
 * storing a value for a fragment and expecting it back in that fragment's next slice. Each test
 * builds its own media, so no sampling or shading state passes between tests.
 */
#include "qd_evalctx/ctx_volume.h"

#include "qd_base/testing/core_log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The volume is built on a reference to the pool, so the pool must come first: members are
// constructed in this order and destroyed in reverse, which lets the pool outlive the volume.
struct Medium {
    CorePool<CtxVolume::VolumeShading> pool;
    CtxVolume volume{pool};
};

TEST(CtxVolumeSamples, SegmentsBackToBackMergeWhenEqual)
{
    // Arguments are start, thickness, a and s. Both segments carry the same values, so the joint
    // at z = 1 needs no event and only the opening at 0 and the closing at 2 remain.
    Medium same;
    same.volume.add_sample(0.0, 1.0, 0.5f, 0.25f);
    same.volume.add_sample(1.0, 1.0, 0.5f, 0.25f);
    ASSERT_EQ(same.volume.get_sample_count(), 2u);
    EXPECT_EQ(same.volume.get_samples()[1].z, 2.0);
    EXPECT_EQ(same.volume.get_samples()[1].a, -0.5f);

    Medium joint;
    joint.volume.add_sample(0.0, 1.0, 0.5f, 0.25f);
    joint.volume.add_sample(1.0, 1.0, 1.5f, 0.25f);
    // Events hold changes, not absolute values. At z = 1 the medium goes from a = 0.5 to 1.5 while
    // s stays 0.25, so the joint event carries a = 1.0 and s = 0.
    ASSERT_EQ(joint.volume.get_sample_count(), 3u);
    EXPECT_EQ(joint.volume.get_samples()[1].a, 1.0f);
    EXPECT_EQ(joint.volume.get_samples()[1].s, 0.0f);
}

TEST(CtxVolumeSamples, PureScatteringIsLinearInU)
{
    Medium m;
    // With a = 0 nothing is absorbed over [1, 5], so the transmittance stays 1 and the cumulative
    // value grows linearly to 0.5 * 4 = 2. The density is then 0.5 / 2 = 0.25 everywhere inside.
    m.volume.add_sample(1.0, 4.0, 0.0f, 0.5f);
    m.volume.cook_samples(100.0, 0.0f);
    ASSERT_TRUE(m.volume.is_sampled());
    EXPECT_EQ(m.volume.get_transmittance_max(), 1.0f);
    EXPECT_FLOAT_EQ(m.volume.get_cdf_max(), 2.0f);
    // Deliberately unsorted: result k must belong to u[k] whatever order the values come in.
    const std::vector<double> u = {0.75, 0.0, 0.5, 0.25, 1.0};
    std::vector<double> depths(u.size()), pdfs(u.size());
    m.volume.get_illumination_depths(CoreBasicArray<double>(const_cast<double*>(u.data()), 5), depths.data(),
                                     pdfs.data(), nullptr);
    for (unsigned int k = 0; k < 4; ++k) {
        EXPECT_NEAR(depths[k], 1.0 + 4.0 * u[k], 1e-5) << u[k];
        EXPECT_NEAR(pdfs[k], 0.25, 1e-6) << u[k];
    }
    // At the last cumulative value: the range end, density 0.
    EXPECT_EQ(depths[4], 5.0);
    EXPECT_EQ(pdfs[4], 0.0);
}

TEST(CtxVolumeSamples, CookingStopsOnceTheTransmittanceIsLowEnough)
{
    Medium m;
    m.volume.add_sample(0.0, 1.0, 10.0f, 1.0f);
    m.volume.add_sample(2.0, 1.0, 1.0f, 1.0f);
    m.volume.add_sample(5.0, 1.0, 1.0f, 1.0f);
    // The first segment alone brings the transmittance down to exp(-10), far below the 0.5 given
    // here. Of the event depths 0, 1, 2, 3, 5 and 6, the first three are kept and a closing event
    // is put at 6.
    m.volume.cook_samples(100.0, 0.5f);
    const CoreVector<CtxVolume::Event>& e = m.volume.get_samples();
    // Cut after the event that follows the first one at most 0.5 (z = 1);
    // the medium left open there is closed at the last depth.
    ASSERT_EQ(e.get_count(), 4u);
    EXPECT_LE(m.volume.get_cdfs()[1].x, 0.5f);
    EXPECT_GT(m.volume.get_cdfs()[0].x, 0.5f);
    EXPECT_EQ(e[2].z, 2.0);
    EXPECT_EQ(e[3].z, 6.0);
    // Cooking twice changes nothing.
    const unsigned int count = m.volume.get_sample_count();
    // A limit of 0 would not have cut anything, so an unchanged count shows that the second call
    // leaves the cooked events alone.
    m.volume.cook_samples(100.0, 0.0f);
    EXPECT_EQ(m.volume.get_sample_count(), count);
}

TEST(CtxVolumeSamples, UncookedOrEmptyMediaGiveNoDensity)
{
    const double u[2] = {0.1, 0.9};
    // Filled with -1 so that an entry the volume fails to write cannot pass for a result.
    double depths[2] = {-1, -1}, pdfs[2] = {-1, -1};
    Medium uncooked;
    uncooked.volume.add_sample(0.0, 1.0, 1.0f, 1.0f);
    // Without cooked tables there is nothing to draw from: the depth becomes the end of the
    // requested range, 7, and the density 0.
    uncooked.volume.get_illumination_depths(CoreBasicArray<double>(const_cast<double*>(u), 2), 2.0, 7.0, depths,
                                            pdfs, nullptr);
    EXPECT_EQ(depths[1], 7.0);
    EXPECT_EQ(pdfs[0], 0.0);
    Medium empty;
    empty.volume.cook_samples(10.0, 0.0f);
    EXPECT_TRUE(empty.volume.is_sampled());
    empty.volume.get_illumination_depths(CoreBasicArray<double>(const_cast<double*>(u), 2), depths, pdfs, nullptr);
    EXPECT_EQ(depths[0], 0.0);
    EXPECT_EQ(pdfs[1], 0.0);
    empty.volume.get_illumination_depths_pdfs(CoreBasicArray<double>(const_cast<double*>(u), 2), pdfs, nullptr);
    EXPECT_EQ(pdfs[0], 0.0);
}

// Depths drawn for stratified u follow p(z) = s exp(-a z) / C over the
// medium, and the densities returned with them are the densities asked
// for afterwards.
TEST(CtxVolumeSamples, DepthsFollowTheScatteringDensity)
{
    const double a = 0.5, s = 0.5, length = 4.0;
    Medium m;
    m.volume.add_sample(0.0, length, static_cast<float>(a), static_cast<float>(s));
    m.volume.cook_samples(100.0, 0.0f);
    const unsigned int n = 20000;
    std::vector<double> u(n), depths(n), pdfs(n), asked(n);
    // Each u is the middle of one of n equal strata, so none is exactly 0 or 1. 7919 shares no
    // factor with 20000, so the index visits every slot once and the values arrive shuffled.
    for (unsigned int k = 0; k < n; ++k) u[(k * 7919) % n] = (k + 0.5) / n;
    m.volume.get_illumination_depths(CoreBasicArray<double>(u.data(), n), depths.data(), pdfs.data(), nullptr);
    m.volume.get_illumination_depths_pdfs(CoreBasicArray<double>(depths.data(), n), asked.data(), nullptr);
    // The integral of s exp(-a z) over the medium, here 1 - exp(-2) or about 0.865, which turns
    // the curve into a density.
    const double total = s / a * (1.0 - std::exp(-a * length));
    const unsigned int bins = 8;
    std::vector<double> histogram(bins, 0.0);
    for (unsigned int k = 0; k < n; ++k) {
        ASSERT_GE(depths[k], 0.0);
        ASSERT_LT(depths[k], length);
        // The assertions above keep this index in range: a depth equal to the length would give
        // bin 8, one past the end. A depth of 1.3 gives 1.3 / 4 * 8 = 2.6, so bin 2.
        histogram[static_cast<unsigned int>(depths[k] / length * bins)] += 1.0;
        const double exact = s * std::exp(-a * depths[k]) / total;
        EXPECT_NEAR(pdfs[k], exact, 2e-3 * exact) << depths[k];
        EXPECT_NEAR(asked[k], pdfs[k], 2e-3 * pdfs[k]) << depths[k];
    }
    double chi2 = 0.0;
    for (unsigned int b = 0; b < bins; ++b) {
        const double z0 = length * b / bins, z1 = length * (b + 1) / bins;
        // The count expected in a bin is n times its share of the integral; the first bin, [0,
        // 0.5], expects about 5116 of the 20000.
        const double expected = n * s / a * (std::exp(-a * z0) - std::exp(-a * z1)) / total;
        chi2 += (histogram[b] - expected) * (histogram[b] - expected) / expected;
    }
    // Stratified samples sit far below the 7-degree 99.9% bound (24.3).
    EXPECT_LT(chi2, 24.3);
}

TEST(CtxVolumeSamples, NarrowRangeRestartsTheTransmittance)
{
    Medium m;
    m.volume.add_sample(0.0, 4.0, 1.0f, 1.0f);
    m.volume.cook_samples(100.0, 0.0f);
    const double d[1] = {2.0 + 1e-6};
    double pdf = 0.0;
    m.volume.get_illumination_depths_pdfs(CoreBasicArray<double>(const_cast<double*>(d), 1), 2.0, 4.0, &pdf, nullptr);
    // Over [2, 4] the transmittance counts from 2 instead of 0, so the density just past 2 is
    // about 1 / (1 - exp(-2)) = 1.157. Over the whole medium the same depth has only about 0.138.
    EXPECT_NEAR(pdf, 1.0 / (1.0 - std::exp(-2.0)), 2e-3);
    // The whole range uses the medium's own distribution.
    m.volume.get_illumination_depths_pdfs(CoreBasicArray<double>(const_cast<double*>(d), 1), -1.0, 9.0, &pdf, nullptr);
    EXPECT_NEAR(pdf, std::exp(-2.0) / (1.0 - std::exp(-4.0)), 2e-3);
}

TEST(CtxVolumeSamples, DumpAtInfoLevelOnly)
{
    Medium m;
    m.volume.add_sample(0.0, 2.0, 0.5f, 0.25f);
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    m.volume.dump_samples();
    EXPECT_EQ(log.get_count(), 0u);
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_INFO);
    m.volume.dump_samples();
    // One text for each event: the opening at 0 and the closing at 2.
    ASSERT_EQ(log.get_count(), 2u);
    EXPECT_EQ(log.get_texts()[0], CoreString("0: z=0 a=0.5 s=0.25\n"));
    // Emptied so that index 0 below is the first line of the next dump, which after cooking also
    // shows t and c.
    log.clear();
    m.volume.cook_samples(10.0, 0.0f);
    m.volume.dump_samples();
    EXPECT_EQ(log.get_texts()[0], CoreString("0: z=0 a=0.5 s=0.25 t=1 c=0\n"));
}

}  // namespace

#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_intersection_map.h"

#include <string>

namespace {

// One step of the walk: the fragment shaded, the depth interval, its index within that interval
// and whether an earlier value was loaded. Bounds are compared exactly, which works because the
// tests use small whole numbers.
struct Slice {
    int fragment;
    double begin, end;
    unsigned int index;
    bool loaded;
    bool operator==(const Slice& o) const
    {
        return fragment == o.fragment && begin == o.begin && end == o.end && index == o.index && loaded == o.loaded;
    }
};

std::ostream& operator<<(std::ostream& out, const Slice& s)
{
    return out << "{" << s.fragment << " [" << s.begin << ", " << s.end << "] #" << s.index << (s.loaded ? " loaded" : "")
               << "}";
}

// Shades the fragments (start, thickness) of one path and lists the slices.
std::vector<Slice> shade(const std::vector<std::pair<double, float>>& spans)
{
    std::vector<GeometryIntersection> fragments(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        fragments[i].m_t = spans[i].first;
        fragments[i].set_medium_thickness(spans[i].second);
        // These pointers stay good because the vector has its full size from the start and never
        // grows.
        fragments[i].m_next = i + 1 < spans.size() ? &fragments[i + 1] : nullptr;
    }
    GeometryIntersectionPath path;
    path.m_first = &fragments[0];
    path.m_tfar = 100.0;
    Medium m;
    std::vector<Slice> slices;
    m.volume.init_shading(path, true);
    // The bound of 20 slices ends the test with a mismatch instead of a hang if the walk never
    // returns null.
    for (GeometryIntersection* f = m.volume.get_shading_fragment(); f && slices.size() < 20;
         f = m.volume.next_shading_fragment()) {
        float v0 = 0.0f;
        RUzuzVec3<float> v1, v2, v3;
        double v4 = 0.0;
        const bool loaded = m.volume.load_shading(v0, v1, v2, v3, v4);
        // The value carried is the fragment's own index.
        if (loaded) {
            EXPECT_EQ(v4, static_cast<double>(f - fragments.data()));
        }
        // Stored after each slice, so a fragment spanning several slices finds its own index again
        // at the next load.
        m.volume.store_shading(1.0f, v1, v2, v3, static_cast<double>(f - fragments.data()));
        slices.push_back(Slice{static_cast<int>(f - fragments.data()), m.volume.get_shading_begin(),
                               m.volume.get_shading_end(), m.volume.get_shading_index(), loaded});
    }
    // The finished walk must have returned all it took from the pool, even though the volume is
    // still alive.
    EXPECT_EQ(m.pool.get_used_count(), 0u);
    return slices;
}

TEST(CtxVolumeSlicing, OverlappingFragmentsAreShadedInTheSlicesTheyCover)
{
    // The bounds 4 and 6 cut the long fragment into three. In the shared slice [4, 6] the fragment
    // that started later comes first, and the index counts from 0 again in each slice.
    EXPECT_EQ(shade({{0.0, 10.0f}, {4.0, 2.0f}}),
              (std::vector<Slice>{{0, 0, 4, 0, false}, {1, 4, 6, 0, false}, {0, 4, 6, 1, true}, {0, 6, 10, 0, true}}));
    EXPECT_EQ(shade({{0.0, 6.0f}, {4.0, 6.0f}}),
              (std::vector<Slice>{{0, 0, 4, 0, false}, {1, 4, 6, 0, false}, {0, 4, 6, 1, true}, {1, 6, 10, 0, true}}));
    // The gap from 2 to 5 belongs to no fragment and yields no slice.
    EXPECT_EQ(shade({{0.0, 2.0f}, {5.0, 2.0f}}), (std::vector<Slice>{{0, 0, 2, 0, false}, {1, 5, 7, 0, false}}));
}

TEST(CtxVolumeSlicing, WithoutSlicingEachFragmentOnce)
{
    GeometryIntersection a, b;
    a.m_t = 0.0;
    a.set_medium_thickness(10.0f);
    a.m_next = &b;
    b.m_t = 4.0;
    b.set_medium_thickness(2.0f);
    GeometryIntersectionPath path;
    path.m_first = &a;
    path.m_tfar = 50.0;
    Medium m;
    m.volume.init_shading(path, false);
    EXPECT_EQ(m.volume.get_shading_fragment(), &a);
    // The first fragment keeps its full range up to 10, although the second one covers 4 to 6
    // inside it.
    EXPECT_EQ(m.volume.get_shading_end(), 10.0);
    EXPECT_EQ(m.volume.next_shading_fragment(), &b);
    EXPECT_EQ(m.volume.get_shading_end(), 6.0);
    EXPECT_EQ(m.volume.next_shading_fragment(), nullptr);
    m.volume.disable_shading();
    EXPECT_FALSE(m.volume.is_shading_slicing_enabled());
    EXPECT_EQ(m.volume.get_ray(), nullptr);
}

}  // namespace
