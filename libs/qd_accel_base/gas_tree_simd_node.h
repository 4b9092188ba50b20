#pragma once
// GasTreeSimdNode: one box tested against four rays at a time, and the
// bookkeeping of which rays of a contiguous range still hit it.
//
// The slab test is conservative: every product and difference of the float
// test is rounded, so a ray that grazes a corner, runs along a face or ends
// exactly on the box could come out an ulp short. The entry is therefore
// moved down and the exit up by a bound on that rounding before they are
// compared, and a slab whose distances are undefined (a ray lying in the
// plane of a face, 0 x infinity) does not restrict the ray. A test may
// report a box that the ray misses by a few ulps; it never drops one it
// meets. Rays whose origins were rounded from double carry, per block, a
// further slack in distance that covers that rounding.

#include <bit>
#include <cstdint>

#include "qd_vector_ops/simd_f.h"

// One block of four rays; lane j holds ray 4b + j of block b, so ray i is
// in block i / 4, lane i % 4.
struct GasSimdRays {
    SimdF origin[3];
    SimdF inverse_direction[3];
    SimdF tnear;
    SimdF tfar;
};

class GasTreeSimdNode {
public:
    // The lowest set bit of a 4-bit mask, 4 for an empty mask.
    static const int s_mask_to_first_index[16];
    // The highest set bit, -1 for an empty mask.
    static const int s_mask_to_last_index[16];
    // The lanes at or after a lane.
    static const int s_first_index_to_mask[4];
    // The lanes at or before a lane.
    static const int s_last_index_to_mask[4];

    // A bound on the relative rounding of one slab distance (difference,
    // product and the float inverse direction), with room to spare.
    static constexpr float s_rounding = 4.76837158203125e-07f;  // 2^-21

    GasTreeSimdNode() = default;

    // Broadcasts the x, y and z lanes of the corners.
    void init(const SimdF& min, const SimdF& max)
    {
        m_min[0] = min.broadcast<0>();
        m_min[1] = min.broadcast<1>();
        m_min[2] = min.broadcast<2>();
        m_max[0] = max.broadcast<0>();
        m_max[1] = max.broadcast<1>();
        m_max[2] = max.broadcast<2>();
    }

    // Tests the block holding ray index. On return tnear and tfar hold each
    // lane's clipped interval, widened by the rounding bound; the result has
    // bit j set when lane j hits.
    int intersect_rays(const GasSimdRays* rays, const unsigned& index, SimdF& tnear, SimdF& tfar) const
    {
        return intersect_rays(rays, nullptr, index, tnear, tfar);
    }
    // The same with slack[b] added on both sides of block b (null: none).
    int intersect_rays(const GasSimdRays* rays, const SimdF* slack, const unsigned& index, SimdF& tnear,
                       SimdF& tfar) const
    {
        const GasSimdRays& block = rays[index >> 2];
        const SimdF infinity(std::bit_cast<float>(0x7F800000u));
        const SimdF minus_infinity(std::bit_cast<float>(0xFF800000u));
        SimdF entry = block.tnear;
        SimdF exit = block.tfar;
        for (unsigned a = 0; a < 3; ++a) {
            const SimdF t0 = (m_min[a] - block.origin[a]) * block.inverse_direction[a];
            const SimdF t1 = (m_max[a] - block.origin[a]) * block.inverse_direction[a];
            // 0 x infinity: the ray lies in a face plane and the slab holds it.
            const SimdF undefined = (t0 != t0) | (t1 != t1);
            entry = max(entry, select(undefined, minus_infinity, min(t0, t1)));
            exit = min(exit, select(undefined, infinity, max(t0, t1)));
        }
        const SimdF rounding(s_rounding);
        const SimdF sign = SimdF::from_bits(0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u);
        tnear = entry - andnot(sign, entry) * rounding;
        tfar = exit + andnot(sign, exit) * rounding;
        if (slack) {
            tnear = tnear - slack[index >> 2];
            tfar = tfar + slack[index >> 2];
        }
        return (entry.is_finite() & (tnear <= tfar)).movemask();
    }

    // Moves first to the first hitting lane at or after it in its block, or
    // to the start of the next block when none hits.
    static void update_first_index(int& first, const int& mask)
    {
        first = (first & ~3) + s_mask_to_first_index[s_first_index_to_mask[first & 3] & mask];
    }
    // Moves last to the last hitting lane at or before it in its block, or
    // to the end of the previous block when none hits.
    static void update_last_index(int& last, const int& mask)
    {
        last = (last & ~3) + s_mask_to_last_index[s_last_index_to_mask[last & 3] & mask];
    }

    // Advances first block by block until a block has a hitting lane (even
    // one before first) or first passes last.
    void update_first_ray(const GasSimdRays* rays, int& first, const int& last, SimdF& tnear, SimdF& tfar) const
    {
        update_first_ray(rays, nullptr, first, last, tnear, tfar);
    }
    void update_first_ray(const GasSimdRays* rays, const SimdF* slack, int& first, const int& last, SimdF& tnear,
                          SimdF& tfar) const
    {
        while (first <= last) {
            const int mask = intersect_rays(rays, slack, static_cast<unsigned>(first), tnear, tfar);
            update_first_index(first, mask);
            if (mask) return;
        }
    }
    // The same from the back.
    void update_last_ray(const GasSimdRays* rays, const int& first, int& last, SimdF& tnear, SimdF& tfar) const
    {
        update_last_ray(rays, nullptr, first, last, tnear, tfar);
    }
    void update_last_ray(const GasSimdRays* rays, const SimdF* slack, const int& first, int& last, SimdF& tnear,
                         SimdF& tfar) const
    {
        while (last >= first) {
            const int mask = intersect_rays(rays, slack, static_cast<unsigned>(last), tnear, tfar);
            update_last_index(last, mask);
            if (mask) return;
        }
    }

private:
    SimdF m_min[3];
    SimdF m_max[3];
};
