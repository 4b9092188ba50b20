#pragma once
// SimdF: four float lanes x, y, z, w held in one 16-byte aligned vector,
// for box tests four lanes at a time.
//
// - A default-made SimdF has undefined lanes, like a plain float.
// - Compares give masks: a lane is all ones where the test holds, zero
//   elsewhere. Ordered compares (<, <=, >, >=, ==) are false for a NaN lane,
//   != is true.
// - min(a, b) and max(a, b) give b's lane when either lane is NaN, and b's
//   lane when both are zeros (so min(-0, +0) is +0).
// - select, and, or and andnot work bit by bit, so a mask that is not all
//   ones or zero in a lane mixes bits; movemask reads the sign bits.
// - No multiply-add is fused: a product is rounded before it is added.
// - rcp() is the correctly rounded 1/x of each lane (a true division, not
//   the hardware estimate, whose bits differ between processors).
//
// The SSE2 path and the portable path (used without SSE2, or when
// QD_VECTOR_OPS_SCALAR is defined) give the same bits for every operation.

#include <bit>
#include <cstdint>

#if defined(__SSE2__) && !defined(QD_VECTOR_OPS_SCALAR)
#define QD_VECTOR_OPS_SSE2 1
#include <emmintrin.h>
#endif

class alignas(16) SimdF {
public:
    SimdF() = default;
    SimdF(const float& x, const float& y, const float& z, const float& w)
    {
#if QD_VECTOR_OPS_SSE2
        m_v = _mm_set_ps(w, z, y, x);
#else
        m_v[0] = x; m_v[1] = y; m_v[2] = z; m_v[3] = w;
#endif
    }
    // Every lane holds the value.
    explicit SimdF(const float& value)
    {
#if QD_VECTOR_OPS_SSE2
        m_v = _mm_set1_ps(value);
#else
        m_v[0] = m_v[1] = m_v[2] = m_v[3] = value;
#endif
    }

    // Lanes given as bit patterns (masks, special values).
    static constexpr SimdF from_bits(const uint32_t& x, const uint32_t& y, const uint32_t& z, const uint32_t& w)
    {
        SimdF r;
#if QD_VECTOR_OPS_SSE2
        r.m_v = (__m128)(__v4su){x, y, z, w};
#else
        r.m_v[0] = std::bit_cast<float>(x);
        r.m_v[1] = std::bit_cast<float>(y);
        r.m_v[2] = std::bit_cast<float>(z);
        r.m_v[3] = std::bit_cast<float>(w);
#endif
        return r;
    }

    // Four floats from 16-byte aligned memory.
    static SimdF load(const float* values)
    {
        SimdF r;
#if QD_VECTOR_OPS_SSE2
        r.m_v = _mm_load_ps(values);
#else
        for (int i = 0; i < 4; ++i) r.m_v[i] = values[i];
#endif
        return r;
    }
    // Into 16-byte aligned memory.
    void store(float* values) const
    {
#if QD_VECTOR_OPS_SSE2
        _mm_store_ps(values, m_v);
#else
        for (int i = 0; i < 4; ++i) values[i] = m_v[i];
#endif
    }
    // Four 32-bit integers (any alignment), each rounded to the nearest float.
    static SimdF from_int(const int32_t* values)
    {
        SimdF r;
#if QD_VECTOR_OPS_SSE2
        r.m_v = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
#else
        for (int i = 0; i < 4; ++i) r.m_v[i] = static_cast<float>(values[i]);
#endif
        return r;
    }

