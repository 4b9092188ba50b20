/*
 * Measures the solid angle of a polygon by cutting it into a fan of triangles around corner 0 and
 * summing their angles. The overloads that take a position first reject a polygon seen from behind
 * or edge-on, then choose between a cheap far estimate and the exact sum. Those that take
 * directions use the exact sum alone, for four corners, and leave facing to the winding.
 */
#include "qd_math/ruzuz_solid_angle.h"

#include <cmath>

namespace {

typedef RUzuzVec3<double> V3;

// Van Oosterom and Strackee over the fan (d0, di, di+1); direction(i) gives
// corner i as seen from the point.
template <typename Direction>
double exact_solid_angle(const Direction& direction, const unsigned int& count, const bool& reverse_winding)
{
    if (count < 3) return 0.0;
    const V3 a = direction(0);
    const double la = a.length();
    V3 b = direction(1);
    double lb = b.length();
    double sum = 0.0;
    for (unsigned int i = 1; i + 1 < count; ++i) {
        const V3 c = direction(i + 1);
        const double lc = c.length();
        // Positive only for a triangle that faces the point. With reverse_winding true, a, b, c
        // along X, Y, Z give num 1 and den 1, so 2·atan2(1, 1) = pi/2, one octant; with it false
        // num is -1. One failing triangle makes the whole polygon 0, not just its own share.
        const double num = reverse_winding ? a.dot(b.cross(c)) : a.dot(c.cross(b));
        // Edge-on, from the back, or degenerate.
        if (!(num >= 1e-8)) return 0.0;
        const double den = la * lb * lc + a.dot(b) * lc + a.dot(c) * lb + b.dot(c) * la;
        sum += 2.0 * std::atan2(num, den);
        b = c;
        lb = lc;
    }
    if (sum < 0.0) sum = 0.0;
    if (sum > 6.283185307178) sum = 6.283185307178;
    return sum;
}

double near_far_solid_angle(const V3& position, const V3* vertices, const V3& polygon_normal, const double& area,
                            const bool& reverse_winding, const unsigned int& count)
{
    const V3 d0 = vertices[0] - position;
    const double h = -(d0.dot(polygon_normal));
    if (!(h >= 1e-8)) return 0.0;
    const double r2 = d0.length_squared();
    // With area 1 and the first corner 20 straight ahead, r2 = 400 exceeds 100 and the result is
    // 20·1 / (20·400) = 0.0025. The winding plays no part here.
    if (r2 > 100.0 * area) {
        const double r = std::sqrt(r2);
        return h * area / (r * r2);
    }
    return exact_solid_angle([&](unsigned int i) { return vertices[i] - position; }, count, reverse_winding);
}

} // namespace

double get_polygon_solid_angle(const V3& position, const V3& normal, const V3* vertices, const V3& polygon_normal,
                               double area, bool reverse_winding, unsigned int count)
{
    if (count == 0) return 0.0;
    unsigned int below = 0;
    for (unsigned int i = 0; i < count; ++i)
        if (!((vertices[i] - position).dot(normal) >= 0.0)) ++below;
    // A polygon that only crosses the tangent plane is not clipped; it counts in full.
    if (below == count) return 0.0;
    return near_far_solid_angle(position, vertices, polygon_normal, area, reverse_winding, count);
}

double get_polygon_solid_angle(const V3& position, const V3* vertices, const V3& polygon_normal, double area,
                               bool reverse_winding, unsigned int count)
{
    if (count == 0) return 0.0;
    return near_far_solid_angle(position, vertices, polygon_normal, area, reverse_winding, count);
}

double get_polygon_solid_angle(const V3* directions)
{
    // The directions need not be unit vectors: their lengths scale num and den alike and cancel in
    // the atan2.
    return exact_solid_angle([&](unsigned int i) { return directions[i]; }, 4, false);
}

double get_polygon_solid_angle(const V3* directions, const V3& normal)
{
    unsigned int below = 0;
    for (unsigned int i = 0; i < 4; ++i)
        if (!(directions[i].dot(normal) >= 0.0)) ++below;
    if (below == 4) return 0.0;
    return get_polygon_solid_angle(directions);
}
