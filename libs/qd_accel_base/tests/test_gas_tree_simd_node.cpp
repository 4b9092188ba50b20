#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "qd_accel_base/gas_tree_simd_node.h"
#include "qd_math/ruzuz_bbox.h"

namespace {

// A ray as the callers hold it: float origin, double direction, a segment.
struct Ray {
    RUzuzVec3<float> origin;
    RUzuzVec3<double> direction;
    float tnear = 0.0f;
    float tfar = std::numeric_limits<float>::infinity();
};

void put(GasSimdRays* blocks, const unsigned& i, const Ray& r)
{
    GasSimdRays& b = blocks[i / 4];
    float lanes[8][4] __attribute__((aligned(16)));
    for (unsigned v = 0; v < 8; ++v) {
        SimdF current = v < 3 ? b.origin[v] : v < 6 ? b.inverse_direction[v - 3] : v == 6 ? b.tnear : b.tfar;
        current.store(lanes[v]);
    }
    for (unsigned a = 0; a < 3; ++a) {
        lanes[a][i % 4] = r.origin[a];
        // The inverse is taken in double and narrowed, as the ray kernels do.
        lanes[3 + a][i % 4] = static_cast<float>(1.0 / r.direction[a]);
    }
    lanes[6][i % 4] = r.tnear;
    lanes[7][i % 4] = r.tfar;
    for (unsigned a = 0; a < 3; ++a) {
        b.origin[a] = SimdF::load(lanes[a]);
        b.inverse_direction[a] = SimdF::load(lanes[3 + a]);
    }
    b.tnear = SimdF::load(lanes[6]);
    b.tfar = SimdF::load(lanes[7]);
}

GasTreeSimdNode node_of(const RUzuzBbox3<float>& box)
{
    GasTreeSimdNode node;
    node.init(SimdF(box.min.x, box.min.y, box.min.z, 0.0f), SimdF(box.max.x, box.max.y, box.max.z, 0.0f));
    return node;
}

// Whether the closed segment meets the closed box, in double: the
// differences of floats are exact there and each quotient is off by one
// rounding of 2^-53, far below the float test's slack. With widen, the
// interval grows by that relative amount (for the no-false-hit check).
bool segment_meets(const Ray& r, const RUzuzBbox3<float>& box, const double& widen = 0.0)
{
    double entry = r.tnear, exit = r.tfar;
    for (unsigned a = 0; a < 3; ++a) {
        const double o = r.origin[a], d = r.direction[a];
        if (d == 0.0) {
            if (o < box.min[a] || o > box.max[a]) return false;
            continue;
        }
        double t0 = (double(box.min[a]) - o) / d, t1 = (double(box.max[a]) - o) / d;
        if (t0 > t1) std::swap(t0, t1);
        entry = std::max(entry, t0);
        exit = std::min(exit, t1);
    }
    return entry - std::abs(entry) * widen - 1e-30 * widen <= exit + std::abs(exit) * widen + 1e-30 * widen;
}

int test_one(const Ray& ray, const RUzuzBbox3<float>& box)
{
    GasSimdRays block[1];
    for (unsigned lane = 0; lane < 4; ++lane) put(block, lane, ray);
    SimdF tnear, tfar;
    return node_of(box).intersect_rays(block, 0, tnear, tfar);
}

}  // namespace

