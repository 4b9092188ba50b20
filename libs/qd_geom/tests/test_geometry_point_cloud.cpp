/*
 * Checks how GeometryPointCloud stores, shares and time-samples its points. Copies share their
 * records until an init_ call replaces part of one, while set_ calls write in place and show
 * through to sharers; a deformed copy keeps the topology but owns its values. Positions at a time
 * are returned as a weighted list of source arrays, taken from the stored positions, the
 * velocities, or samples that a loader fills on first use and the cloud then keeps. CountingLoader
 * counts these loads, so the tests can tell a kept sample from a reloaded one. make_cloud supplies
 * the three-point cloud many of the tests start from.
 */
#include "qd_geom/geometry_point_cloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

typedef RUzuzVec3<float> F3;
typedef GeometryPointCloud::LoaderPointer Loader;

// Sample s of point i sits at (i, 10 * s, 0); every call is counted.
class CountingLoader : public GeometryPointCloud::SampleLoader {
public:
    // The count lives outside the loader so a test can read it after handing the loader to a
    // cloud. The integer must outlive any cloud that may still load a sample.
    explicit CountingLoader(int* calls) : m_calls(calls) {}
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, F3* positions) override
    {
        ++*m_calls;
        m_last = sample;
        for (unsigned i = 0; i < m_count; ++i) positions[i] = F3(float(i), 10.0f * float(sample), 0.0f);
    }
    // Must match the point count of the cloud using the loader, since get_positions writes this
    // many items into the buffer it is given. The clouds here have three points.
    unsigned m_count = 3;
    unsigned m_last = 0xFFFFFFFFu;

private:
    int* m_calls;
};

// Goes through a CoreArray because the sampling is built from one; times are listed in ascending
// order by the callers.
RUzuzTimeSampling times(std::initializer_list<double> t)
{
    CoreArray<double> a;
    a.copy_from(t.begin(), unsigned(t.size()));
    return RUzuzTimeSampling(a);
}

const F3 kPositions[3] = {F3(1, 2, 3), F3(4, 5, 6), F3(7, 8, 9)};
// Lengths differ from 1 on purpose. Point 1 has length 5 and therefore reads back as (0.6, 0,
// 0.8), the values the tests look for.
const F3 kNormals[3] = {F3(0, 0, 2), F3(3, 0, 4), F3(0, -1, 0)};
const F3 kVelocities[3] = {F3(1, 0, 0), F3(0, 1, 0), F3(0, 0, 1)};

// Each call builds fresh records, so two results hold equal values yet do not count as compatible
// with each other.
GeometryPointCloud make_cloud()
{
    GeometryPointCloud c;
    c.init(3, kPositions, kNormals, kVelocities);
    return c;
}

