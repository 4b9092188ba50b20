#include "qd_polymesh/poly_triangulate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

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

// Up to this many corners each ear test reads every corner left; larger
// polygons ask a tree of the corners (the same ears, far fewer reads).
constexpr unsigned int SCAN_CORNERS = 256;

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

// The corners left, for the emptiness test of large polygons: a tree of
// boxes over the finite points (NaN points are inside no triangle), each box
// counting the corners still in the polygon, and the infinite points, which
// every test reads.
class CornerTree {
public:
    CornerTree(const Point* points, const unsigned int& n) : m_points(points), m_leaf_of(n, NONE)
    {
        for (unsigned int k = 0; k < n; ++k) {
            const Point& p = points[k];
            if (std::isnan(p.x) || std::isnan(p.y)) continue;
            if (std::isinf(p.x) || std::isinf(p.y)) m_unbounded.push_back(k);
            else m_order.push_back(k);
        }
        m_alive.assign(n, 1);
        if (!m_order.empty()) build(0, unsigned(m_order.size()), NONE);
    }

    void remove(const unsigned int& corner)
    {
        m_alive[corner] = 0;
        for (unsigned int node = m_leaf_of[corner]; node != NONE; node = m_nodes[node].parent) --m_nodes[node].alive;
    }

    // Whether a corner left, of a mesh vertex other than va, vb, vc, lies in
    // the triangle (a, b, c) or on its border, by the same tests as is_ear;
    // `budget` is charged for the work.
    bool blocks(const Point& a, const Point& b, const Point& c, const unsigned int& va, const unsigned int& vb,
                const unsigned int& vc, const unsigned int* vertex_indices, unsigned long long& budget) const
    {
        auto inside = [&](const unsigned int& k) {
            if (!m_alive[k]) return false;
            const unsigned int v = vertex_indices[k];
            if (v == va || v == vb || v == vc) return false;
            const Point& p = m_points[k];
            return cross2(b - a, p - a) >= 0.0f && cross2(c - b, p - b) >= 0.0f && cross2(a - c, p - c) >= 0.0f;
        };
        for (const unsigned int k : m_unbounded) {
            if (budget) --budget;
            if (inside(k)) return true;
        }
        if (m_nodes.empty()) return false;
        // The triangle's box, grown by the rounding of the tests.
        float lx = std::min({a.x, b.x, c.x}), hx = std::max({a.x, b.x, c.x});
        float ly = std::min({a.y, b.y, c.y}), hy = std::max({a.y, b.y, c.y});
        const float scale = std::max({std::abs(lx), std::abs(hx), std::abs(ly), std::abs(hy)});
        const float margin = scale * 0x1p-18f + std::numeric_limits<float>::min();
        lx -= margin;
        hx += margin;
        ly -= margin;
        hy += margin;
        if (!(lx <= hx && ly <= hy)) {
            // A box of NaN: test every corner.
            lx = ly = -std::numeric_limits<float>::infinity();
            hx = hy = std::numeric_limits<float>::infinity();
        }
        unsigned int stack[64];
        unsigned int top = 0;
        stack[top++] = 0;
        while (top) {
            const Node& node = m_nodes[stack[--top]];
            if (budget) --budget;
            if (!node.alive || node.hx < lx || node.lx > hx || node.hy < ly || node.ly > hy) continue;
            if (node.left == NONE) {
                for (unsigned int i = node.begin; i < node.end; ++i) {
                    if (budget) --budget;
                    if (inside(m_order[i])) return true;
                }
                continue;
            }
            stack[top++] = node.left;
            stack[top++] = node.right;
        }
        return false;
    }

private:
    static constexpr unsigned int NONE = 0xFFFFFFFFu;
    static constexpr unsigned int LEAF_SIZE = 8;
    struct Node {
        float lx, ly, hx, hy;
        unsigned int begin, end, left, right, parent, alive;
    };

