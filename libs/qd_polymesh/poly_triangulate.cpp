#include "qd_polymesh/poly_triangulate.h"

#include <cmath>
#include <memory>
#include <utility>

namespace {

typedef RUzuzVec2<float> Point;

struct D3 {
    double x, y, z;
};

D3 widen(const RUzuzVec3<float>& v) { return D3{double(v.x), double(v.y), double(v.z)}; }
D3 cross(const D3& a, const D3& b) { return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// v over its length when that is above 1e-8, else zero.
D3 unit(const D3& v)
{
    const double length = std::sqrt(dot(v, v));
    if (!(length > 1e-8)) return D3{0.0, 0.0, 0.0};
    return D3{v.x / length, v.y / length, v.z / length};
}

// The corners in the polygon's plane: the fan normal from corner 0 follows the
// polygon's winding, so a polygon seen counter-clockwise from its normal is
// counter-clockwise in the plane whatever its place in space. Differences of
// positions in single precision, the rest in double.
void project(const RUzuzVec3<float>* positions, const unsigned int* vertex_indices, const unsigned int& n,
             Point* points)
{
    const RUzuzVec3<float>& p0 = positions[vertex_indices[0]];
    auto offset = [&](const unsigned int& k) { return widen(positions[vertex_indices[k]] - p0); };
    D3 normal{0.0, 0.0, 0.0};
    for (unsigned int k = 2; k < n; ++k) {
        const D3 c = cross(offset(k - 1), offset(k));
        normal = D3{normal.x + c.x, normal.y + c.y, normal.z + c.z};
    }
    normal = unit(normal);
    D3 u = unit(offset(1));
    for (unsigned int k = 2; k < n && dot(u, normal) > 0.9999; ++k) u = unit(offset(k));
    const D3 b = unit(cross(normal, u));
    const D3 a = unit(cross(cross(normal, u), normal));
    for (unsigned int k = 0; k < n; ++k) {
        const D3 d = offset(k);
        points[k] = Point(float(dot(a, d)), float(dot(b, d)));
    }
}

float cross2(const Point& u, const Point& v) { return u.x * v.y - u.y * v.x; }

// Corners are told apart by their mesh vertex, so that a corner repeating a
// vertex of the candidate never blocks it.
bool is_ear(const Point* points, const unsigned int* vertex_indices, const unsigned int* list, const unsigned int& r,
            const unsigned int& prev, const unsigned int& cur, const unsigned int& next)
{
    const Point& a = points[list[prev]];
    const Point& b = points[list[cur]];
    const Point& c = points[list[next]];
    const float e = (a.y - c.y) * b.x + (c.y - b.y) * a.x + (b.y - a.y) * c.x;
    if (e >= 0.0f) return false;  // reflex or flat; a NaN counts as convex
    const unsigned int va = vertex_indices[list[prev]];
    const unsigned int vb = vertex_indices[list[cur]];
    const unsigned int vc = vertex_indices[list[next]];
    for (unsigned int i = 0; i < r; ++i) {
        const unsigned int v = vertex_indices[list[i]];
        if (v == va || v == vb || v == vc) continue;
        const Point& p = points[list[i]];
        if (cross2(b - a, p - a) >= 0.0f && cross2(c - b, p - b) >= 0.0f && cross2(a - c, p - c) >= 0.0f) return false;
    }
    return true;
}

} // namespace

unsigned int triangulate_polygon(const RUzuzVec3<float>* positions, const unsigned int* vertex_indices,
                                 const unsigned int& n, unsigned int* out)
{
    if (n < 3) return 0;
    if (n == 3) {
        out[0] = 0;
        out[1] = 1;
        out[2] = 2;
        return 3;
    }
    constexpr unsigned int STACK_POINTS = 128;
    Point stack_points[STACK_POINTS];
    unsigned int stack_list[STACK_POINTS];
    std::unique_ptr<Point[]> heap_points;
    std::unique_ptr<unsigned int[]> heap_list;
    Point* points = stack_points;
    unsigned int* list = stack_list;
    if (n > STACK_POINTS) {
        heap_points.reset(new Point[n]);
        heap_list.reset(new unsigned int[n]);
        points = heap_points.get();
        list = heap_list.get();
    }
    project(positions, vertex_indices, n, points);

    for (unsigned int k = 0; k < n; ++k) list[k] = k;
    unsigned int r = n, prev = 0, cur = 1, next = 2, failures = 0, written = 0;
    while (r > 2 && failures < r) {
        if (is_ear(points, vertex_indices, list, r, prev, cur, next)) {
            out[written++] = list[prev];
            out[written++] = list[cur];
            out[written++] = list[next];
            for (unsigned int i = cur + 1; i < r; ++i) list[i - 1] = list[i];
            --r;
            // Two places on, to spread the cuts around the polygon.
            cur = (cur + 2) % r;
            prev = (cur + r - 1) % r;
            next = (cur + 1) % r;
            failures = 0;
        } else {
            prev = cur;
            cur = next;
            next = (next + 1) % r;
            ++failures;
        }
    }
    return written;
}

void reverse_poly_order(const CoreArray<unsigned int>& counts, CoreArray<unsigned int>& indices)
{
    reverse_poly_order(counts.get_data(), counts.get_count(), indices);
}

void reverse_poly_order(const unsigned int* counts, const unsigned int& polygon_count, CoreArray<unsigned int>& indices)
{
    unsigned long long offset = 0;
    for (unsigned int p = 0; p < polygon_count; ++p) {
        const unsigned int c = counts[p];
        if (offset + c > indices.get_count()) return;
        unsigned int* run = indices.get_data() + offset;
        for (unsigned int j = 0; j < c / 2; ++j) std::swap(run[j], run[c - 1 - j]);
        offset += c;
    }
}
