#pragma once
// The two ray kernels of the meshes with triangles and quads, in single
// precision on the ray rounded once.
//
// The edge-function kernel forms every corner relative to the ray origin
// from the stored corner itself (never as a first corner plus an edge), in
// the ray's own sheared frame, and takes the signs of its edge values
// exactly: a corner shared by two triangles (the halves of a quad, or
// neighbouring primitives) gives the same numbers in each, and a ray on a
// shared edge or through a shared corner cannot slip between them. The
// Moller-Trumbore kernel accepts a band of 2^-20 around each triangle.
//
// A quad is tested as its two halves, (0, 1, 2) then (0, 2, 3), and each
// hit is reported in the quad's unit square (PolyQuadUv). Some meshes push
// those coordinates as they come (a band hit lies slightly outside the
// square); others clamp them into [0, 1]: the caller says which.

#include <cmath>

#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_polymesh/poly_quad_uv.h"

struct PolyTriangleHit {
    float b1, b2, t;  // the weights of the second and third corners, the distance
};

namespace poly_quad_kernels {

typedef RUzuzVec3<float> F3;

// The ray (o, d) as the frame in which it runs along +z from the origin:
// axis kz is the largest component of d, x and y are sheared onto it.
// A corner is moved into the frame once per ray, from the stored corner
// itself, so every triangle that shares the corner sees the same numbers.
struct RayFrame {
    F3 o;
    unsigned int kx, ky, kz;
    float sx, sy, sz;

    RayFrame(const F3& origin, const F3& d) : o(origin)
    {
        const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        kz = ax > ay ? (ax > az ? 0u : 2u) : (ay > az ? 1u : 2u);
        kx = (kz + 1) % 3;
        ky = (kx + 1) % 3;
        sz = 1.0f / d[kz];
        sx = d[kx] * sz;
        sy = d[ky] * sz;
    }
    F3 place(const F3& p) const
    {
        const F3 q = p - o;
        return F3(q[kx] - sx * q[kz], q[ky] - sy * q[kz], sz * q[kz]);
    }
};

// a x-by-y minus b x-by-y in single precision, redone exactly in double when
// it comes out zero: its sign is then always the exact one.
inline float edge_value(const F3& p, const F3& q)
{
    const float e = p.x * q.y - p.y * q.x;
    if (e != 0.0f) return e;
    return float(double(p.x) * double(q.y) - double(p.y) * double(q.x));
}

// Triangle (a, b, c), corners already placed in the ray's frame, without
// tolerance: a point on an edge is inside, both faces are hit. The signs of
// the three edge values are exact for the placed corners, so neighbouring
// triangles never leave a gap along a shared edge or around a shared
// corner.
inline bool edge_function(const F3& a, const F3& b, const F3& c, PolyTriangleHit& hit)
{
    const float u = edge_value(c, b), v = edge_value(a, c), w = edge_value(b, a);
    if ((u < 0.0f || v < 0.0f || w < 0.0f) && (u > 0.0f || v > 0.0f || w > 0.0f)) return false;
    const float det = u + v + w;
    if (det == 0.0f || std::isnan(det)) return false;
    const float r = 1.0f / det;
    hit = PolyTriangleHit{v * r, w * r, (u * a.z + v * b.z + w * c.z) * r};
    return true;
}

// Triangle (a, b, c) against the ray (o, d), as above.
inline bool edge_function(const F3& a, const F3& b, const F3& c, const F3& o, const F3& d, PolyTriangleHit& hit)
{
    const RayFrame frame(o, d);
    return edge_function(frame.place(a), frame.place(b), frame.place(c), hit);
}

// Triangle (a, a + e1, a + e2) with its edges e1 = b - a and e2 = c - a
// formed from the stored corners.
inline bool moller_trumbore(const F3& a, const F3& e1, const F3& e2, const F3& o, const F3& d, PolyTriangleHit& hit)
{
    constexpr float low = -RUzuz<float>::s_epsilon, high = 1.0f + RUzuz<float>::s_epsilon;
    const F3 q = d.cross(e2);
    const float det = e1.dot(q);
    if (det == 0.0f || std::isnan(det)) return false;
    const float r = 1.0f / det;
    const F3 s = o - a;
    const float b1 = r * s.dot(q);
    if (!(b1 >= low) || !(b1 <= high)) return false;
    const F3 m = s.cross(e1);
    const float b2 = r * d.dot(m);
    if (!(b2 >= low) || !(b1 + b2 <= high)) return false;
    hit = PolyTriangleHit{b1, b2, r * e2.dot(m)};
    return true;
}

// The four corners of a quad and the edges of its halves from corner 0.
struct Quad {
    F3 p[4];
    F3 e1[2], e2[2];

