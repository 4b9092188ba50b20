#pragma once
// The decoder of a compressed node's box code, inline for the walks (it
// runs once per child pair and code source).

#include <cstdint>

#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_vector_ops/simd_f.h"

// The float nearest 1/255 (bit pattern 0x3B808081).
constexpr float GAS_INV_255 = 0.003921568859368563f;

// Lane masks of the three owner bits of a plane kind.
inline constexpr SimdF GAS_OWNER_MASKS[8] = {
    SimdF::from_bits(0, 0, 0, 0),     SimdF::from_bits(~0u, 0, 0, 0),     SimdF::from_bits(0, ~0u, 0, 0),
    SimdF::from_bits(~0u, ~0u, 0, 0), SimdF::from_bits(0, 0, ~0u, 0),     SimdF::from_bits(~0u, 0, ~0u, 0),
    SimdF::from_bits(0, ~0u, ~0u, 0), SimdF::from_bits(~0u, ~0u, ~0u, 0),
};

// The children's boxes inside the decoded parent: each coded plane is
// parent minimum + offset x step (or maximum - offset x step), clamped to
// the parent, and goes to the child its owner bit names.
[[gnu::always_inline]] inline void gas_decode_box_code(const GasCompressedTree::BoxCode& code, const SimdF& parent_min,
                                                       const SimdF& parent_max, SimdF& first_min, SimdF& first_max,
                                                       SimdF& second_min, SimdF& second_max)
{
    // Lanes set one by one: an integer array written in pieces and read
    // back as one vector stalls the load on every node.
    const SimdF lo_offsets(float(code.min_offsets[0]), float(code.min_offsets[1]), float(code.min_offsets[2]), 0.0f);
    const SimdF hi_offsets(float(code.max_offsets[0]), float(code.max_offsets[1]), float(code.max_offsets[2]), 0.0f);
    const SimdF step = (parent_max - parent_min) * SimdF(GAS_INV_255);
    const SimdF lo = min(parent_min + lo_offsets * step, parent_max);
    const SimdF hi = max(parent_max - hi_offsets * step, parent_min);
    const SimdF& owns_min = GAS_OWNER_MASKS[code.owner_bits & 7];
    const SimdF& owns_max = GAS_OWNER_MASKS[(code.owner_bits >> 3) & 7];
    first_min = select(owns_min, lo, parent_min);
    first_max = select(owns_max, hi, parent_max);
    second_min = select(owns_min, parent_min, lo);
    second_max = select(owns_max, parent_max, hi);
}
