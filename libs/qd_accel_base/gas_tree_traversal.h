#pragma once
// The traversal kernels shared by the tree forms: a single ray through the
// child pairs (all hits, extent, nearest), the ranged packet walk, and the
// frustum and ray-frustum walks. A kernel sees its tree through a view
// with this interface:
//
//     bool is_leaf(node), unsigned first_child(node), unsigned leaf_number(node),
//     unsigned order(node, const bool* sign)    0: first child first
//     void box(node, SimdF& min, SimdF& max)    lanes x, y, z; w 0
//
// and reaches items only through the leaf functor it is given.
//
// Boxes are tested in float against rays given in double. Every rounding
// of that is covered: ray origins and far distances are rounded outward,
// the slab distances are widened by a bound on their own rounding and on
// the rounding of the origin, and plane tests keep a margin relative to
// the magnitudes involved. A ray whose segment meets a leaf's box always
// reaches the leaf; a box it misses by a few ulps may be visited too.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_accel_base/gas_tree_simd_node.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_float_rounding.h"
#include "qd_math/ruzuz_frustum.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_vector_ops/simd_f.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace gas_traversal {

constexpr float INF = std::numeric_limits<float>::infinity();
// The relative widening of a slab distance (see GasTreeSimdNode).
constexpr float ROUNDING = GasTreeSimdNode::s_rounding;
// 0.99999994, the largest float below 1.
constexpr float ONE_MINUS_EPSILON = 0.99999994f;
constexpr float FLOAT_EPSILON = 1.1920929e-07f;

// select() for masks of whole lanes (compares, lane tables). With BLEND
// (the AVX2 walks) the lane goes by the mask's sign bit, one blend; for
// whole lanes the bits are the same. The SSE2 walks keep select(): the
// sign test would cost them a compare more.
typedef int32_t GasLanes __attribute__((vector_size(16)));
static_assert(sizeof(GasLanes) == sizeof(SimdF), "a lane vector is a SimdF's bits");
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The blend instruction itself, in asm: written as a lane test on the
// sign, or through the intrinsic (which the compiler lowers to that test),
// the compiler compares the mask with zero before each blend. Not
// always_inline: it cannot inline into the plain-set helpers, only into
// the AVX2 kernels (which inline everything).
[[gnu::target("avx2")]] inline SimdF blend_by_sign(const SimdF& mask, const SimdF& a, const SimdF& b)
{
    __m128 picked;
    asm("vblendvps %3, %2, %1, %0"
        : "=x"(picked)
        : "x"(std::bit_cast<__m128>(b)), "x"(std::bit_cast<__m128>(a)), "x"(std::bit_cast<__m128>(mask)));
    return std::bit_cast<SimdF>(picked);
}
#endif
template <bool BLEND>
[[gnu::always_inline]] inline SimdF pick(const SimdF& mask, const SimdF& a, const SimdF& b)
{
    if constexpr (BLEND) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        return blend_by_sign(mask, a, b);
#else
        const GasLanes m = std::bit_cast<GasLanes>(mask);
        return std::bit_cast<SimdF>(m < 0 ? std::bit_cast<GasLanes>(a) : std::bit_cast<GasLanes>(b));
#endif
    } else {
        return select(mask, a, b);
    }
}

// The next float towards +infinity and towards -infinity, for finite f.
inline float next_up(const float& f)
{
    if (f == 0.0f) return std::numeric_limits<float>::denorm_min();
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    return std::bit_cast<float>(f > 0.0f ? bits + 1 : bits - 1);
}
inline float next_down(const float& f) { return -next_up(-f); }

// The largest float not above v, and the smallest not below it.
inline float round_down(const double& v)
{
    const float f = ruzuz_to_float(v);
    return static_cast<double>(f) > v ? next_down(f) : f;
}
inline float round_up(const double& v)
{
    const float f = ruzuz_to_float(v);
    return static_cast<double>(f) < v ? next_up(f) : f;
}

// A double box narrowed to float that still holds it.
inline RUzuzBbox3<float> narrow_outward(const RUzuzBbox3<double>& box)
{
    return RUzuzBbox3<float>(RUzuzVec3<float>(round_down(box.min.x), round_down(box.min.y), round_down(box.min.z)),
                             RUzuzVec3<float>(round_up(box.max.x), round_up(box.max.y), round_up(box.max.z)));
}

// Plain comparisons: no library call, and the operands here are never NaN.
inline float max2(const float& a, const float& b) { return a > b ? a : b; }
inline float min2(const float& a, const float& b) { return a < b ? a : b; }

// The start of a ray's interval in float, never above the double one.
inline float start_distance(const double& tnear)
{
    const float t = round_down(tnear);
    return t > 0.0f ? t * ONE_MINUS_EPSILON : t;
}