TEST(GeometryPointCloud, NormalAndUvEncodings)
{
    uint16_t code[3];
    GeometryPointCloud::encode_normal(F3(3, 0, 4), false, code);
    const F3 n = GeometryPointCloud::decode_normal(code);
    EXPECT_NEAR(n.x, 0.6f, 1e-4f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_NEAR(n.z, 0.8f, 1e-4f);
    // The code array still holds the previous normal, so the zero check also shows that all three
    // words are overwritten. A zero vector has no direction and must encode to zeros without a
    // division by its length.
    GeometryPointCloud::encode_normal(RUzuzVec3<double>(0, 0, 0), false, code);
    EXPECT_EQ(code[0] | code[1] | code[2], 0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float uv; uint16_t code; float back; };
    // Values are clamped to [0, 1], scaled by 65535 and truncated: 0.5 gives 32767.5 and is stored
    // as 32767, so it does not read back as exactly 0.5. NaN has to become 0, and 1e30 must be
    // clamped before the conversion to an integer, which it would overflow.
    const Case cases[] = {{1.0f, 65535, 1.0f}, {-0.2f, 0, 0.0f}, {nan, 0, 0.0f}, {1.7f, 65535, 1.0f},
                          {0.5f, 32767, 32767.0f * (1.0f / 65535.0f)}, {1e30f, 65535, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(GeometryPointCloud::encode_uv(c.uv), c.code) << c.uv;
        EXPECT_EQ(GeometryPointCloud::decode_uv(c.code), c.back) << c.uv;
    }

    // A zero normal has to survive the round trip through storage for each point, not turn into
    // some unit vector.
    GeometryPointCloud cloud(4);
    cloud.init_normals(F3(0, 0, 0));
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(cloud.get_normal(i), F3(0, 0, 0));
}

TEST(GeometryPointCloud, EmptyCloudAnswersEmpty)
{
    GeometryPointCloud c;
    EXPECT_EQ(c.get_point_count(), 0u);
    EXPECT_FALSE(c.has_positions() || c.has_normals() || c.has_velocities() || c.has_support());
    EXPECT_FALSE(c.is_animated());
    EXPECT_EQ(c.get_positions().get_count(), 0u);
    EXPECT_EQ(c.get_positions().get_data(), nullptr);
    // Five old items make sure the read shrinks the array to the cloud's count of zero.
    CoreArray<F3> out(5);
    c.get_normals(out);
    EXPECT_EQ(out.get_count(), 0u);
    // Even an empty cloud accounts for its topology and geometry records, so the size is at least
    // the three structures together.
    EXPECT_GE(c.get_memory_size(),
              sizeof(GeometryPointCloud) + sizeof(GeometryPointCloud::Topology) + sizeof(GeometryPointCloud::Geometry));
    EXPECT_EQ(c.get_positions_at(1.0).get_source_count(), 0u);
}

// A count without arrays: the bulk reads of positions and normals give
// zeros, never a read of an array that is not there; the velocities come
// back as an empty array (old items dropped), like the view.
TEST(GeometryPointCloud, BulkReadsOfMissingArraysGiveZeros)
{
    GeometryPointCloud c(3);
    CoreArray<F3> positions, normals, velocities(5);
    c.get_positions(positions);
    c.get_normals(normals);
    c.get_velocities(velocities);
    for (const CoreArray<F3>* out : {&positions, &normals}) {
        ASSERT_EQ(out->get_count(), 3u);
        for (unsigned i = 0; i < 3; ++i) EXPECT_EQ((*out)[i], F3(0, 0, 0));
    }
    EXPECT_EQ(velocities.get_count(), 0u);
    EXPECT_EQ(c.get_velocities().get_count(), 0u);
    // The same output array is grown by a cloud that has velocities and emptied again by one that
    // has none, so leftovers from an earlier read cannot pass for data.
    GeometryPointCloud full = make_cloud();
    full.get_velocities(velocities);
    ASSERT_EQ(velocities.get_count(), full.get_point_count());
    EXPECT_EQ(velocities[2], kVelocities[2]);
    // And empty again from a cloud without them.
    c.get_velocities(velocities);
    EXPECT_EQ(velocities.get_count(), 0u);
}

// What each operation on a copy detaches: the source never changes, and the
// copy keeps what the operation does not replace.
TEST(GeometryPointCloud, OperationsOnACopyDetachOnlyWhatTheyReplace)
{
    int calls = 0;
    // These addresses hold no geometry. The test works as long as init_support stores the pointers
    // without reading through them.
    GeometryDescriptor support;
    support.base_geometry = reinterpret_cast<const GeometryObject*>(0x10);
    support.deformed_geometry = reinterpret_cast<const GeometryObject*>(0x20);
    const unsigned ids[3] = {4, 5, 6};

    // The flags say what the copy must still have in common with its source after the operation;
    // the expectations for the source are the same in all cases.
    struct Case {
        const char* name;
        std::function<void(GeometryPointCloud&)> op;
        bool positions_kept, normals_kept, velocities_kept, sampling_kept, compatible;
    };
    // Zeros differ from the (4, 5, 6) of point 1, so replaced positions cannot be mistaken for
    // kept ones.
    const F3 moved[3] = {F3(0, 0, 0), F3(0, 0, 0), F3(0, 0, 0)};
    // Replacing one array leaves the others, but init_geometry replaces the whole set: the null
    // normals and velocities are dropped and the sampling goes too. Support data belongs to the
    // topology, so init_support is the one case that ends compatibility while the point values
    // stay.
    const Case cases[] = {
        {"init_positions", [&](GeometryPointCloud& c) { c.init_positions(moved); }, false, true, true, true, true},
        {"init_normals", [&](GeometryPointCloud& c) { c.init_normals(F3(1, 0, 0)); }, true, false, true, true, true},
        {"init_velocities", [&](GeometryPointCloud& c) { c.init_velocities(F3(5, 5, 5)); }, true, true, false, true, true},
        {"init_sampling", [&](GeometryPointCloud& c) { c.init_sampling(RUzuzTimeSampling(), Loader()); }, true, true, true,
         false, true},
        {"init_geometry", [&](GeometryPointCloud& c) { c.init_geometry(moved, nullptr, nullptr); }, false, false, false,
         false, true},
        {"init_support", [&](GeometryPointCloud& c) { EXPECT_TRUE(c.init_support(support, ids, nullptr)); }, true, true,
         true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GeometryPointCloud source = make_cloud();
        auto* loader = new CountingLoader(&calls);
        source.init_sampling(times({0.0, 1.0}), Loader(loader));
        GeometryPointCloud copy(source);
        // Compatibility is checked before the operation as well, so a false result afterwards can
        // be blamed on the operation.
        ASSERT_TRUE(copy.is_compatible_with(source));
        k.op(copy);

        EXPECT_EQ(source.get_position(1), kPositions[1]);
        EXPECT_NEAR(source.get_normal(1).x, 0.6f, 1e-4f);
        EXPECT_EQ(source.get_velocity(1), kVelocities[1]);
        EXPECT_TRUE(source.has_sampling());
        EXPECT_FALSE(source.has_support());

        // Kept means present and equal to the original. The presence test comes first, so a
        // dropped array is not read; dropped and replaced arrays both count as not kept.
        EXPECT_EQ(copy.has_positions() && copy.get_position(1) == kPositions[1], k.positions_kept);
        EXPECT_EQ(copy.has_normals() && std::fabs(copy.get_normal(1).x - 0.6f) < 1e-4f, k.normals_kept);
        EXPECT_EQ(copy.has_velocities() && copy.get_velocity(1) == kVelocities[1], k.velocities_kept);
        EXPECT_EQ(copy.has_sampling(), k.sampling_kept);
        EXPECT_EQ(copy.is_compatible_with(source), k.compatible);
    }

    // set_ writes in place: a sharer sees it.
    GeometryPointCloud a = make_cloud();
    GeometryPointCloud b(a);
    b.set_position(F3(-1, -1, -1), 2);
    EXPECT_EQ(a.get_position(2), F3(-1, -1, -1));

    // Built separately from the same data: not compatible.
    EXPECT_FALSE(make_cloud().is_compatible_with(make_cloud()));
}

TEST(GeometryPointCloud, DeformedCopiesKeepTheTopologyAndOwnTheirValues)
{
    GeometryPointCloud source = make_cloud();
    GeometryPointCloud deformed(source, true);
    EXPECT_TRUE(deformed.is_compatible_with(source));
    // The topology is shared with the source and fixed for a deformed cloud, so calls that would
    // change the count or the supports return false and leave the three points alone.
    EXPECT_FALSE(deformed.init(2, true, true, true));
    EXPECT_FALSE(deformed.init_support(GeometryDescriptor(), nullptr, nullptr));
    EXPECT_EQ(deformed.get_point_count(), 3u);
    deformed.set_position(F3(9, 9, 9), 0);  // its own record
    EXPECT_EQ(source.get_position(0), kPositions[0]);
    // Replacing values remains allowed, as it does not touch the topology.
    deformed.init_positions(F3(2, 2, 2));
    EXPECT_EQ(deformed.get_position(1), F3(2, 2, 2));

    // Assigning onto a deformed cloud copies values: the two stay independent.
    deformed = source;
    EXPECT_EQ(deformed.get_position(1), kPositions[1]);
    deformed.set_position(F3(0, 0, 0), 1);
    EXPECT_EQ(source.get_position(1), kPositions[1]);
    EXPECT_TRUE(deformed.is_deformed());

    // A plain cloud shares on assignment, unlike the deformed one above: writing point 0 through
    // it changes the source.
    GeometryPointCloud plain;
    plain = source;
    EXPECT_TRUE(plain.is_compatible_with(source));
    plain.set_position(F3(7, 7, 7), 0);
    EXPECT_EQ(source.get_position(0), F3(7, 7, 7));
}

TEST(GeometryPointCloud, SamplesPlacePointsOnTheirSupports)
{
    GeometryPointCloud plain = make_cloud();
    GeometryPointSample s;
    // Preset to 99 so that the -1 of a cloud without supports has to be written by get_sample.
    s.primitive_id = 99;
    plain.get_sample(1, s);
    EXPECT_EQ(s.primitive_id, -1);
    EXPECT_EQ(s.base_geometry, nullptr);
    EXPECT_EQ(s.position, kPositions[1]);
    EXPECT_EQ(s.velocity, kVelocities[1]);
    EXPECT_NEAR(s.normal.z, 0.8f, 1e-4f);

    CoreArray<GeometryDescriptor> supports(2);
    int objects[2];
    // Each support gets its own addresses and a matrix entry of k + 1, so a sample shows which
    // support it came from: 1.0 for the first, 2.0 for the second.
    for (unsigned k = 0; k < 2; ++k) {
        supports[k].object = &objects[k];
        supports[k].base_geometry = reinterpret_cast<const GeometryObject*>(uintptr_t(0x100 + k));
        supports[k].deformed_geometry = reinterpret_cast<const GeometryObject*>(uintptr_t(0x200 + k));
        supports[k].matrix.m[0][3] = double(k + 1);
    }
    // The third point's support index comes from outside data and names no support.
    const unsigned support_indices[3] = {1, 0, 7};
    // 0xFFFFFFFF means no primitive and comes back as -1. The id 70000 does not fit in 16 bits,
    // where it would wrap to 4464, so the storage has to use wider entries.
    const unsigned ids[3] = {3, 0xFFFFFFFFu, 70000};
    const RUzuzVec2<float> uvs[3] = {{0.5f, 1.0f}, {0.0f, 0.25f}, {1.0f, 1.0f}};
    GeometryPointCloud c;
    ASSERT_TRUE(c.init(3, supports, support_indices, ids, uvs, kPositions, nullptr, nullptr));
    EXPECT_TRUE(c.has_support());
    c.get_sample(0, s);
    EXPECT_EQ(s.object, &objects[1]);
    EXPECT_EQ(s.base_geometry, supports[1].base_geometry);
    EXPECT_EQ(s.deformed_geometry, supports[1].deformed_geometry);
    EXPECT_EQ(s.matrix.m[0][3], 2.0);
    EXPECT_EQ(s.primitive_id, 3);
    // 0.5 was truncated to code 32767 on the way in, so the comparison is with the decoded code;
    // 1.0 is exact.
    EXPECT_EQ(s.u, GeometryPointCloud::decode_uv(32767));
    EXPECT_EQ(s.v, 1.0f);
    EXPECT_EQ(s.normal, F3(0, 0, 0));
    c.get_sample(1, s);
    EXPECT_EQ(s.primitive_id, -1);
    EXPECT_EQ(s.object, &objects[0]);
    // Index 7 is past the two supports: the pointers become null, but the primitive id still comes
    // from the point. The matrix keeps the 1.0 left by the previous sample, so callers should test
    // the pointers before using it.
    c.get_sample(2, s);
    EXPECT_EQ(s.object, nullptr);
    EXPECT_EQ(s.base_geometry, nullptr);
    EXPECT_EQ(s.deformed_geometry, nullptr);
    EXPECT_EQ(s.matrix.m[0][3], 1.0);  // left as it was
    EXPECT_EQ(s.primitive_id, 70000);

    // Primitive samples: "none" counts as 0 when sizing the index array.
    const GeometryPrimitiveSampleDescriptor prims[3] = {{2, 0.5f, 0.5f}, {0xFFFFFFFFu, 0, 0}, {0, 1.0f, 0.0f}};
    GeometryPointCloud p;
    ASSERT_TRUE(p.init(3, supports[0], prims, kPositions, nullptr, nullptr));
    p.get_sample(1, s);
    EXPECT_EQ(s.primitive_id, -1);
    p.get_sample(0, s);
    EXPECT_EQ(s.primitive_id, 2);
    EXPECT_EQ(s.object, &objects[0]);
    EXPECT_EQ(p.get_topology().m_primitive_ids.get_bytes_per_entry(), 1u);
}

TEST(GeometryPointCloud, PositionsAtATimeBlendTheTwoSamplesAround)
{
    // Without a sampling, velocities extrapolate from the stored positions. At time 2, point 1
    // moves from (4, 5, 6) by 2 * (0, 1, 0) to (4, 7, 6), expressed as two sources, the second
    // weighted by the time.
    GeometryPointCloud v = make_cloud();
    GeometryPositionArray a = v.get_positions_at(2.0);
    ASSERT_EQ(a.get_source_count(), 2u);
    EXPECT_EQ(a.get_weight(1), 2.0f);
    EXPECT_EQ(a[1], kPositions[1] + kVelocities[1] * 2.0f);

    int calls = 0;
    GeometryPointCloud c(3);
    // The loader would give (1, 0, 0) for point 1 of sample 0, so 0.5 in each component reveals
    // that the stored positions were used.
    c.init_positions(F3(0.5f, 0.5f, 0.5f));
    c.init_sampling(times({0.0, 1.0, 2.0}), Loader(new CountingLoader(&calls)));
    EXPECT_TRUE(c.has_sampling());
    EXPECT_TRUE(c.is_animated());
    // The second source and its weight are checked just for cases with two sources; elsewhere they
    // are fillers.
    struct Case { double time; unsigned sources; unsigned first; float w0; unsigned second; float w1; };
    // Time 0.25 lies between samples 0 and 1 and gives weights 0.75 and 0.25. An exact hit at 1.0
    // needs a single source, and times before the first or after the last sample clamp to that
    // end.
    const Case cases[] = {{0.25, 2, 0, 0.75f, 1, 0.25f}, {1.0, 1, 1, 1.0f, 0, 0.0f},
                          {-5.0, 1, 0, 1.0f, 0, 0.0f},    {9.0, 1, 2, 1.0f, 0, 0.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.time);
        const GeometryPositionArray p = c.get_positions_at(k.time);
        ASSERT_EQ(p.get_source_count(), k.sources);
        EXPECT_EQ(p.get_weight(0), k.w0);
        // Sample 0 is the stored positions; the others come from the loader.
        const F3 expected0 = k.first == 0 ? F3(0.5f, 0.5f, 0.5f) : F3(1, 10.0f * float(k.first), 0);
        EXPECT_EQ(p.get_source(0)[1], expected0);
        if (k.sources == 2) {
            EXPECT_EQ(p.get_weight(1), k.w1);
            EXPECT_EQ(p.get_source(1)[1], F3(1, 10.0f * float(k.second), 0));
        }
    }
    EXPECT_EQ(calls, 2);  // samples 1 and 2, once each

    // New positions discard the loaded samples.
    c.init_positions(F3(1, 1, 1));
    // Time 1.5 needs samples 1 and 2. Both were loaded before, so two further calls prove that the
    // new positions threw them away.
    c.get_positions_at(1.5);
    EXPECT_EQ(calls, 4);
}

// A sample whose weight is dropped leaves the kept weights summing to 1, at
// the cloud's own level and at the shutter's (a weight of 0.99995 alone
// would pull every point toward the origin).
TEST(GeometryPointCloud, PositionsAtATimeRenormaliseWhatADroppedSampleLeaves)
{
    int calls = 0;
    GeometryPointCloud c(3);
    c.init_positions(F3(0.5f, 0.5f, 0.5f));
    c.init_sampling(times({0.0, 1.0, 2.0}), Loader(new CountingLoader(&calls)));
    struct Case {
        const char* what;
        RUzuzTimeSampling shutter;  // fewer than two samples: the own blend alone
        double time;
        std::vector<std::pair<unsigned, float>> expected;  // own sample, weight
    };
    // The first case has weights 0.00005 and 0.99995; the small one is dropped and the other
    // becomes 1. In the last, 1.249975 is halfway between shutter times 0.99995 and 1.5. The first
    // half reduces to sample 1 with weight 0.5, and the second splits into samples 1 and 2 with
    // 0.25 each. Sample 1 is listed twice, as equal sources are not merged.
    const Case cases[] = {
        {"own, the first dropped", RUzuzTimeSampling(), 0.99995, {{1, 1.0f}}},
        {"own, the second dropped", RUzuzTimeSampling(), 1.00004, {{1, 1.0f}}},
        {"own, through a one-sample shutter", RUzuzTimeSampling(0.5), 1.99995, {{2, 1.0f}}},
        {"shutter, the first dropped", RUzuzTimeSampling(2, 0.0, 1.0), 0.99995, {{1, 1.0f}}},
        {"shutter, the second dropped", RUzuzTimeSampling(2, 0.25, 1.25), 0.25003, {{0, 0.75f}, {1, 0.25f}}},
        {"own, dropped under a whole shutter blend", RUzuzTimeSampling(2, 0.99995, 1.5), 1.249975,
         {{1, 0.5f}, {1, 0.25f}, {2, 0.25f}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const GeometryPositionArray p = k.shutter.get_sample_count() == 0 ? c.get_positions_at(k.time)
                                                                          : c.get_positions_at(k.time, k.shutter);
        ASSERT_EQ(p.get_source_count(), k.expected.size());
        float sum = 0.0f;
        F3 point1(0, 0, 0);
        for (unsigned i = 0; i < p.get_source_count(); ++i) {
            // Compares pointers: the blend has to refer to the cloud's own sample arrays, not to
            // copies of them.
            EXPECT_EQ(p.get_source(i), c.get_sample_positions(k.expected[i].first)) << i;
            EXPECT_NEAR(p.get_weight(i), k.expected[i].second, 1e-6f) << i;
            sum += p.get_weight(i);
            // Rebuilds point 1 from the expected weights to check the array's indexing operator as
            // well. The y tolerance is wider because y reaches 20 while x stays at or below 1.
            point1 = point1 + c.get_sample_positions(k.expected[i].first)[1] * k.expected[i].second;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        EXPECT_NEAR(p[1].x, point1.x, 1e-5f);
        EXPECT_NEAR(p[1].y, point1.y, 1e-4f);
    }
}

TEST(GeometryPointCloud, ReferenceSampleServesTimeZeroWithoutLoading)
{
    int calls = 0;
    GeometryPointCloud c = make_cloud();
    // Sample 1 sits at time 0, so the stored positions serve as that sample and the loader is not
    // asked for it.
    c.init_sampling(times({-0.5, 0.0, 0.5}), Loader(new CountingLoader(&calls)));
    EXPECT_EQ(c.get_geometry().m_reference_sample, 1u);
    const GeometryPositionArray p = c.get_positions_at(0.0);
    ASSERT_EQ(p.get_source_count(), 1u);
    EXPECT_EQ(p.get_source(0), c.get_positions().get_data());
    EXPECT_EQ(calls, 0);

    GeometryPointCloud d = make_cloud();
    // No sample is at time 0, and the reference index equals the sample count of 2 to say so. Time
    // 1.0 lies midway between the two samples, and both must be loaded.
    d.init_sampling(times({0.5, 1.5}), Loader(new CountingLoader(&calls)));
    EXPECT_EQ(d.get_geometry().m_reference_sample, 2u);
    d.get_positions_at(1.0);
    EXPECT_EQ(calls, 2);

    // A null loader or an empty sampling leaves no sampling.
    GeometryPointCloud e = make_cloud();
    e.init_sampling(times({0.0, 1.0}), Loader());
    EXPECT_FALSE(e.has_sampling());
    EXPECT_TRUE(e.is_animated());  // velocities
    // Has no velocities, unlike the cloud above, so with the empty sampling refused nothing is
    // left to animate it.
    GeometryPointCloud f(3);
    f.init_positions(F3(0, 0, 0));
    f.init_sampling(RUzuzTimeSampling(), Loader(new CountingLoader(&calls)));
    EXPECT_FALSE(f.has_sampling());
    EXPECT_FALSE(f.is_animated());
}

TEST(GeometryPointCloud, CopyWithNewPositionsKeepsNoneOfTheSourceSamples)
{
    int calls = 0;
    // Held by pointer so the source can be destroyed before the copy is read.
    auto source = std::make_unique<GeometryPointCloud>(make_cloud());
    source->init_sampling(times({0.0, 1.0, 2.0}), Loader(new CountingLoader(&calls)));
    source->get_positions_at(1.0);
    source->get_positions_at(2.0);
    EXPECT_EQ(calls, 2);

    // A copy detached by anything but the positions takes the loaded samples along.
    GeometryPointCloud keeps(*source);
    keeps.init_velocities(F3(0, 0, 0));
    keeps.get_positions_at(1.0);
    EXPECT_EQ(calls, 2);

    GeometryPointCloud copy(*source);
    copy.init_positions(F3(3, 3, 3));
    const GeometryPointCloud::Geometry& g = copy.get_geometry();
    ASSERT_NE(g.m_samples, nullptr);
    // Slot 0 must point to the copy's new positions. Slots 1 and 2 are cleared because those
    // samples belonged to the old ones; they are loaded again on demand.
    EXPECT_EQ(g.m_samples[0].load(), g.m_positions.get());
    EXPECT_EQ(g.m_samples[1].load(), nullptr);
    EXPECT_EQ(g.m_samples[2].load(), nullptr);
    EXPECT_NE(source->get_geometry().m_samples[1].load(), nullptr);
    const unsigned long long before = source->get_memory_size();
    // The source still holds two loaded samples that the copy has given up, which makes it the
    // larger of the two.
    EXPECT_GT(before, copy.get_memory_size());

    // With the source gone, the copy has to stand on its own data. At time 0.5, point 1 is half of
    // (3, 3, 3) plus half of (1, 10, 0), that is (2, 6.5, 1.5), for one more load.
    source.reset();
    const GeometryPositionArray p = copy.get_positions_at(0.5);
    ASSERT_EQ(p.get_source_count(), 2u);
    EXPECT_EQ(p[1], F3(3, 3, 3) * 0.5f + F3(1, 10, 0) * 0.5f);
    EXPECT_EQ(calls, 3);
}

TEST(GeometryPointCloud, WholeInitReplacesWhatWasThere)
{
    GeometryPointCloud c = make_cloud();
    const F3 two[2] = {F3(1, 0, 0), F3(0, 1, 0)};
    // Null normals and velocities in a whole init remove the old arrays; keeping them would leave
    // three entries for two points.
    ASSERT_TRUE(c.init(2, two, nullptr, nullptr));
    EXPECT_EQ(c.get_point_count(), 2u);
    EXPECT_FALSE(c.has_normals());
    CoreArray<F3> out;
    c.get_positions(out);
    ASSERT_EQ(out.get_count(), 2u);
    EXPECT_EQ(out[1], two[1]);
    // The range runs from the first index up to but excluding the second, so 1 to 2 writes one
    // item. A reversed range writes nothing and leaves the buffer as it was.
    F3 range[1];
    c.get_positions(range, 1, 2);
    EXPECT_EQ(range[0], two[1]);
    c.get_positions(range, 2, 1);  // nothing
    EXPECT_EQ(range[0], two[1]);

    // Lengths 5 and 2 must read back as unit vectors, here from double input.
    const RUzuzVec3<double> dn[2] = {RUzuzVec3<double>(0, 0, 5), RUzuzVec3<double>(0, -2, 0)};
    c.init_normals(dn, false);
    EXPECT_NEAR(c.get_normal(0).z, 1.0f, 1e-4f);
    EXPECT_NEAR(c.get_normal(1).y, -1.0f, 1e-4f);
    // Writes point 0 alone, turning its normal from z to x.
    c.set_normals(two, 0, 1);
    EXPECT_NEAR(c.get_normal(0).x, 1.0f, 1e-4f);
    // The flags select which arrays exist after the init. The count rises from 2 to 4, so
    // positions must be allocated anew at that size and the normals set above must be gone.
    ASSERT_TRUE(c.init(4, true, false, true));
    EXPECT_TRUE(c.has_positions());
    EXPECT_TRUE(c.has_velocities());
    EXPECT_FALSE(c.has_normals());
    EXPECT_EQ(c.get_positions().get_count(), 4u);
}

} // namespace
