// The built-in meshes are made by code once: rings, boxes and pyramids put
// together to the counts and extents the drawers are known by.
#include "qd_gl/gl_utils_meshes.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct Point {
    double x, y, z;
};

class MeshBuilder {
public:
    unsigned add(const double& x, const double& y, const double& z)
    {
        m_vertices.push_back(Point{x, y, z});
        return static_cast<unsigned>(m_vertices.size() - 1);
    }
    // n vertices on a circle of the given radius about the axis (0 x, 1 y,
    // 2 z) through centre, from angle start by step; returns the first index.
    unsigned ring(const unsigned& axis, const double& radius, const double& centre, const unsigned& n,
                  const double& start, const double& step)
    {
        const unsigned first = static_cast<unsigned>(m_vertices.size());
        for (unsigned i = 0; i < n; ++i) {
            const double a = start + i * step;
            const double u = radius * std::cos(a), v = radius * std::sin(a);
            if (axis == 2) add(u, v, centre);
            else if (axis == 1) add(u, centre, v);
            else add(centre, u, v);
        }
        return first;
    }
    void polygon(const std::vector<unsigned>& indices)
    {
        m_polygons.push_back(static_cast<unsigned>(indices.size()));
        m_polygons.insert(m_polygons.end(), indices.begin(), indices.end());
        ++m_polygon_count;
    }
    void quad(const unsigned& a, const unsigned& b, const unsigned& c, const unsigned& d) { polygon({a, b, c, d}); }
    // Quads between two rings of n vertices each.
    void band(const unsigned& first, const unsigned& second, const unsigned& n)
    {
        for (unsigned i = 0; i < n; ++i) quad(first + i, first + (i + 1) % n, second + (i + 1) % n, second + i);
    }
    // A box of 8 vertices; faces is a mask of the six faces drawn (bit 0 -x,
    // 1 +x, 2 -y, 3 +y, 4 -z, 5 +z).
    void box(const Point& lo, const Point& hi, const unsigned& faces)
    {
        unsigned c[8];
        for (unsigned i = 0; i < 8; ++i)
            c[i] = add((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        const unsigned f[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        for (unsigned k = 0; k < 6; ++k)
            if (faces & (1u << k)) quad(c[f[k][0]], c[f[k][1]], c[f[k][2]], c[f[k][3]]);
    }
    // A square pyramid: a base of half-size h round base, perpendicular to
    // the direction to tip; four triangles and the base quad.
    void pyramid(const Point& base, const Point& tip, const double& h)
    {
        double ax = tip.x - base.x, ay = tip.y - base.y, az = tip.z - base.z;
        const double l = std::sqrt(ax * ax + ay * ay + az * az);
        ax /= l;
        ay /= l;
        az /= l;
        // u: horizontal and perpendicular to the axis (or x for a vertical axis).
        double ux = -az, uy = 0.0, uz = ax;
        double ul = std::sqrt(ux * ux + uz * uz);
        if (ul < 1e-12) {
            ux = 1.0;
            uz = 0.0;
            ul = 1.0;
        }
        ux /= ul;
        uz /= ul;
        const double vx = ay * uz - az * uy, vy = az * ux - ax * uz, vz = ax * uy - ay * ux;
        const unsigned k[4] = {add(base.x + h * (-ux - vx), base.y + h * (-uy - vy), base.z + h * (-uz - vz)),
                               add(base.x + h * (ux - vx), base.y + h * (uy - vy), base.z + h * (uz - vz)),
                               add(base.x + h * (ux + vx), base.y + h * (uy + vy), base.z + h * (uz + vz)),
                               add(base.x + h * (-ux + vx), base.y + h * (-uy + vy), base.z + h * (-uz + vz))};
        const unsigned t = add(tip.x, tip.y, tip.z);
        quad(k[0], k[1], k[2], k[3]);
        for (unsigned i = 0; i < 4; ++i) polygon({k[i], k[(i + 1) % 4], t});
    }
    // The largest vertical reach of pyramid(base, tip, h) above base.y.
    static double pyramid_rise(const Point& base, const Point& tip, const double& h)
    {
        double ax = tip.x - base.x, ay = tip.y - base.y, az = tip.z - base.z;
        const double l = std::sqrt(ax * ax + ay * ay + az * az);
        ax /= l;
        ay /= l;
        az /= l;
        const double ul = std::sqrt(ax * ax + az * az);
        if (ul < 1e-12) return h;
        const double ux = -az / ul, uz = ax / ul;
        return h * std::fabs(az * ux - ax * uz);
    }

    GlUtilsMesh finish()
    {
        m_vertex_table = std::make_unique<double[][3]>(m_vertices.size());
        for (size_t i = 0; i < m_vertices.size(); ++i) {
            m_vertex_table[i][0] = m_vertices[i].x;
            m_vertex_table[i][1] = m_vertices[i].y;
            m_vertex_table[i][2] = m_vertices[i].z;
        }
        return GlUtilsMesh{static_cast<unsigned>(m_vertices.size()), m_vertex_table.get(), m_polygon_count,
                           m_polygons.data(), static_cast<unsigned>(m_polygons.size())};
    }

private:
    std::vector<Point> m_vertices;
    std::vector<unsigned> m_polygons;
    unsigned m_polygon_count = 0;
    std::unique_ptr<double[][3]> m_vertex_table;
};

constexpr double s_pi = 3.14159265358979323846;

// 78 vertices, 37 quads and two 9-gons.
void build_camera(MeshBuilder& b)
{
    // Lens: three octagonal rings joined by two bands of quads.
    const double step = s_pi / 4.0;
    const unsigned front = b.ring(2, 0.055, 0.082, 8, 0.0, step);
    const unsigned middle = b.ring(2, 0.1, -0.0498, 8, 0.0, step);
    const unsigned back = b.ring(2, 0.1, -0.1311, 8, 0.0, step);
    b.band(front, middle, 8);
    b.band(middle, back, 8);
    // Lens hood: four trapezoids, each with its own corners.
    const double nx = 0.104, ny = 0.0707, nz = -0.142, fx = 0.2123, fy = 0.1444, fz = -0.2983;
    const double sides[4][2][2] = {{{-1, 1}, {1, 1}}, {{1, 1}, {1, -1}}, {{1, -1}, {-1, -1}}, {{-1, -1}, {-1, 1}}};
    for (const auto& s : sides) {
        const unsigned a = b.add(s[0][0] * nx, s[0][1] * ny, nz);
        const unsigned c = b.add(s[1][0] * nx, s[1][1] * ny, nz);
        const unsigned d = b.add(s[1][0] * fx, s[1][1] * fy, fz);
        const unsigned e = b.add(s[0][0] * fx, s[0][1] * fy, fz);
        b.quad(a, c, d, e);
    }
    // The cross at the origin: one square in each axis plane.
    const double h = 0.022;
    b.quad(b.add(-h, -h, 0), b.add(h, -h, 0), b.add(h, h, 0), b.add(-h, h, 0));
    b.quad(b.add(0, -h, -h), b.add(0, h, -h), b.add(0, h, h), b.add(0, -h, h));
    b.quad(b.add(-h, 0, -h), b.add(-h, 0, h), b.add(h, 0, h), b.add(h, 0, -h));
    // Body: a side profile in y-z with a rounded bevel on the lower back
    // edge, extruded along x; the two sides are 9-gons.
    double profile[9][2] = {{0.098, 0.092}, {0.098, 0.2983}, {-0.04, 0.2983}};
    for (unsigned i = 1; i <= 4; ++i) {
        const double a = i * (s_pi / 2.0) / 5.0;
        profile[2 + i][0] = -0.04 - 0.056 * std::sin(a);
        profile[2 + i][1] = 0.2423 + 0.056 * std::cos(a);
    }
    profile[7][0] = -0.096;
    profile[7][1] = 0.2423;
    profile[8][0] = -0.096;
    profile[8][1] = 0.092;
    const double bx = 0.0906;
    std::vector<unsigned> left, right;
    for (const auto& p : profile) {
        left.push_back(b.add(-bx, p[0], p[1]));
        right.push_back(b.add(bx, p[0], p[1]));
    }
    b.polygon(left);
    b.polygon(std::vector<unsigned>(right.rbegin(), right.rend()));
    for (unsigned i = 0; i < 9; ++i) b.quad(left[i], left[(i + 1) % 9], right[(i + 1) % 9], right[i]);
    // Viewfinder: a box on top of the body, open where it sits.
    b.box(Point{-0.018, 0.097, 0.132}, Point{0.018, 0.136, 0.241}, 0x3b);
}

// 51 vertices, 27 quads, 12 triangles and one hexagon.
void build_distant_light(MeshBuilder& b)
{
    const double step = s_pi / 3.0;
    const unsigned top = b.ring(2, 0.159, 0.0418, 6, 0.0, step);
    const unsigned rim = b.ring(2, 0.199, 0.0, 6, 0.0, step);
    b.polygon({top, top + 1, top + 2, top + 3, top + 4, top + 5});
    b.band(top, rim, 6);
    const double starts[3][2] = {{-0.05, -0.05}, {0.0, 0.05}, {0.05, -0.05}};
    for (const auto& s : starts) {
        // A shaft of zero width, then the head.
        b.box(Point{s[0], s[1] - 0.004, -0.4505}, Point{s[0], s[1] + 0.004, 0.0}, 0x3f);
        b.pyramid(Point{s[0], s[1], -0.4505}, Point{s[0], s[1], -0.5005}, 0.0429 / 2.0);
    }
}

// 33 vertices, 24 quads and 8 triangles.
void build_dome_light(MeshBuilder& b)
{
    unsigned rings[4];
    for (unsigned k = 0; k < 4; ++k) {
        const double latitude = k * s_pi / 8.0;
        rings[k] = b.ring(1, 0.5 * std::cos(latitude), 0.5 * std::sin(latitude), 8, 0.0, s_pi / 4.0);
    }
    const unsigned pole = b.add(0.0, 0.5, 0.0);
    for (unsigned k = 0; k < 3; ++k) b.band(rings[k], rings[k + 1], 8);
    for (unsigned i = 0; i < 8; ++i) b.polygon({rings[3] + i, rings[3] + (i + 1) % 8, pole});
}

// 49 vertices: one 16-gon, two 9-gons, 4 quads and 16 triangles.
void build_gi_light(MeshBuilder& b)
{
    const double r = 0.472;
    const unsigned base = b.ring(1, r, 0.0, 16, 0.0, s_pi / 8.0);
    std::vector<unsigned> circle;
    for (unsigned i = 0; i < 16; ++i) circle.push_back(base + i);
    b.polygon(circle);
    // Half discs in the x-y and y-z planes share the base points and the top.
    std::vector<unsigned> xy{base};
    for (unsigned i = 1; i < 8; ++i) {
        const double a = i * s_pi / 8.0;
        xy.push_back(b.add(r * std::cos(a), r * std::sin(a), 0.0));
    }
    xy.push_back(base + 8);
    const unsigned apex = xy[4];
    std::vector<unsigned> yz{base + 4};
    for (unsigned i = 1; i < 8; ++i) {
        const double a = i * s_pi / 8.0;
        yz.push_back(i == 4 ? apex : b.add(0.0, r * std::sin(a), r * std::cos(a)));
    }
    yz.push_back(base + 12);
    b.polygon(xy);
    b.polygon(yz);
    // Four pyramids on the diagonals pointing in, the highest base corner
    // at 0.4989.
    const double h = 0.035, top = 0.4989;
    for (const double sx : {1.0, -1.0}) {
        for (const double sz : {1.0, -1.0}) {
            const Point tip{0.1 * sx, 0.11, 0.1 * sz};
            Point centre{0.26 * sx, 0.4, 0.26 * sz};
            for (unsigned i = 0; i < 20; ++i) centre.y = top - MeshBuilder::pyramid_rise(centre, tip, h);
            b.pyramid(centre, tip, h);
        }
    }
}

// 48 vertices: three 16-gons.
void build_point_light(MeshBuilder& b)
{
    for (const unsigned axis : {1u, 0u, 2u}) {
        const unsigned first = b.ring(axis, 0.472, 0.0, 16, 0.0, s_pi / 8.0);
        std::vector<unsigned> ring;
        for (unsigned i = 0; i < 16; ++i) ring.push_back(first + i);
        b.polygon(ring);
    }
}

// 48 vertices: 32 quads and one octagon.
void build_spot_light(MeshBuilder& b)
{
    const double step = s_pi / 4.0, start = s_pi / 8.0;
    const unsigned back = b.ring(2, 0.157, 0.1464, 8, start, step);
    const unsigned front = b.ring(2, 0.157, -0.17, 8, start, step);
    const unsigned collar = b.ring(2, 0.2, -0.24, 8, start, step);
    b.polygon({back + 7, back + 6, back + 5, back + 4, back + 3, back + 2, back + 1, back});
    b.band(back, front, 8);
    b.band(front, collar, 8);
    // Barn doors: each hinged on a side of a square round the collar, bent
    // once on its way out. Flap k faces the direction 90° k (right, top,
    // left, bottom); its hinge runs from angle 90° k - 45° to 90° k + 45°.
    const double hinge = 0.23, half = 0.1;
    const double reach[4] = {0.3218, 0.3357, 0.3218, 0.3357};
    unsigned ends[4][2];
    for (unsigned k = 0; k < 4; ++k) {
        const double a = k * s_pi / 2.0, c = std::cos(a), s = std::sin(a);
        auto at = [&](const double& out, const double& across, const double& z) {
            return b.add(c * out - s * across, s * out + c * across, z);
        };
        const unsigned h0 = at(hinge, -half, -0.24), h1 = at(hinge, half, -0.24);
        const unsigned m0 = at(0.28, -1.5 * half, -0.33), m1 = at(0.28, 1.5 * half, -0.33);
        const unsigned t0 = at(reach[k], -2.0 * half, -0.4), t1 = at(reach[k], 2.0 * half, -0.4);
        b.quad(h0, h1, m1, m0);
        b.quad(m0, m1, t1, t0);
        ends[k][0] = h0;
        ends[k][1] = h1;
    }
    // The collar's frame: each octagon side on an axis joins its flap's
    // hinge, each diagonal side the hinge ends of the two flaps beside it.
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned side0 = collar + (2 * k + 7) % 8, side1 = collar + 2 * k;  // about angle 90° k
        b.quad(side0, side1, ends[k][1], ends[k][0]);
        const unsigned next = (k + 1) % 4;
        b.quad(side1, collar + 2 * k + 1, ends[next][0], ends[k][1]);
    }
}

struct Meshes {
    MeshBuilder builders[GlUtilsMesh::COUNT];
    GlUtilsMesh meshes[GlUtilsMesh::COUNT];
    Meshes()
    {
        build_camera(builders[GlUtilsMesh::CAMERA]);
        build_distant_light(builders[GlUtilsMesh::DISTANT_LIGHT]);
        build_dome_light(builders[GlUtilsMesh::DOME_LIGHT]);
        build_gi_light(builders[GlUtilsMesh::GI_LIGHT]);
        build_point_light(builders[GlUtilsMesh::POINT_LIGHT]);
        build_spot_light(builders[GlUtilsMesh::SPOT_LIGHT]);
        for (unsigned i = 0; i < GlUtilsMesh::COUNT; ++i) meshes[i] = builders[i].finish();
    }
};

}  // namespace

const GlUtilsMesh& GlUtilsMesh::get(const Id& id)
{
    static const Meshes s_meshes;
    const unsigned i = static_cast<unsigned>(id) < COUNT ? static_cast<unsigned>(id) : 0u;
    return s_meshes.meshes[i];
}