    // The four bytes of packed, lowest first, each as the float of its
    // value (exact: 0 to 255).
    static SimdF from_bytes(const uint32_t& packed)
    {
        SimdF r;
#if QD_VECTOR_OPS_SSE2
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(packed));
        r.m_v = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
#else
        for (int i = 0; i < 4; ++i) r.m_v[i] = static_cast<float>((packed >> (8 * i)) & 0xFFu);
#endif
        return r;
    }

    // lane < 4: 0 x, 1 y, 2 z, 3 w.
    float get(const unsigned int& lane) const { return m_v[lane]; }
    float x() const { return m_v[0]; }
    float y() const { return m_v[1]; }
    float z() const { return m_v[2]; }
    float w() const { return m_v[3]; }

    // Every lane holds this vector's lane `lane`.
    template <unsigned int lane>
    SimdF broadcast() const
    {
        static_assert(lane < 4, "SimdF has four lanes");
        SimdF r;
#if QD_VECTOR_OPS_SSE2
        r.m_v = _mm_shuffle_ps(m_v, m_v, _MM_SHUFFLE(lane, lane, lane, lane));
#else
        r.m_v[0] = r.m_v[1] = r.m_v[2] = r.m_v[3] = m_v[lane];
#endif
        return r;
    }

    friend SimdF operator+(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_add_ps(a.m_v, b.m_v));
#else
        return a.lanewise(b, [](float p, float q) { return p + q; });
#endif
    }
    friend SimdF operator-(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_sub_ps(a.m_v, b.m_v));
#else
        return a.lanewise(b, [](float p, float q) { return p - q; });
#endif
    }
    friend SimdF operator*(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_mul_ps(a.m_v, b.m_v));
#else
        return a.lanewise(b, [](float p, float q) { return p * q; });
#endif
    }
    // 1/x per lane, correctly rounded: ±0 gives ±inf, ±inf gives ±0, NaN
    // stays NaN; subnormal lanes are neither flushed nor taken as zero.
    SimdF rcp() const
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_div_ps(_mm_set1_ps(1.0f), m_v));
#else
        SimdF r;
        for (int i = 0; i < 4; ++i) r.m_v[i] = 1.0f / m_v[i];
        return r;
#endif
    }

    SimdF& operator+=(const SimdF& o) { return *this = *this + o; }
    SimdF& operator-=(const SimdF& o) { return *this = *this - o; }
    SimdF& operator*=(const SimdF& o) { return *this = *this * o; }

    friend SimdF min(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_min_ps(a.m_v, b.m_v));
#else
        return a.lanewise(b, [](float p, float q) { return p < q ? p : q; });
#endif
    }
    friend SimdF max(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_max_ps(a.m_v, b.m_v));
#else
        return a.lanewise(b, [](float p, float q) { return p > q ? p : q; });
#endif
    }

    friend SimdF operator<(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_cmplt_ps(a.m_v, b.m_v));
#else
        return a.lanemask(b, [](float p, float q) { return p < q; });
#endif
    }
    friend SimdF operator<=(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_cmple_ps(a.m_v, b.m_v));
#else
        return a.lanemask(b, [](float p, float q) { return p <= q; });
#endif
    }
    friend SimdF operator>(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_cmpgt_ps(a.m_v, b.m_v));
#else
        return a.lanemask(b, [](float p, float q) { return p > q; });
#endif
    }
    friend SimdF operator>=(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_cmpge_ps(a.m_v, b.m_v));
#else
        return a.lanemask(b, [](float p, float q) { return p >= q; });
#endif
    }
    friend SimdF operator==(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_cmpeq_ps(a.m_v, b.m_v));
#else
        return a.lanemask(b, [](float p, float q) { return p == q; });
#endif
    }
    friend SimdF operator!=(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_cmpneq_ps(a.m_v, b.m_v));
#else
        return a.lanemask(b, [](float p, float q) { return p != q; });
#endif
    }
    // All ones where neither lane is NaN: (a == a) & (b == b) in one step.
    friend SimdF ordered(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_cmpord_ps(a.m_v, b.m_v));
#else
        return a.lanemask(b, [](float p, float q) { return p == p && q == q; });
#endif
    }

    friend SimdF operator&(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_and_ps(a.m_v, b.m_v));
#else
        return a.lanebits(b, [](uint32_t p, uint32_t q) { return p & q; });
#endif
    }
    friend SimdF operator|(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_or_ps(a.m_v, b.m_v));
#else
        return a.lanebits(b, [](uint32_t p, uint32_t q) { return p | q; });
#endif
    }
    // The bits of b that are clear in a: (not a) and b.
    friend SimdF andnot(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_andnot_ps(a.m_v, b.m_v));