// How far the rounding of the origin to float can move a slab distance,
// in double: the exact rounding error times the inverse direction, the
// largest over the axes. An axis the ray runs parallel to has an exact
// origin test and adds nothing. Infinite for an origin beyond the float
// range (such a ray goes by FarAxes).
// origin_drift, with the ray's origin and inverse direction in float (x,
// y, z, 0) as the box tests read them.
inline double float_lanes(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& inverse, SimdF& float_origin,
                          SimdF& float_inverse)
{
#if defined(__GNUC__) && defined(__SSE2__)
    // x and y in one register, z in another: every lane as the loop below
    // (a skipped axis gives 0, a NaN drift loses to the running maximum,
    // and no drift is -0), so the bits are the loop's.
    const __m128d o_xy = _mm_loadu_pd(&origin.x), o_z = _mm_load_sd(&origin.z);
    const __m128d i_xy = _mm_loadu_pd(&inverse.x), i_z = _mm_load_sd(&inverse.z);
    __m128 f_xy = _mm_cvtpd_ps(o_xy), f_z = _mm_cvtsd_ss(_mm_setzero_ps(), o_z);
    // The float origin in registers the compiler cannot see into, so the
    // round trip stays (see ruzuz_to_float).
    asm("" : "+x"(f_xy), "+x"(f_z));
    float_origin = std::bit_cast<SimdF>(_mm_movelh_ps(f_xy, f_z));
    float_inverse = std::bit_cast<SimdF>(_mm_movelh_ps(_mm_cvtpd_ps(i_xy), _mm_cvtsd_ss(_mm_setzero_ps(), i_z)));
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    const __m128d a_xy = _mm_and_pd(i_xy, magnitude), a_z = _mm_and_pd(i_z, magnitude);
    const __m128d e_xy = _mm_and_pd(_mm_sub_pd(o_xy, _mm_cvtps_pd(f_xy)), magnitude);
    const __m128d e_z = _mm_and_pd(_mm_sub_sd(o_z, _mm_cvtss_sd(o_z, f_z)), magnitude);
    const __m128d d_xy = _mm_and_pd(_mm_mul_pd(e_xy, a_xy), _mm_cmplt_pd(a_xy, infinity));
    const __m128d d_z = _mm_and_pd(_mm_mul_sd(e_z, a_z), _mm_cmplt_sd(a_z, infinity));
    const __m128d m_xy = _mm_max_pd(d_xy, _mm_setzero_pd());
    const __m128d m = _mm_max_sd(_mm_unpackhi_pd(m_xy, m_xy), _mm_max_sd(d_z, m_xy));
    return _mm_cvtsd_f64(m);
#else
    float_origin = SimdF(static_cast<float>(origin.x), static_cast<float>(origin.y), static_cast<float>(origin.z), 0.0f);
    float_inverse =
        SimdF(static_cast<float>(inverse.x), static_cast<float>(inverse.y), static_cast<float>(inverse.z), 0.0f);
    double slack = 0.0;
    for (unsigned a = 0; a < 3; ++a) {
        if (!std::isfinite(inverse[a])) continue;
        const double error = std::fabs(origin[a] - ruzuz_float_round_trip(origin[a]));
        const double drift = error * std::fabs(inverse[a]);
        if (drift > slack) slack = drift;
    }
    return slack;
#endif
}
inline double origin_drift(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& inverse)
{
    SimdF float_origin, float_inverse;
    return float_lanes(origin, inverse, float_origin, float_inverse);
}
inline float drift_slack(const double& drift) { return drift > 0.0 ? round_up(drift * (1.0 + 1e-6)) : 0.0f; }

