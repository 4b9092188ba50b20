#pragma once
// The decoder of a compressed node's box code, inline for the walks (it
// runs once per child pair and code source).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/gas_tree_traversal.h"
#include "qd_vector_ops/simd_f.h"

// The float nearest 1/255 (bit pattern 0x3B808081).
constexpr float GAS_INV_255 = 0.003921568859368563f;

// Lane masks of the three owner bits of a plane kind.
inline constexpr SimdF GAS_OWNER_MASKS[8] = {
    SimdF::from_bits(0, 0, 0, 0),     SimdF::from_bits(~0u, 0, 0, 0),     SimdF::from_bits(0, ~0u, 0, 0),
    SimdF::from_bits(~0u, ~0u, 0, 0), SimdF::from_bits(0, 0, ~0u, 0),     SimdF::from_bits(~0u, 0, ~0u, 0),
    SimdF::from_bits(0, ~0u, ~0u, 0), SimdF::from_bits(~0u, ~0u, ~0u, 0),
};

// Both masks of a code's six owner bits (the minimum planes' bits 0-2, the
// maximum planes' bits 3-5), side by side: one index finds the two.
struct GasOwnerMaskPair {
    SimdF min, max;
};
constexpr std::array<GasOwnerMaskPair, 64> gas_owner_mask_pairs()
{
    std::array<GasOwnerMaskPair, 64> pairs{};
    for (unsigned k = 0; k < 64; ++k) pairs[k] = GasOwnerMaskPair{GAS_OWNER_MASKS[k & 7], GAS_OWNER_MASKS[k >> 3]};
    return pairs;
}
inline constexpr std::array<GasOwnerMaskPair, 64> GAS_OWNER_MASK_PAIRS = gas_owner_mask_pairs();

// The three minimum offsets, the first lowest, in a word whose top byte is
// 0; and the three maximum offsets alike. Little-endian: one load of four
// bytes of the code each (the owner bits sit between the two runs).
[[gnu::always_inline]] inline uint32_t gas_min_offsets(const GasCompressedTree::BoxCode& code)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t word;
    std::memcpy(&word, code.min_offsets, 4);
    return word & 0x00FFFFFFu;
#else
    return uint32_t(code.min_offsets[0]) | uint32_t(code.min_offsets[1]) << 8 | uint32_t(code.min_offsets[2]) << 16;
#endif
}
[[gnu::always_inline]] inline uint32_t gas_max_offsets(const GasCompressedTree::BoxCode& code)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t word;
    std::memcpy(&word, &code.owner_bits, 4);
    return word >> 8;
#else
    return uint32_t(code.max_offsets[0]) | uint32_t(code.max_offsets[1]) << 8 | uint32_t(code.max_offsets[2]) << 16;
#endif
}

// The three offsets of a word as floats, the fourth lane 0. The AVX2
// walks widen the bytes in one step (SSE4.1); the values are the same.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
[[gnu::target("avx2")]] inline SimdF gas_offset_lanes_avx2(const uint32_t& packed)
{
    return std::bit_cast<SimdF>(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(packed)))));
}
[[gnu::target("avx2")]] inline SimdF gas_offset_words_avx2(const __m128i& bytes)
{
    return std::bit_cast<SimdF>(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(bytes)));
}
#endif
template <bool BLEND>
[[gnu::always_inline]] inline SimdF gas_offset_lanes(const uint32_t& packed)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if constexpr (BLEND) return gas_offset_lanes_avx2(packed);
#endif
    return SimdF::from_bytes(packed);
}

