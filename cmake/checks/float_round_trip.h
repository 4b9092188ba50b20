#pragma once
// A double -> float -> double round trip of neighbouring members. GCC 12.2's
// SLP vectorizer, merging the x and y stores, drops their rounding at -O2;
// the configure step runs this with the build's flags and turns that pass
// off where the result is wrong, and a test runs it again in every build.

struct QdFloatRoundTripV3 {
    double x, y, z;
};

[[gnu::noinline]] inline QdFloatRoundTripV3 qd_float_round_trip(const QdFloatRoundTripV3& v)
{
    QdFloatRoundTripV3 r = {double(float(v.x)), double(float(v.y)), double(float(v.z))};
    return r;
}

// True when every member came back rounded to float.
inline bool qd_float_round_trip_holds()
{
    volatile double a = 0.1, b = 0.2, c = 0.3;
    const QdFloatRoundTripV3 v = {a, b, c};
    const QdFloatRoundTripV3 r = qd_float_round_trip(v);
    const float fx = static_cast<float>(a), fy = static_cast<float>(b), fz = static_cast<float>(c);
    return r.x == double(fx) && r.y == double(fy) && r.z == double(fz);
}