// An origin coordinate beyond the float range has no float to be tested
// with: its slabs would see an infinite origin and miss every box. One at
// or above 2^127 has a float, but its difference to a box on the other
// side can overflow to an infinity (two floats below 2^127 never do). Such
// an axis is left open instead (origin 0, inverse NaN: the slab holds the
// ray, as for 0 x infinity) and adds no slack; the other axes still cut, so
// the walk reaches at least the leaves the double test meets. Out of line:
// only a ray with such an origin comes here (far_origin).
constexpr float FAR_ORIGIN = 1.70141183e38f;  // 2^127
[[gnu::always_inline]] inline bool far_origin(const SimdF& float_origin)
{
    // A NaN lane compares false: such an origin keeps its plain path.
    return (andnot(SimdF(-0.0f), float_origin) >= SimdF(FAR_ORIGIN)).movemask() != 0;
}
struct FarAxes {
    float origin[3];
    float inverse[3];
    float slack;
};
[[gnu::cold, gnu::noinline]] inline FarAxes far_axes(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& inverse)
{
    FarAxes f;
    double slack = 0.0;
    for (unsigned a = 0; a < 3; ++a) {
        f.origin[a] = static_cast<float>(origin[a]);
        f.inverse[a] = static_cast<float>(inverse[a]);
        if (std::isfinite(origin[a]) && !(std::fabs(f.origin[a]) < FAR_ORIGIN)) {
            f.origin[a] = 0.0f;
            f.inverse[a] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        if (!std::isfinite(inverse[a])) continue;
        const double drift = std::fabs(origin[a] - ruzuz_float_round_trip(origin[a])) * std::fabs(inverse[a]);
        if (drift > slack) slack = drift;
    }
    f.slack = drift_slack(slack);
    return f;
}

// The slack of origin_drift, rounded up (with far_axes' open axes).
inline float origin_slack(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& inverse)
{
    SimdF float_origin, float_inverse;
    const double drift = float_lanes(origin, inverse, float_origin, float_inverse);
    if (far_origin(float_origin)) [[unlikely]]
        return far_axes(origin, inverse).slack;
    return drift_slack(drift);
}

// A ray's origin, inverse direction and slack in float, as the box tests
// read them.
inline void float_ray(const RUzuzBasicRay& ray, float* origin, float* inverse, float& slack)
{
    const RUzuzVec3<double>& o = ray.get_origin();
    const RUzuzVec3<double>& inv = ray.get_inverse_direction();
    SimdF float_origin, float_inverse;
    const double drift = float_lanes(o, inv, float_origin, float_inverse);
    if (far_origin(float_origin)) [[unlikely]] {
        const FarAxes f = far_axes(o, inv);
        for (unsigned a = 0; a < 3; ++a) origin[a] = f.origin[a], inverse[a] = f.inverse[a];
        slack = f.slack;
        return;
    }
    for (unsigned a = 0; a < 3; ++a) {
        origin[a] = static_cast<float>(o[a]);
        inverse[a] = static_cast<float>(inv[a]);
    }
    slack = drift_slack(drift);
}

// A walk's far distance, as one float or already in every lane (a walk
// that keeps it there saves a broadcast at every child pair).
[[gnu::always_inline]] inline SimdF far_lanes(const float& tfar) { return SimdF(tfar); }
[[gnu::always_inline]] inline const SimdF& far_lanes(const SimdF& tfar) { return tfar; }
[[gnu::always_inline]] inline float far_scalar(const float& tfar) { return tfar; }
[[gnu::always_inline]] inline float far_scalar(const SimdF& tfar) { return tfar.x(); }

// One ray in float for the child tests.
struct FloatRay {
    SimdF origin;
    SimdF inverse;
    // x and y of the origin and inverse direction, each twice (one lane
    // per child), and z four times: both children of a pair are tested
    // with one set of four-lane operations.
    SimdF origin_xy, inverse_xy, origin_z, inverse_z;
    float tnear = 0.0f;
    float slack = 0.0f;
    // tnear in every lane, made once rather than at every pair; the slack
    // as a pair test widens its two entries (lanes 0, 1: -slack) and two
    // exits (lanes 2, 3: +slack).
    SimdF tnear_lanes, slack_ends;

    void init(const RUzuzBasicRay& ray, const double& start)
    {
        const RUzuzVec3<double>& o = ray.get_origin();
        const RUzuzVec3<double>& inv = ray.get_inverse_direction();
        SimdF float_origin, float_inverse;
        const double drift = float_lanes(o, inv, float_origin, float_inverse);
        if (far_origin(float_origin)) [[unlikely]] {
            const FarAxes f = far_axes(o, inv);
            float_origin = SimdF(f.origin[0], f.origin[1], f.origin[2], 0.0f);
            float_inverse = SimdF(f.inverse[0], f.inverse[1], f.inverse[2], 0.0f);
            slack = f.slack;
        } else {
            slack = drift_slack(drift);
        }
        origin = float_origin;
        inverse = float_inverse;
        origin_xy = interleave_low(float_origin, float_origin);
        inverse_xy = interleave_low(float_inverse, float_inverse);
        origin_z = float_origin.broadcast<2>();
        inverse_z = float_inverse.broadcast<2>();
        tnear = start_distance(start);
        tnear_lanes = SimdF(tnear);
        slack_ends = SimdF(-slack, -slack, slack, slack);
    }

    // A finite origin and a finite nonzero inverse direction: against
    // finite boxes no slab distance is then 0 x infinity.
    bool closed_slabs() const
    {
        return origin.is_finite().movemask() == 15 &&
               ((inverse.is_finite() & (inverse != SimdF(0.0f))) & SimdF::s_mask_xyz).movemask() == 7;
    }

    // Entry into the box (widened down) when the ray's interval up to tfar
    // meets it; false otherwise. With a spot, the box grows by it on every
    // side.
    template <bool SPOT>
    bool test(const SimdF& box_min, const SimdF& box_max, const float& tfar, const SimdF& spot, float& entry) const
    {
        SimdF d0 = box_min - origin;
        SimdF d1 = box_max - origin;
        if constexpr (SPOT) {
            d0 = d0 - spot;
            d1 = d1 + spot;
        }
        const SimdF t0 = d0 * inverse;
        const SimdF t1 = d1 * inverse;
        // 0 x infinity: the ray lies in a face plane and the slab holds it;
        // the fourth lane never restricts.
        const SimdF defined = ordered(t0, t1) & SimdF::s_mask_xyz;
        const SimdF lo = select(defined, min(t0, t1), SimdF(-INF));
        const SimdF hi = select(defined, max(t0, t1), SimdF(INF));
        const float e = max2(max2(lo.x(), lo.y()), max2(lo.z(), tnear));
        const float x = min2(min2(hi.x(), hi.y()), min2(hi.z(), tfar));
        return widen(e, x, entry);
    }

    // The two boxes of a child pair at once: bit 0 when the first is hit,
    // bit 1 the second, with their entries.
    template <bool SPOT, bool BLEND = false, bool OPEN = true, class Far = float>
    [[gnu::always_inline]] int test_pair(const float* a, const float* b, const Far& tfar, const SimdF& spot,
                                         float& entry_a, float& entry_b) const
    {
        // a and b (16-byte aligned): min x, y, z, value, max x, y, z, flags.
        return test_pair<SPOT, BLEND, OPEN>(SimdF::load(a), SimdF::load(a + 4), SimdF::load(b), SimdF::load(b + 4),
                                            tfar, spot, entry_a, entry_b);
    }

    // The same on the two boxes' minimum and maximum corners (a0, a1 and
    // b0, b1; the fourth lanes are not read). OPEN false: the caller knows
    // no slab distance is 0 x infinity (finite origin and boxes, finite
    // nonzero inverse direction), so every slab is defined and the
    // selects, which would keep every lane, are left out.
    template <bool SPOT, bool BLEND = false, bool OPEN = true, class Far = float>
    [[gnu::always_inline]] int test_pair(const SimdF& a0, const SimdF& a1, const SimdF& b0, const SimdF& b1,
                                         const Far& tfar, const SimdF& spot, float& entry_a, float& entry_b) const
    {
        const SimdF z0 = interleave_high(a0, b0), z1 = interleave_high(a1, b1);
        SimdF d0_xy = interleave_low(a0, b0) - origin_xy;
        SimdF d1_xy = interleave_low(a1, b1) - origin_xy;
        SimdF d0_z = low_halves(z0, z0) - origin_z;
        SimdF d1_z = low_halves(z1, z1) - origin_z;
        if constexpr (SPOT) {
            d0_xy = d0_xy - spot;
            d1_xy = d1_xy + spot;
            d0_z = d0_z - spot;
            d1_z = d1_z + spot;
        }
        const SimdF t0_xy = d0_xy * inverse_xy, t1_xy = d1_xy * inverse_xy;
        const SimdF t0_z = d0_z * inverse_z, t1_z = d1_z * inverse_z;
        SimdF lo, hi;
        if constexpr (OPEN) {
            const SimdF defined_xy = ordered(t0_xy, t1_xy);
            const SimdF defined_z = ordered(t0_z, t1_z);
            lo = max(pick<BLEND>(defined_xy, min(t0_xy, t1_xy), SimdF(-INF)),
                     pick<BLEND>(defined_z, min(t0_z, t1_z), SimdF(-INF)));
            hi = min(pick<BLEND>(defined_xy, max(t0_xy, t1_xy), SimdF(INF)),
                     pick<BLEND>(defined_z, max(t0_z, t1_z), SimdF(INF)));
        } else {
            lo = max(min(t0_xy, t1_xy), min(t0_z, t1_z));
            hi = min(max(t0_xy, t1_xy), max(t0_z, t1_z));
        }
        // Lanes 0 and 2 belong to the first box, 1 and 3 to the second:
        // folded, lane 0 is the first box's and lane 1 the second's. The
        // operand order is that of max2, min2 and widen, so the bits are
        // those of the one-box test.
        const SimdF e = max(max(lo, high_halves(lo, lo)), tnear_lanes);
        const SimdF x = min(min(hi, high_halves(hi, hi)), far_lanes(tfar));
        // Both entries and both exits widened in one set of operations:
        // e - |e| r - s is e + |e| (-r) + (-s) bit for bit, and the
        // constants stay memory operands (one register fewer a pair).
        const SimdF ends = low_halves(e, x);
        const SimdF magnitude = SimdF::from_bits(0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu);
        const SimdF rounding(-ROUNDING, -ROUNDING, ROUNDING, ROUNDING);
        const SimdF widened = ends + (ends & magnitude) * rounding + slack_ends;
        entry_a = widened.x();
        entry_b = widened.y();
        return (widened <= high_halves(widened, widened)).movemask() & 3;
    }

    // Moves entry down and exit up by the rounding bounds; a NaN (from an
    // infinite entry or exit) fails the comparison.
    bool widen(const float& e, const float& x, float& entry) const
    {
        entry = e - std::fabs(e) * ROUNDING - slack;
        const float exit = x + std::fabs(x) * ROUNDING + slack;
        return entry <= exit;
    }
};

// Offers a single-ray walk's float ray to the walks its leaves start on the
// same ray (in the context they borrow next) while the walk runs: they need
// not make it again.
class GivenRay {
public:
    GivenRay(GasTreeCtx& tc, const FloatRay& r, const RUzuzBasicRay& source, const double& start) : m_tc(tc)
    {
        if (GasTreeCtx* inner = tc.next.get()) {
            inner->given_ray = &r;
            inner->given_source = &source;
            inner->given_start = start;
        }
    }
    GivenRay(const GivenRay&) = delete;
    GivenRay& operator=(const GivenRay&) = delete;
    // Reads the next context again rather than keeping it through the walk.
    ~GivenRay()
    {
        if (GasTreeCtx* inner = m_tc.next.get()) inner->given_ray = nullptr;
    }

private:
    GasTreeCtx& m_tc;
};

// The float ray of source from start: the one the walk a level up offers
// when it was made from the same ray and start, else made in own.
[[gnu::always_inline]] inline const FloatRay& given_or_own(const GasTreeCtx& tc, const RUzuzBasicRay& source,
                                                           const double& start, FloatRay& own)
{
    // The start's bits: the ray is a function of them (-0 and NaN too).
    if (tc.given_ray && tc.given_source == &source &&
        std::bit_cast<uint64_t>(tc.given_start) == std::bit_cast<uint64_t>(start))
        return *tc.given_ray;
    own.init(source, start);
    return own;
}

// Plane p of a frustum (normal and offset in float) culls a box when the
// box's corner farthest along the normal lies below it, by more than the
// rounding of the test allows.
struct FloatPlanes {
    static constexpr unsigned MAX = 6;
    float nx[MAX], ny[MAX], nz[MAX], d[MAX];
    unsigned count = 0;

    void add(const RUzuzVec3<double>& n, const double& offset)
    {
        nx[count] = static_cast<float>(n.x);
        ny[count] = static_cast<float>(n.y);
        nz[count] = static_cast<float>(n.z);
        d[count] = static_cast<float>(offset);
        ++count;
    }
    void set(const unsigned& i, const RUzuzVec3<float>& n, const float& offset)
    {
        nx[i] = n.x;
        ny[i] = n.y;
        nz[i] = n.z;
        d[i] = offset;
    }
    bool culls(const unsigned& i, const SimdF& min, const SimdF& max) const
    {
        const float px = nx[i] > 0.0f ? max.x() : min.x();
        const float py = ny[i] > 0.0f ? max.y() : min.y();
        const float pz = nz[i] > 0.0f ? max.z() : min.z();
        const float value = nx[i] * px + ny[i] * py + nz[i] * pz + d[i];
        const float scale = std::fabs(nx[i] * px) + std::fabs(ny[i] * py) + std::fabs(nz[i] * pz) + std::fabs(d[i]);
        // Planes, offsets and corners are rounded to float: a box that
        // touches a plane must not fall outside it.
        return value <= -(FLOAT_EPSILON + scale * 4.0f * FLOAT_EPSILON);
    }
    bool culls(const SimdF& min, const SimdF& max) const
    {
        for (unsigned i = 0; i < count; ++i)
            if (culls(i, min, max)) return true;
        return false;
    }
};

// The side planes in use of a frustum.
inline void add_side_planes(FloatPlanes& planes, const RUzuzFrustum& frustum)
{
    const unsigned n =
        frustum.m_plane_count < RUzuzFrustum::MAX_PLANES ? frustum.m_plane_count : RUzuzFrustum::MAX_PLANES;
    for (unsigned i = 0; i < n; ++i) planes.add(frustum.m_normals[i], frustum.m_offsets[i]);
}

// The packet frustum test in double: outside when some plane in use leaves
// the box's far corner below it by more than the rounding.
inline bool frustum_culls(const RUzuzFrustum& frustum, const SimdF& min, const SimdF& max)
{
    const unsigned n =
        frustum.m_plane_count < RUzuzFrustum::MAX_PLANES ? frustum.m_plane_count : RUzuzFrustum::MAX_PLANES;
    for (unsigned i = 0; i < n; ++i) {
        const RUzuzVec3<double>& normal = frustum.m_normals[i];
        double value = frustum.m_offsets[i];
        double scale = std::fabs(value);
        for (unsigned a = 0; a < 3; ++a) {
            const double p = normal[a] > 0.0 ? max.get(a) : min.get(a);
            value += normal[a] * p;
            scale += std::fabs(normal[a] * p);
        }
        if (value < -scale * 1e-12) return true;
    }
    return false;
}

inline unsigned cache_slot(const GeometryRaytraceCtx& ctx, const unsigned& ray)
{
    return gas_cache_slot(ctx.get_world_ray(ray).get_type());
}

inline bool has_hit(const GeometryRaytraceCtx& ctx, const unsigned& ray)
{
    return (ctx.get_flags(ray) & GeometryRaytraceData::FLAG_HIT) != 0;
}

template <bool SPOT, class View>
bool test_node(const View& view, const FloatRay& ray, const unsigned& node, const float& tfar, const SimdF& spot)
{
    SimdF min, max;
    view.box(node, min, max);
    float entry = 0.0f;
    return ray.template test<SPOT>(min, max, tfar, spot, entry);
}

// The first child of an inner node; a view that decodes boxes is told
// whether it may blend.
template <bool BLEND, class View>
[[gnu::always_inline]] inline unsigned first_child_of(const View& view, const unsigned& node)
{
    if constexpr (requires { view.template first_child<BLEND>(node); }) return view.template first_child<BLEND>(node);
    else return view.first_child(node);
}

// Where a walk keeps the children that wait: the traversal context's
// stack, or (FrameStack) an array in the walk's own frame, which no store
// of the walk's callbacks can reach: its pushes then make the compiler
// read nothing again.
struct ContextStack {
    GasTreeCtx& tc;
    [[gnu::always_inline]] void push(const unsigned& node, const float& entry)
    {
        GasTreeStackEntry& pushed = tc.stack[tc.stack_size++];
        pushed.node = node;
        pushed.entry = entry;
    }
    [[gnu::always_inline]] bool pop(unsigned& node, float& entry)
    {
        if (tc.stack_size == 0) return false;
        const GasTreeStackEntry& popped = tc.stack[--tc.stack_size];
        node = popped.node;
        entry = popped.entry;
        return true;
    }
};
struct FrameStack {
    // Enough for a tree of this depth (a walk waits on at most one child a
    // level); the stack a borrowed context has is twice the depth.
    static constexpr unsigned CAPACITY = 64;
    struct Waiting {
        uint32_t node;
        float entry;
    };
    Waiting* waiting;
    unsigned size = 0;
    [[gnu::always_inline]] void push(const unsigned& node, const float& entry)
    {
        waiting[size].node = node;
        waiting[size].entry = entry;
        ++size;
    }
    [[gnu::always_inline]] bool pop(unsigned& node, float& entry)
    {
        if (size == 0) return false;
        --size;
        node = waiting[size].node;
        entry = waiting[size].entry;
        return true;
    }
};

// Both children of an inner node, the nearer first; false when neither is
// hit. On equal entries the second child goes first. OPEN: as test_pair's.
template <class View, bool SPOT, bool BLEND = false, bool OPEN = true, class Far = float, class Stack = ContextStack>
[[gnu::always_inline]] inline bool enter_children(const View& view, const FloatRay& ray, const unsigned& node,
                                                  const Far& tfar, const SimdF& spot, Stack& stack, unsigned& next,
                                                  float& next_entry)
{
    unsigned a = 0;
    float ea = 0.0f, eb = 0.0f;
    int hits = 0;
    if constexpr (requires(SimdF* corners) { view.template decode_children<BLEND>(node, corners); }) {
        // A decoding view hands the boxes over as it makes them: read back
        // from its tables they would cost the pair a load each.
        SimdF corners[4];
        a = view.template decode_children<BLEND>(node, corners);
        hits = ray.template test_pair<SPOT, BLEND, OPEN>(corners[0], corners[1], corners[2], corners[3], tfar, spot, ea,
                                                         eb);
    } else if constexpr (View::PACKED_NODES) {
        a = first_child_of<BLEND>(view, node);
        hits = ray.template test_pair<SPOT, BLEND, OPEN>(view.halves(a), view.halves(a + 1), tfar, spot, ea, eb);
    } else {
        a = first_child_of<BLEND>(view, node);
        SimdF min, max;
        view.box(a, min, max);
        hits = ray.template test<SPOT>(min, max, far_scalar(tfar), spot, ea) ? 1 : 0;
        view.box(a + 1, min, max);
        hits |= ray.template test<SPOT>(min, max, far_scalar(tfar), spot, eb) ? 2 : 0;
    }
    const unsigned b = a + 1;
    if (hits == 3) {
        if (eb > ea) {
            stack.push(b, eb);
            next = a;
            next_entry = ea;
        } else {
            stack.push(a, ea);
            next = b;
            next_entry = eb;
        }
        return true;
    }
    if (hits) {
        next = hits == 1 ? a : b;
        next_entry = hits == 1 ? ea : eb;
        return true;
    }
    return false;
}

// All hits of one ray, until it has a hit; with SPOT every box grows by
// the world ray's spot size. leaf(number) calls the owner's callback.
template <bool SPOT, class View, class Leaf, bool BLEND = false>
void all_hits_kernel(const View& view, const void* key, const unsigned& leaf_count, GasTreeCtx& tc,
                     GeometryRaytraceCtx& ctx, const unsigned& ray, const Leaf& leaf)
{
    GasTreeCacheEntry& cache = tc.hit_cache[cache_slot(ctx, ray)];
    // The cached leaf is offered first and skipped in the walk: a callback
    // that accumulates (the uv tree's coverage) must see each leaf once.
    bool cached = false;
    unsigned cached_leaf = 0;
    if (cache.tree == key && cache.leaf < leaf_count) {
        cached = true;
        cached_leaf = cache.leaf;
        leaf(cached_leaf);
        if (has_hit(ctx, ray)) return;
    }
    FloatRay r;
    r.init(ctx.get_local_ray(ray), ctx.get_tnear(ray));
    const float tfar = round_up(ctx.get_data()->m_tfar[ray]);
    const SimdF tfar_lanes(tfar);
    const SimdF spot(SPOT ? round_up(ctx.get_world_ray(ray).get_spot_size()) : 0.0f);
    tc.stack_size = 0;
    unsigned node = ctx.m_start_node;
    // Only child pairs are tested on the way down: a leaf to start from is
    // tested on its own.
    if (view.is_leaf(node) && !test_node<SPOT>(view, r, node, tfar, spot)) {
        cache.tree = nullptr;
        return;
    }
    for (;;) {
        float entry = 0.0f;
        if (view.is_leaf(node)) {
            const unsigned number = view.leaf_number(node);
            if (!cached || number != cached_leaf) leaf(number);
            if (has_hit(ctx, ray)) {
                cache.tree = key;
                cache.leaf = number;
                return;
            }
        } else if (ContextStack stack{tc}; enter_children<View, SPOT, BLEND>(view, r, node, tfar_lanes, spot, stack,
                                                                              node, entry)) {
            continue;
        }
        if (tc.stack_size == 0) break;
        node = tc.stack[--tc.stack_size].node;
    }
    cache.tree = nullptr;
}

// A nearest walk first tests the leaf that held the ray type's last nearest
// hit in this tree: a nearer hit there keeps the cache and narrows the walk,
// which then skips that leaf (`cached`, `cached_leaf`).
template <class Leaf>
[[gnu::always_inline]] inline GasTreeCacheEntry& test_cached_nearest_leaf(const void* key, const unsigned& leaf_count,
                                                                          GasTreeCtx& tc, GeometryRaytraceCtx& ctx,
                                                                          const unsigned& ray, const Leaf& leaf,
                                                                          bool& cached, unsigned& cached_leaf)
{
    tc.keep_cache = 0;
    GasTreeCacheEntry& cache = tc.nearest_cache[cache_slot(ctx, ray)];
    if (cache.tree == key && cache.leaf < leaf_count) {
        cached = true;
        cached_leaf = cache.leaf;
        const double before = ctx.get_tfar(ray);
        leaf(cached_leaf);
        if (has_hit(ctx, ray) && ctx.get_tfar(ray) < before) tc.keep_cache = 1;
    }
    return cache;
}

// One leaf of a nearest walk: a nearer hit there becomes the ray type's
// cached leaf, and the walk's nearest distance follows the callback's.
template <class Leaf>
[[gnu::always_inline]] inline void test_nearest_leaf(const unsigned& number, const void* key, GasTreeCacheEntry& cache,
                                                     GasTreeCtx& tc, GeometryRaytraceCtx& ctx, const unsigned& ray,
                                                     const Leaf& leaf, double& nearest_t, float& nearest_far,
                                                     SimdF& nearest_far_lanes)
{
    leaf(number);
    const double now = ctx.get_tfar(ray);
    if (has_hit(ctx, ray) && now < nearest_t) {
        cache.tree = key;
        cache.leaf = number;
        tc.keep_cache = 1;
    }
    if (now != nearest_t) {
        nearest_t = now;
        nearest_far = round_up(now);
        nearest_far_lanes = SimdF(nearest_far);
    }
}

// The nearest hit of one ray: only nodes that can still hold a hit nearer
// than the ray's current nearest distance, read again after every leaf.
// With MAY_CLOSE, a view whose boxes are all finite (finite_boxes) tests a
// ray of closed slabs (FloatRay::closed_slabs) without opening undefined
// ones: the same leaves, order and bits.
template <class View, class Leaf, bool BLEND = false, bool MAY_CLOSE = false>
void nearest_kernel(const View& view, const void* key, const unsigned& leaf_count, GasTreeCtx& tc,
                    GeometryRaytraceCtx& ctx, const unsigned& ray, const Leaf& leaf, const bool& finite_boxes = false)
{
    bool cached = false;
    unsigned cached_leaf = 0;
    const RUzuzBasicRay& source = ctx.get_local_ray(ray);
    const double start = ctx.get_tnear(ray);
    FloatRay r;
    r.init(source, start);
    // Offered before the cached leaf, whose walks take it too.
    const GivenRay given(tc, r, source, start);
    GasTreeCacheEntry& cache = test_cached_nearest_leaf(key, leaf_count, tc, ctx, ray, leaf, cached, cached_leaf);
    const SimdF no_spot(0.0f);
    tc.stack_size = 0;
    unsigned node = ctx.m_start_node;
    float entry = r.tnear;
    if (view.is_leaf(node) && !test_node<false>(view, r, node, round_up(ctx.get_tfar(ray)), no_spot)) {
        if (!tc.keep_cache) cache.tree = nullptr;
        return;
    }
    // Only leaf callbacks change the nearest distance: it is read again
    // after each of them. A float entry is at or beyond it exactly when it
    // is at or beyond nearest_far, the smallest float not below it, so the
    // walk compares in float.
    double nearest_t = ctx.get_tfar(ray);
    float nearest_far = round_up(nearest_t);
    SimdF nearest_far_lanes(nearest_far);
    const auto walk = [&]<bool OPEN, class Stack>(Stack& stack) [[gnu::always_inline]] {
        for (;;) {
            if (!(entry >= nearest_far)) {
                if (view.is_leaf(node)) {
                    const unsigned number = view.leaf_number(node);
                    if (!cached || number != cached_leaf)
                        test_nearest_leaf(number, key, cache, tc, ctx, ray, leaf, nearest_t, nearest_far,
                                          nearest_far_lanes);
                } else if (enter_children<View, false, BLEND, OPEN>(view, r, node, nearest_far_lanes, no_spot, stack,
                                                                    node, entry)) {
                    continue;
                }
            }
            if (!stack.pop(node, entry)) break;
        }
    };
    const bool closed = MAY_CLOSE && finite_boxes && r.closed_slabs();
    // A view that reads nothing of the context's stack (FRAME_STACK) waits
    // in the frame when the tree is shallow enough for it.
    if constexpr (requires { View::FRAME_STACK; }) {
        if (tc.stack_capacity <= 2 * FrameStack::CAPACITY) {
            FrameStack::Waiting waiting[FrameStack::CAPACITY];
            FrameStack stack{waiting};
            if (closed) walk.template operator()<false>(stack);
            else walk.template operator()<true>(stack);
            if (!tc.keep_cache) cache.tree = nullptr;
            return;
        }
    }
    ContextStack stack{tc};
    if (closed) walk.template operator()<false>(stack);
    else walk.template operator()<true>(stack);
    if (!tc.keep_cache) cache.tree = nullptr;
}

// The nearest hits of a range of rays at once, one contiguous range of
// still-active rays per stack entry. Packed mode tests four rays at a time
// from the record's packed rays; scalar mode one by one.
template <class View, class Leaf>
void nearest_packet_kernel(const View& view, const bool& packed, GasTreeCtx& tc, GasRaytraceData& record,
                           const Leaf& leaf)
{
    GeometryRaytraceData& data = record.raytrace_data;
    GeometryRaytraceCtx& ctx = data.get_ctx();
    const int32_t query_first = data.m_first_index;
    const int32_t query_last = data.m_last_index;
    const RUzuzFrustum* frustum = ctx.get_local_frustum();
    const int32_t none = static_cast<int32_t>(data.m_ray_count);

    GasSimdRays* blocks = nullptr;
    SimdF* slack = nullptr;
    SimdF plane[4][4] = {};  // normal x, y, z and offset, lane by plane
    const auto refresh_far = [&](const int32_t& first, const int32_t& last) {
        for (int32_t i = first; i <= last; ++i) {
            alignas(16) float lanes[4];
            blocks[i >> 2].tfar.store(lanes);
            lanes[i & 3] = round_up(ctx.get_tfar(static_cast<unsigned>(i)));
            blocks[i >> 2].tfar = SimdF::load(lanes);
        }
    };
    if (packed) {
        blocks = record.reserve_packed_rays(data.m_ray_count);
        slack = record.packed_slack.get();
        for (int32_t i = query_first; i <= query_last; ++i) {
            const unsigned u = static_cast<unsigned>(i);
            const RUzuzBasicRay& ray = ctx.get_local_ray(u);
            GasSimdRays& b = blocks[i >> 2];
            alignas(16) float lanes[8][4];
            for (unsigned a = 0; a < 3; ++a) {
                b.origin[a].store(lanes[a]);
                b.inverse_direction[a].store(lanes[3 + a]);
            }
            b.tnear.store(lanes[6]);
            slack[i >> 2].store(lanes[7]);
            float origin[3], inverse[3];
            float_ray(ray, origin, inverse, lanes[7][i & 3]);
            for (unsigned a = 0; a < 3; ++a) {
                lanes[a][i & 3] = origin[a];
                lanes[3 + a][i & 3] = inverse[a];
            }
            lanes[6][i & 3] = start_distance(ctx.get_tnear(u));
            for (unsigned a = 0; a < 3; ++a) {
                b.origin[a] = SimdF::load(lanes[a]);
                b.inverse_direction[a] = SimdF::load(lanes[3 + a]);
            }
            b.tnear = SimdF::load(lanes[6]);
            slack[i >> 2] = SimdF::load(lanes[7]);
        }
        refresh_far(query_first, query_last);
        if (frustum) {
            alignas(16) float lanes[4][4] = {};
            const unsigned n = frustum->m_plane_count < 4 ? frustum->m_plane_count : 4;
            for (unsigned p = 0; p < n; ++p) {
                lanes[0][p] = static_cast<float>(frustum->m_normals[p].x);
                lanes[1][p] = static_cast<float>(frustum->m_normals[p].y);
                lanes[2][p] = static_cast<float>(frustum->m_normals[p].z);
                lanes[3][p] = static_cast<float>(frustum->m_offsets[p]);
            }
            for (unsigned k = 0; k < 4; ++k) plane[k][0] = SimdF::load(lanes[k]);
        }
    }
    // Four planes at once: the far corner per lane, outside beyond the margin.
    const auto planes_cull = [&](const SimdF& min, const SimdF& max) {
        const SimdF zero(0.0f);
        SimdF value = plane[3][0];
        SimdF scale = andnot(SimdF(-0.0f), plane[3][0]);
        const SimdF lo[3] = {min.broadcast<0>(), min.broadcast<1>(), min.broadcast<2>()};
        const SimdF hi[3] = {max.broadcast<0>(), max.broadcast<1>(), max.broadcast<2>()};
        for (unsigned a = 0; a < 3; ++a) {
            const SimdF p = select(plane[a][0] > zero, hi[a], lo[a]);
            const SimdF term = plane[a][0] * p;
            value = value + term;
            scale = scale + andnot(SimdF(-0.0f), term);
        }
        const SimdF margin = SimdF(FLOAT_EPSILON) + scale * SimdF(4.0f * FLOAT_EPSILON);
        return (value <= SimdF(0.0f) - margin).movemask() != 0;
    };

    const auto scalar_hit = [&](const int32_t& i, const SimdF& min, const SimdF& max) {
        FloatRay r;
        const unsigned u = static_cast<unsigned>(i);
        r.init(ctx.get_local_ray(u), ctx.get_tnear(u));
        float entry = 0.0f;
        return r.template test<false>(min, max, round_up(ctx.get_tfar(u)), SimdF(0.0f), entry);
    };
    const auto block_mask = [&](const int32_t& i, const SimdF& min, const SimdF& max) {
        GasTreeSimdNode n;
        n.init(min, max);
        SimdF tnear, tfar;
        return n.intersect_rays(blocks, slack, static_cast<unsigned>(i), tnear, tfar);
    };

    tc.stack_size = 0;
    unsigned node = ctx.m_start_node;
    int32_t first = query_first;
    int32_t last = query_last;
    for (;;) {
        SimdF min, max;
        view.box(node, min, max);
        if (!packed) {
            if (!scalar_hit(first, min, max)) {
                if (frustum && frustum_culls(*frustum, min, max)) {
                    first = none;
                } else {
                    ++first;
                    while (first <= last && !scalar_hit(first, min, max)) ++first;
                }
            }
            if (first <= last)
                while (last > first && !scalar_hit(last, min, max)) --last;
        } else {
            int mask = block_mask(first, min, max) & GasTreeSimdNode::s_first_index_to_mask[first & 3];
            if (mask) {
                first = (first & ~3) + GasTreeSimdNode::s_mask_to_first_index[mask];
            } else if (frustum && planes_cull(min, max)) {
                first = none;
            } else {
                first = (first & ~3) + 4;
                while (first <= last) {
                    mask = block_mask(first, min, max);
                    if (mask) {
                        first += GasTreeSimdNode::s_mask_to_first_index[mask];
                        break;
                    }
                    first += 4;
                }
            }
            if (first <= last) {
                for (;;) {
                    mask = block_mask(last, min, max) & GasTreeSimdNode::s_last_index_to_mask[last & 3];
                    if (mask) {
                        last = (last & ~3) + GasTreeSimdNode::s_mask_to_last_index[mask];
                        break;
                    }
                    last = (last & ~3) - 1;
                }
            }
        }
        if (first <= last) {
            if (!view.is_leaf(node)) {
                const unsigned a = view.first_child(node);
                const unsigned order = view.order(node, ctx.get_local_ray(static_cast<unsigned>(first)).get_sign());
                GasTreeStackEntry& pushed = tc.stack[tc.stack_size++];
                pushed.node = order ? a : a + 1;
                pushed.first_ray = first;
                pushed.last_ray = last;
                node = order ? a + 1 : a;
                continue;
            }
            data.m_first_index = first;
            data.m_last_index = last;
            leaf(view.leaf_number(node), ctx);
            if (packed) refresh_far(first, last);
        }
        if (tc.stack_size == 0) break;
        const GasTreeStackEntry& popped = tc.stack[--tc.stack_size];
        node = popped.node;
        first = popped.first_ray;
        last = popped.last_ray;
    }
}

// The walks as the trees call them: the AVX2 build of each where the
// processor has it (ruzuz_kernel_isa.h), with the leaf callbacks it inlines.
template <bool SPOT, class View, class Leaf>
RUZUZ_AVX2_KERNEL void all_hits_avx2(const View& view, const void* key, const unsigned& leaf_count, GasTreeCtx& tc,
                                     GeometryRaytraceCtx& ctx, const unsigned& ray, const Leaf& leaf)
{
    all_hits_kernel<SPOT, View, Leaf, true>(view, key, leaf_count, tc, ctx, ray, leaf);
}
template <bool SPOT, class View, class Leaf>
inline void all_hits(const View& view, const void* key, const unsigned& leaf_count, GasTreeCtx& tc,
                     GeometryRaytraceCtx& ctx, const unsigned& ray, const Leaf& leaf)
{
    if (ruzuz_kernel_avx2()) all_hits_avx2<SPOT>(view, key, leaf_count, tc, ctx, ray, leaf);
    else all_hits_kernel<SPOT>(view, key, leaf_count, tc, ctx, ray, leaf);
}

template <class View, class Leaf>
RUZUZ_AVX2_KERNEL void nearest_avx2(const View& view, const void* key, const unsigned& leaf_count, GasTreeCtx& tc,
                                    GeometryRaytraceCtx& ctx, const unsigned& ray, const Leaf& leaf)
{
    nearest_kernel<View, Leaf, true>(view, key, leaf_count, tc, ctx, ray, leaf);
}
template <class View, class Leaf>
inline void nearest(const View& view, const void* key, const unsigned& leaf_count, GasTreeCtx& tc,
                    GeometryRaytraceCtx& ctx, const unsigned& ray, const Leaf& leaf)
{
    if (ruzuz_kernel_avx2()) nearest_avx2(view, key, leaf_count, tc, ctx, ray, leaf);
    else nearest_kernel(view, key, leaf_count, tc, ctx, ray, leaf);
}

// nearest() for a view that knows whether all its boxes are finite.
template <class View, class Leaf>
RUZUZ_AVX2_KERNEL void nearest_closable_avx2(const View& view, const void* key, const unsigned& leaf_count,
                                             GasTreeCtx& tc, GeometryRaytraceCtx& ctx, const unsigned& ray,
                                             const Leaf& leaf, const bool& finite_boxes)
{
    nearest_kernel<View, Leaf, true, true>(view, key, leaf_count, tc, ctx, ray, leaf, finite_boxes);
}
template <class View, class Leaf>
inline void nearest_closable(const View& view, const void* key, const unsigned& leaf_count, GasTreeCtx& tc,
                             GeometryRaytraceCtx& ctx, const unsigned& ray, const Leaf& leaf, const bool& finite_boxes)
{
    if (ruzuz_kernel_avx2()) nearest_closable_avx2(view, key, leaf_count, tc, ctx, ray, leaf, finite_boxes);
    else nearest_kernel<View, Leaf, false, true>(view, key, leaf_count, tc, ctx, ray, leaf, finite_boxes);
}

template <class View, class Leaf>
RUZUZ_AVX2_KERNEL void nearest_packet_avx2(const View& view, const bool& packed, GasTreeCtx& tc,
                                           GasRaytraceData& record, const Leaf& leaf)
{
    nearest_packet_kernel(view, packed, tc, record, leaf);
}
template <class View, class Leaf>
inline void nearest_packet(const View& view, const bool& packed, GasTreeCtx& tc, GasRaytraceData& record,
                           const Leaf& leaf)
{
    if (ruzuz_kernel_avx2()) nearest_packet_avx2(view, packed, tc, record, leaf);
    else nearest_packet_kernel(view, packed, tc, record, leaf);
}

}  // namespace gas_traversal