TEST(GasTreeSimdNode, IndexUpdatesWithinABlock)
{
    struct Case {
        int start, mask, first, last;
    };
    // first: the first hitting lane at or after start, else the next block;
    // last: the last at or before start, else the end of the previous block.
    const Case cases[] = {
        {5, 0b0100, 6, 3},  {5, 0b0001, 8, 4}, {6, 0b1000, 7, 3}, {6, 0b0010, 8, 5},
        {0, 0b0000, 4, -1}, {3, 0b1111, 3, 3}, {4, 0b1111, 4, 4}, {7, 0b0111, 8, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << ", mask " << c.mask);
        int first = c.start, last = c.start;
        GasTreeSimdNode::update_first_index(first, c.mask);
        GasTreeSimdNode::update_last_index(last, c.mask);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
    // Every start lane and mask against a lane-by-lane search.
    for (int start = 0; start < 8; ++start) {
        for (int mask = 0; mask < 16; ++mask) {
            int want_first = (start & ~3) + 4, want_last = (start & ~3) - 1;
            for (int lane = start & 3; lane < 4; ++lane)
                if (mask & (1 << lane)) {
                    want_first = (start & ~3) + lane;
                    break;
                }
            for (int lane = start & 3; lane >= 0; --lane)
                if (mask & (1 << lane)) {
                    want_last = (start & ~3) + lane;
                    break;
                }
            int first = start, last = start;
            GasTreeSimdNode::update_first_index(first, mask);
            GasTreeSimdNode::update_last_index(last, mask);
            EXPECT_EQ(first, want_first) << start << " " << mask;
            EXPECT_EQ(last, want_last) << start << " " << mask;
        }
    }
}

// Three blocks of rays along +z past a unit box; "hit" rays pass through it.
TEST(GasTreeSimdNode, RangeUpdatesSkipBlocksThatMiss)
{
    const RUzuzBbox3<float> box(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(1.0f));
    auto ray = [](bool hits) {
        Ray r;
        r.origin = RUzuzVec3<float>(hits ? 0.5f : 5.0f, 0.5f, -3.0f);
        r.direction = RUzuzVec3<double>(0.0, 0.0, 1.0);
        return r;
    };
    // Block 0: only lane 1; block 1: none; block 2: lanes 2 and 3.
    const bool hits[12] = {false, true, false, false, false, false, false, false, false, false, true, true};
    GasSimdRays blocks[3];
    for (unsigned i = 0; i < 12; ++i) put(blocks, i, ray(hits[i]));
    const GasTreeSimdNode node = node_of(box);
    SimdF tnear, tfar;

    struct Case {
        int first, last, first_after, last_after;
    };
    const Case cases[] = {
        // From lane 0 the first block already hits.
        {0, 11, 1, 11},
        // Only a lane before first hits in block 0: first leaves for block 1,
        // and the update stops there because block 0 had a hit.
        {2, 11, 4, 11},
        // From block 1 on: block 1 misses entirely, block 2 hits at lane 2.
        {5, 11, 10, 11},
        // Past last: nothing is tested beyond it.
        {4, 7, 8, 3},
        // A hit after last still stops the update from the back.
        {0, 9, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.first << " ... " << c.last);
        int first = c.first, last = c.last;
        node.update_first_ray(blocks, first, c.last, tnear, tfar);
        EXPECT_EQ(first, c.first_after);
        node.update_last_ray(blocks, c.first, last, tnear, tfar);
        EXPECT_EQ(last, c.last_after);
    }

    const int mask = node.intersect_rays(blocks, 11, tnear, tfar);
    EXPECT_EQ(mask, 0b1100);
    // The clipped interval of a hitting lane: entry 3, exit 4, widened a little.
    EXPECT_NEAR(tnear.get(3), 3.0f, 1e-5f);
    EXPECT_LE(tnear.get(3), 3.0f);
    EXPECT_NEAR(tfar.get(3), 4.0f, 1e-5f);
    EXPECT_GE(tfar.get(3), 4.0f);
}

TEST(GasTreeSimdNode, ParallelRaysAndFacePlanes)
{
    const RUzuzBbox3<float> box(RUzuzVec3<float>(-1.0f), RUzuzVec3<float>(1.0f));
    struct Case {
        const char* name;
        RUzuzVec3<float> origin;
        RUzuzVec3<double> direction;
        bool hits;
    };
    const Case cases[] = {
        // Entry +infinity and exit +infinity: outside the x slab, parallel to it.
        {"parallel outside below", {-2, 0, -5}, {0.0, 0.0, 1.0}, false},
        {"parallel outside above, -0 direction", {2, 0, -5}, {-0.0, 0.0, 1.0}, false},
        {"parallel inside", {0.5f, 0, -5}, {0.0, 0.0, 1.0}, true},
        // 0 x infinity on the face plane: the ray runs along the face.
        {"along the min face", {-1, 0, -5}, {0.0, 0.0, 1.0}, true},
        {"along the max face, -0", {1, 0, -5}, {-0.0, 0.0, 1.0}, true},
        {"along an edge", {-1, 1, -5}, {0.0, 0.0, 1.0}, true},
        {"starting inside", {0, 0, 0}, {0.3, -0.2, 0.1}, true},
        {"box behind the ray", {0, 0, 5}, {0.0, 0.0, 1.0}, false},
    };
    for (const Case& c : cases) {
        Ray r;
        r.origin = c.origin;
        r.direction = c.direction;
        EXPECT_EQ(test_one(r, box), c.hits ? 15 : 0) << c.name;
    }

    // A flat box, and a ray in its plane.
    const RUzuzBbox3<float> flat(RUzuzVec3<float>(-1.0f, 2.0f, -1.0f), RUzuzVec3<float>(1.0f, 2.0f, 1.0f));
    Ray in_plane;
    in_plane.origin = RUzuzVec3<float>(-5.0f, 2.0f, 0.0f);
    in_plane.direction = RUzuzVec3<double>(1.0, 0.0, 0.0);
    EXPECT_EQ(test_one(in_plane, flat), 15);
}

// Random and adversarial boxes and rays against the double oracle: a
// segment that meets a box is always reported; a reported box is never
// missed by more than a few float roundings.
TEST(GasTreeSimdNode, ConservativeAgainstBruteForce)
{
    std::mt19937 rng(20261219);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 7);
    unsigned must_hit = 0, reported = 0, cases = 0;

    for (unsigned round = 0; round < 10000; ++round) {
        // Boxes near the origin, far from it, and flat on one axis.
        const float offset = round % 3 == 1 ? 1e6f * unit(rng) : round % 3 == 2 ? 3e4f : 0.0f;
        RUzuzVec3<float> lo, hi;
        for (unsigned a = 0; a < 3; ++a) {
            const float c = offset + 10.0f * unit(rng);
            const float h = std::abs(unit(rng)) * 4.0f;
            lo[a] = c - h;
            hi[a] = c + h;
        }
        if (round % 5 == 0) hi[round % 3] = lo[round % 3];
        const RUzuzBbox3<float> box(lo, hi);

        GasSimdRays block[1];
        Ray rays[4];
        bool expected_hit[4];
        for (unsigned lane = 0; lane < 4; ++lane) {
            Ray& r = rays[lane];
            // A point on the box surface: a corner, an edge point or a face point.
            RUzuzVec3<float> p;
            const int kind = pick(rng);
            for (unsigned a = 0; a < 3; ++a) {
                const float s = 0.5f * (unit(rng) + 1.0f);
                p[a] = lo[a] + s * (hi[a] - lo[a]);
                if (p[a] > hi[a]) p[a] = hi[a];
            }
            for (unsigned a = 0; a < 3; ++a)
                if (kind & (1 << a)) p[a] = (unit(rng) < 0) ? lo[a] : hi[a];
            if (kind == 0) p[0] = lo[0];  // at least on a face
            for (unsigned a = 0; a < 3; ++a) r.origin[a] = p[a] + 20.0f * unit(rng);
            if (round % 7 == 3) r.origin[round % 3] = p[round % 3];  // axis-parallel component
            for (unsigned a = 0; a < 3; ++a) r.direction[a] = double(p[a]) - double(r.origin[a]);
            // The segment ends exactly at the surface point, starts there, or passes it.
            const int segment = (round + lane) % 4;
            r.tnear = segment == 1 ? 1.0f : 0.0f;
            r.tfar = segment == 0 ? 1.0f : segment == 2 ? std::numeric_limits<float>::infinity() : 3.0f;
            // Random rays that may well miss.
            if ((round + lane) % 9 == 0) {
                for (unsigned a = 0; a < 3; ++a) r.direction[a] = unit(rng);
                r.tnear = 0.0f;
                r.tfar = 100.0f * std::abs(unit(rng));
                expected_hit[lane] = segment_meets(r, box);
            } else {
                // Through a point of the closed box by construction.
                expected_hit[lane] = true;
                EXPECT_TRUE(segment_meets(r, box, 1e-12)) << "oracle, round " << round;
            }
            put(block, lane, r);
        }
        SimdF tnear, tfar;
        const int mask = node_of(box).intersect_rays(block, 0, tnear, tfar);
        for (unsigned lane = 0; lane < 4; ++lane) {
            ++cases;
            const bool got = (mask >> lane) & 1;
            if (expected_hit[lane]) {
                ++must_hit;
                EXPECT_TRUE(got) << "round " << round << " lane " << lane << ": a ray meeting its box was dropped";
            }
            if (got) {
                ++reported;
                EXPECT_TRUE(segment_meets(rays[lane], box, 1e-5))
                    << "round " << round << " lane " << lane << ": reported far from the box";
            }
        }
    }
    EXPECT_EQ(cases, 40000u);
    EXPECT_GT(must_hit, 30000u);
    EXPECT_GE(reported, must_hit);
}