    // Splits at the median of the longer side; the depth stays below 64.
    unsigned int build(const unsigned int& begin, const unsigned int& end, const unsigned int& parent)
    {
        const unsigned int index = unsigned(m_nodes.size());
        m_nodes.push_back(Node{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               begin, end, NONE, NONE, parent, end - begin});
        Node box = m_nodes[index];
        for (unsigned int i = begin; i < end; ++i) {
            const Point& p = m_points[m_order[i]];
            box.lx = std::min(box.lx, p.x);
            box.hx = std::max(box.hx, p.x);
            box.ly = std::min(box.ly, p.y);
            box.hy = std::max(box.hy, p.y);
        }
        if (end - begin <= LEAF_SIZE) {
            for (unsigned int i = begin; i < end; ++i) m_leaf_of[m_order[i]] = index;
            m_nodes[index] = box;
            return index;
        }
        const bool by_x = box.hx - box.lx >= box.hy - box.ly;
        const unsigned int middle = begin + (end - begin) / 2;
        std::nth_element(m_order.begin() + begin, m_order.begin() + middle, m_order.begin() + end,
                         [&](const unsigned int& i, const unsigned int& j) {
                             const Point& p = m_points[i];
                             const Point& q = m_points[j];
                             return by_x ? (p.x < q.x || (p.x == q.x && i < j)) : (p.y < q.y || (p.y == q.y && i < j));
                         });
        box.left = build(begin, middle, index);
        box.right = build(middle, end, index);
        m_nodes[index] = box;
        return index;
    }

    const Point* m_points;
    std::vector<unsigned int> m_order;      // finite corners, grouped by leaf
    std::vector<unsigned int> m_unbounded;  // corners at an infinite position
    std::vector<unsigned int> m_leaf_of;
    std::vector<uint8_t> m_alive;
    std::vector<Node> m_nodes;
};

// The same walk as for small polygons over a ring of the corners left (the
// list positions prev, cur, next are neighbours on it), each emptiness test
// asking the tree. It stops, with fewer triangles, when the work passes
// 16 n log2 n units: a polygon drawn to defeat the walk (a thin spiral has
// ears only at its ends) would otherwise take time quadratic in n.
unsigned int clip_large(const Point* points, const unsigned int* vertex_indices, const unsigned int& n,
                        unsigned int* out)
{
    std::vector<unsigned int> after(n), before(n);
    for (unsigned int k = 0; k < n; ++k) {
        after[k] = (k + 1) % n;
        before[k] = (k + n - 1) % n;
    }
    CornerTree tree(points, n);
    unsigned int log2 = 1;
    while (log2 < 32 && (1ull << log2) < n) ++log2;
    unsigned long long budget = 16ull * n * log2;
    unsigned int r = n, prev = 0, cur = 1, next = 2, failures = 0, written = 0;
    while (r > 2 && failures < r && budget) {
        const Point& a = points[prev];
        const Point& b = points[cur];
        const Point& c = points[next];
        --budget;
        const float e = (a.y - c.y) * b.x + (c.y - b.y) * a.x + (b.y - a.y) * c.x;
        const bool ear = !(e >= 0.0f) && !tree.blocks(a, b, c, vertex_indices[prev], vertex_indices[cur],
                                                      vertex_indices[next], vertex_indices, budget);
        if (ear) {
            out[written++] = prev;
            out[written++] = cur;
            out[written++] = next;
            after[prev] = next;
            before[next] = prev;
            tree.remove(cur);
            --r;
            cur = after[after[next]];
            prev = before[cur];
            next = after[cur];
            failures = 0;
        } else {
            prev = cur;
            cur = next;
            next = after[next];
            ++failures;
        }
    }
    return written;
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
    if (n > SCAN_CORNERS) {
        // A polygon too large for its memory is cut as no polygon.
        try {
            std::vector<Point> points(n);
            project(positions, vertex_indices, n, points.data());
            return clip_large(points.data(), vertex_indices, n, out);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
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