// Both offset runs of a node's code from one load of its first eight bytes
// (the code and the node's flags): the minimum offsets with the owner bits
// in the fourth lane, the maximum offsets with the flags there. A fourth
// lane of a parent box is 0, so its step is 0 and the stray byte leaves
// the children's fourth lanes 0 too.
template <bool BLEND>
[[gnu::always_inline]] inline void gas_node_offset_lanes(const GasCompressedTree::Node& node, SimdF& lo, SimdF& hi)
{
    static_assert(offsetof(GasCompressedTree::Node, code) == 0 && offsetof(GasCompressedTree::Node, flags) == 7,
                  "a node starts with its code and flags");
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&node));
    if constexpr (BLEND) {
        lo = gas_offset_words_avx2(bytes);
        hi = gas_offset_words_avx2(_mm_srli_epi64(bytes, 32));
    } else {
        const __m128i zero = _mm_setzero_si128();
        const __m128i words = _mm_unpacklo_epi8(bytes, zero);
        lo = std::bit_cast<SimdF>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)));
        hi = std::bit_cast<SimdF>(_mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero)));
    }
#else
    lo = gas_offset_lanes<BLEND>(gas_min_offsets(node.code));
    hi = gas_offset_lanes<BLEND>(gas_max_offsets(node.code));
#endif
}

// The children's boxes inside the decoded parent: each coded plane is
// parent minimum + offset x step (or maximum - offset x step), clamped to
// the parent, and goes to the child its owner bit names. BLEND (the AVX2
// walks) picks the planes by blends, with the same bits.
template <bool BLEND = false>
[[gnu::always_inline]] inline void gas_decode_box_offsets(const GasCompressedTree::BoxCode& code,
                                                          const SimdF& lo_offsets, const SimdF& hi_offsets,
                                                          const SimdF& parent_min, const SimdF& parent_max,
                                                          SimdF& first_min, SimdF& first_max, SimdF& second_min,
                                                          SimdF& second_max)
{
    const SimdF step = (parent_max - parent_min) * SimdF(GAS_INV_255);
    const SimdF lo = min(parent_min + lo_offsets * step, parent_max);
    const SimdF hi = max(parent_max - hi_offsets * step, parent_min);
    const GasOwnerMaskPair& owns = GAS_OWNER_MASK_PAIRS[code.owner_bits & 63];
    const SimdF& owns_min = owns.min;
    const SimdF& owns_max = owns.max;
    first_min = gas_traversal::pick<BLEND>(owns_min, lo, parent_min);
    first_max = gas_traversal::pick<BLEND>(owns_max, hi, parent_max);
    second_min = gas_traversal::pick<BLEND>(owns_min, parent_min, lo);
    second_max = gas_traversal::pick<BLEND>(owns_max, parent_max, hi);
}

template <bool BLEND = false>
[[gnu::always_inline]] inline void gas_decode_box_code(const GasCompressedTree::BoxCode& code, const SimdF& parent_min,
                                                       const SimdF& parent_max, SimdF& first_min, SimdF& first_max,
                                                       SimdF& second_min, SimdF& second_max)
{
    // The three offsets packed in a register and widened together (an
    // integer array written in pieces and read back as one vector would
    // stall the load on every node); the fourth lane is 0.
    gas_decode_box_offsets<BLEND>(code, gas_offset_lanes<BLEND>(gas_min_offsets(code)),
                                  gas_offset_lanes<BLEND>(gas_max_offsets(code)), parent_min, parent_max, first_min,
                                  first_max, second_min, second_max);
}

// The same for a node of the static codes, its offsets read in one load.
template <bool BLEND = false>
[[gnu::always_inline]] inline void gas_decode_node_code(const GasCompressedTree::Node& node, const SimdF& parent_min,
                                                        const SimdF& parent_max, SimdF& first_min, SimdF& first_max,
                                                        SimdF& second_min, SimdF& second_max)
{
    SimdF lo_offsets, hi_offsets;
    gas_node_offset_lanes<BLEND>(node, lo_offsets, hi_offsets);
    gas_decode_box_offsets<BLEND>(node.code, lo_offsets, hi_offsets, parent_min, parent_max, first_min, first_max,
                                  second_min, second_max);
}
