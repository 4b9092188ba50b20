#pragma once
// A double -> float -> double round trip of neighbouring members. GCC 12.2's
// SLP vectorizer, merging the x and y stores, drops their rounding at -O2
// (all four members of the AVX2 form). The configure step runs this with
// the build's flags: the rounding helpers must keep every member rounded,
// or the pass is turned off everywhere; a test runs it again in every build.

#include "qd_math/ruzuz_float_rounding.h"

struct QdFloatRoundTripV3 {
    double x, y, z;
};
struct QdFloatRoundTripV4 {
    double x, y, z, w;
};

// The plain shape, which the fault drops.
[[gnu::noinline]] inline QdFloatRoundTripV3 qd_float_round_trip(const QdFloatRoundTripV3& v)
{
    QdFloatRoundTripV3 r = {double(float(v.x)), double(float(v.y)), double(float(v.z))};
    return r;
}

// The same through the rounding helpers, as the code writes it.
[[gnu::noinline]] inline QdFloatRoundTripV3 qd_float_round_trip_helpers(const QdFloatRoundTripV3& v)
{
    QdFloatRoundTripV3 r = {ruzuz_float_round_trip(v.x), ruzuz_float_round_trip(v.y), ruzuz_float_round_trip(v.z)};
    return r;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QD_FLOAT_ROUND_TRIP_AVX2 1
// The helpers in a kernel built for AVX2, where four members fit a vector.
[[gnu::noinline, gnu::target("avx2")]] inline QdFloatRoundTripV4 qd_float_round_trip_helpers_avx2(
    const QdFloatRoundTripV4& v)
{
    QdFloatRoundTripV4 r = {ruzuz_float_round_trip(v.x), ruzuz_float_round_trip(v.y), ruzuz_float_round_trip(v.z),
                            ruzuz_float_round_trip(v.w)};
    return r;
}
#endif

// True when every member of the plain shape came back rounded to float.
inline bool qd_float_round_trip_holds()
{
    volatile double a = 0.1, b = 0.2, c = 0.3;
    const QdFloatRoundTripV3 v = {a, b, c};
    const QdFloatRoundTripV3 r = qd_float_round_trip(v);
    const float fx = static_cast<float>(a), fy = static_cast<float>(b), fz = static_cast<float>(c);
    return r.x == double(fx) && r.y == double(fy) && r.z == double(fz);
}

// True when the helpers kept every member rounded, in the baseline code and,
// where the processor has it, in AVX2 code.
inline bool qd_float_round_trip_helpers_hold()
{
    volatile double a = 0.1, b = 0.2, c = 0.3, d = 0.7;
    const float fx = static_cast<float>(a), fy = static_cast<float>(b), fz = static_cast<float>(c),
                fw = static_cast<float>(d);
    const QdFloatRoundTripV3 r = qd_float_round_trip_helpers(QdFloatRoundTripV3{a, b, c});
    bool held = r.x == double(fx) && r.y == double(fy) && r.z == double(fz);
#ifdef QD_FLOAT_ROUND_TRIP_AVX2
    if (__builtin_cpu_supports("avx2")) {
        const QdFloatRoundTripV4 q = qd_float_round_trip_helpers_avx2(QdFloatRoundTripV4{a, b, c, d});
        held = held && q.x == double(fx) && q.y == double(fy) && q.z == double(fz) && q.w == double(fw);
    }
#endif
    return held;
}