    void set_edges()
    {
        for (unsigned int half = 0; half < 2; ++half) {
            const unsigned int* k = PolyQuadUv::HALF_CORNERS[half];
            e1[half] = p[k[1]] - p[k[0]];
            e2[half] = p[k[2]] - p[k[0]];
        }
    }
};

inline float unit_clamp(const float& x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// Both halves of the quad against the ray; push(u, v, t) for each half hit
// (a ray through the diagonal may give two).
template <bool EdgeFunction, class Push>
void intersect_quad(const Quad& quad, const F3& o, const F3& d, const bool& clamp, const Push& push)
{
    F3 placed[4];
    if (EdgeFunction) {
        const RayFrame frame(o, d);
        for (unsigned int c = 0; c < 4; ++c) placed[c] = frame.place(quad.p[c]);
    }
    for (unsigned int half = 0; half < 2; ++half) {
        const unsigned int* k = PolyQuadUv::HALF_CORNERS[half];
        PolyTriangleHit hit;
        const bool found = EdgeFunction ? edge_function(placed[k[0]], placed[k[1]], placed[k[2]], hit)
                                        : moller_trumbore(quad.p[k[0]], quad.e1[half], quad.e2[half], o, d, hit);
        if (!found) continue;
        float u, v;
        PolyQuadUv::encode(half, hit.b1, hit.b2, u, v);
        if (clamp) {
            u = unit_clamp(u);
            v = unit_clamp(v);
        }
        push(u, v, hit.t);
    }
}

inline F3 to_float(const RUzuzVec3<double>& v) { return F3(float(v.x), float(v.y), float(v.z)); }

// An origin the kernels cannot take as it is: a coordinate beyond the float
// range (infinite in float), at or above 2^127, where its differences to the
// corners overflow, or far enough out that their products with a direction
// aimed from there overflow (from 10^30: 10^60), or its rounding (2^8 from
// 2^32 on) drowns the scene's distances. A NaN keeps the plain path (no hit
// on either).
constexpr float FAR_ORIGIN = 4294967296.0f;  // 2^32
inline bool far_origin(const F3& o)
{
    const float ax = std::fabs(o.x), ay = std::fabs(o.y), az = std::fabs(o.z);
    const float largest = ax > ay ? (ax > az ? ax : az) : (ay > az ? ay : az);
    return largest >= FAR_ORIGIN;
}

// Such a ray moved along itself, in double, to where it crosses the plane
// through a corner of the primitive across its main axis, with its
// direction scaled by a power of two to a largest component in [0.5, 1):
// the float kernels test it there as they test any ray near the primitive,
// and a distance t' they find is the ray's shift + scale * t'.
struct FarRay {
    F3 origin, direction;
    double shift = 0.0, scale = 1.0;

    double distance(const float& t) const { return shift + scale * double(t); }
};

// False when the ray has no such point (a zero or non-finite direction,
// a non-finite origin): it meets nothing then.
inline bool move_near(const RUzuzVec3<double>& o, const RUzuzVec3<double>& d, const F3& corner, FarRay& out)
{
    const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    const unsigned int k = ax > ay ? (ax > az ? 0u : 2u) : (ay > az ? 1u : 2u);
    const double largest = std::fabs(d[k]);
    if (!(largest > 0.0) || !std::isfinite(largest)) return false;
    int exponent = 0;
    std::frexp(largest, &exponent);
    const double scale = std::ldexp(1.0, -exponent);
    const RUzuzVec3<double> unit = d * scale;  // a power of two: exact
    const double along = (double(corner[k]) - o[k]) / unit[k];
    if (!std::isfinite(along)) return false;
    for (unsigned int a = 0; a < 3; ++a)
        out.origin[a] = a == k ? corner[k] : float(o[a] + along * unit[a]);
    out.direction = to_float(unit);
    out.shift = along * scale;
    out.scale = scale;
    return true;
}

// Runs test(o, d, distance) on the ray in float: o and d as they are and
// distance(t) = t, or, for a far origin, the ray moved near corner with
// its distances carried back.
template <class Test>
[[gnu::cold, gnu::noinline]] void test_far(const RUzuzBasicRay& ray, const F3& corner, const Test& test)
{
    FarRay far;
    if (!move_near(ray.get_origin(), ray.get_direction(), corner, far)) return;
    test(far.origin, far.direction, [&far](const float& t) { return far.distance(t); });
}
template <class Test>
[[gnu::always_inline]] inline void test_float_ray(const RUzuzBasicRay& ray, const F3& corner, const Test& test)
{
    const F3 o = to_float(ray.get_origin());
    if (far_origin(o)) [[unlikely]] {
        test_far(ray, corner, test);
        return;
    }
    test(o, to_float(ray.get_direction()), [](const float& t) { return double(t); });
}

} // namespace poly_quad_kernels