#else
        return a.lanebits(b, [](uint32_t p, uint32_t q) { return ~p & q; });
#endif
    }
    // The bits of a where the mask is set, of b elsewhere.
    friend SimdF select(const SimdF& mask, const SimdF& a, const SimdF& b)
    {
        return (mask & a) | andnot(mask, b);
    }

    // Lanes rearranged from two vectors: (a.x, b.x, a.y, b.y),
    // (a.z, b.z, a.w, b.w), (a.x, a.y, b.x, b.y) and (a.z, a.w, b.z, b.w).
    friend SimdF interleave_low(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_unpacklo_ps(a.m_v, b.m_v));
#else
        return SimdF(a.m_v[0], b.m_v[0], a.m_v[1], b.m_v[1]);
#endif
    }
    friend SimdF interleave_high(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_unpackhi_ps(a.m_v, b.m_v));
#else
        return SimdF(a.m_v[2], b.m_v[2], a.m_v[3], b.m_v[3]);
#endif
    }
    friend SimdF low_halves(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_movelh_ps(a.m_v, b.m_v));
#else
        return SimdF(a.m_v[0], a.m_v[1], b.m_v[0], b.m_v[1]);
#endif
    }
    friend SimdF high_halves(const SimdF& a, const SimdF& b)
    {
#if QD_VECTOR_OPS_SSE2
        return SimdF(_mm_movehl_ps(b.m_v, a.m_v));
#else
        return SimdF(a.m_v[2], a.m_v[3], b.m_v[2], b.m_v[3]);
#endif
    }

    // Bit j is the sign bit of lane j.
    int movemask() const
    {
#if QD_VECTOR_OPS_SSE2
        return _mm_movemask_ps(m_v);
#else
        int mask = 0;
        for (int i = 0; i < 4; ++i) mask |= static_cast<int>(std::bit_cast<uint32_t>(m_v[i]) >> 31) << i;
        return mask;
#endif
    }

    // Mask of the lanes that are neither infinite nor NaN (exponent bits not all ones).
    SimdF is_finite() const
    {
#if QD_VECTOR_OPS_SSE2
        const __m128i exponent = _mm_set1_epi32(0x7F800000);
        const __m128i bits = _mm_and_si128(_mm_castps_si128(m_v), exponent);
        const __m128i special = _mm_cmpeq_epi32(bits, exponent);
        return SimdF(_mm_castsi128_ps(_mm_xor_si128(special, _mm_set1_epi32(-1))));
#else
        SimdF r;
        for (int i = 0; i < 4; ++i)
            r.m_v[i] = std::bit_cast<float>((std::bit_cast<uint32_t>(m_v[i]) & 0x7F800000u) != 0x7F800000u ? ~0u : 0u);
        return r;
#endif
    }

    // Lanes x, y and z all ones, w zero: `v & s_mask_xyz` clears the fourth lane.
    static const SimdF s_mask_xyz;

private:
#if QD_VECTOR_OPS_SSE2
    explicit SimdF(const __m128& v) : m_v(v) {}
    __m128 m_v;
#else
    template <class F>
    SimdF lanewise(const SimdF& o, F f) const
    {
        SimdF r;
        for (int i = 0; i < 4; ++i) r.m_v[i] = f(m_v[i], o.m_v[i]);
        return r;
    }
    template <class F>
    SimdF lanemask(const SimdF& o, F f) const
    {
        SimdF r;
        for (int i = 0; i < 4; ++i) r.m_v[i] = std::bit_cast<float>(f(m_v[i], o.m_v[i]) ? ~0u : 0u);
        return r;
    }
    template <class F>
    SimdF lanebits(const SimdF& o, F f) const
    {
        SimdF r;
        for (int i = 0; i < 4; ++i)
            r.m_v[i] = std::bit_cast<float>(f(std::bit_cast<uint32_t>(m_v[i]), std::bit_cast<uint32_t>(o.m_v[i])));
        return r;
    }
    float m_v[4];
#endif
};

inline constexpr SimdF SimdF::s_mask_xyz = SimdF::from_bits(~0u, ~0u, ~0u, 0u);
