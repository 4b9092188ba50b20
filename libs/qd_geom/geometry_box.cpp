/*
 * Answers bounds, area, uv, surface sample, ray and frustum queries for a box from its edge
 * lengths, working in the box's local space. set_size derives the half and inverse lengths that
 * the queries read, so the three vectors change together. A ray hit yields a face index with (u,
 * v), and compute_fragment_sample turns these back into a position, so the per-face formulas of
 * the two must stay each other's inverse. The uv layouts come from a constant table that is copied
 * into shared storage and reached through a bounds-checked lookup.
 */
#include "qd_geom/geometry_box.h"

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_sample.h"
#include "qd_geom/private/geometry_analytic.h"
#include "qd_geom/private/geometry_frustum_box.h"

using namespace geometry_analytic;

CORE_IMPLEMENT_CLASS(GeometryBox, GeometryObject)

CoreString geometry_analytic::s_surface_group_name[1] = {CoreString("surface")};

// Reads s_surface_group_name, so it has to stay below it: statics of one source file are
// initialised in order of definition.
CoreBasicArray<CoreString> GeometryBox::m_shading_group_names(geometry_analytic::s_surface_group_name, 1);
const GeometryBoxUvMapSingleton GeometryBox::s_uv_maps;

namespace {

constexpr double THIRD = 0.3333333333333333;
constexpr double TWO_THIRDS = 0.6666666666666666;

// Fourteen points serve 24 face corners; faces holds indexes into uvs. In the horizontal unfold
// face 0 has 2, 3, 8, 7, the cell from (0, 1/3) to (0.25, 2/3). Points 2 and 6 are the same corner
// of the box but need separate entries, since the strip's ends lie at u = 0 and u = 1.
struct LayoutTable {
    const char* name;
    double uvs[14][2];
    uint32_t faces[6][4];
};

// Crosses of six equal cells; every face keeps the orientation of its own (u, v).
const LayoutTable LAYOUTS[GeometryBoxUvMapSingleton::LAYOUT_COUNT] = {
    {"horizontal unfold",
     {{0.25, 0},
      {0.5, 0},
      {0, THIRD},
      {0.25, THIRD},
      {0.5, THIRD},
      {0.75, THIRD},
      {1, THIRD},
      {0, TWO_THIRDS},
      {0.25, TWO_THIRDS},
      {0.5, TWO_THIRDS},
      {0.75, TWO_THIRDS},
      {1, TWO_THIRDS},
      {0.25, 1},
      {0.5, 1}},
     {{2, 3, 8, 7}, {4, 5, 10, 9}, {0, 1, 4, 3}, {8, 9, 13, 12}, {5, 6, 11, 10}, {3, 4, 9, 8}}},
    {"vertical unfold",
     {{THIRD, 0},
      {TWO_THIRDS, 0},
      {THIRD, 0.25},
      {TWO_THIRDS, 0.25},
      {0, 0.5},
      {THIRD, 0.5},
      {TWO_THIRDS, 0.5},
      {1, 0.5},
      {0, 0.75},
      {THIRD, 0.75},
      {TWO_THIRDS, 0.75},
      {1, 0.75},
      {THIRD, 1},
      {TWO_THIRDS, 1}},
     {{4, 5, 9, 8}, {6, 7, 11, 10}, {2, 3, 6, 5}, {9, 10, 13, 12}, {0, 1, 3, 2}, {5, 6, 10, 9}}},
};

// The four uv points of a face in a layout, or null for an index out of range.
const GeometryBoxUvMap* layout_of(const unsigned int& uv_map)
{
    if (uv_map >= GeometryBoxUvMapSingleton::LAYOUT_COUNT) return nullptr;
    return &GeometryBox::s_uv_maps[uv_map];
}

RUzuzVec3<double> uv_point(const GeometryBoxUvMap& layout, const unsigned int& face, const unsigned int& corner)
{
    const RUzuzVec2<double>& p = layout.m_uvs[layout.m_face_uv_indices[face][corner]];
    return RUzuzVec3<double>(p.x, p.y, 0.0);
}

}  // namespace

GeometryBoxUvMap* GeometryBoxUvMapSingleton::create() const
{
    GeometryBoxUvMap* layouts = new GeometryBoxUvMap[LAYOUT_COUNT];
    // LAYOUT_COUNT also sizes LAYOUTS and bounds layout_of. Raising it without adding a table row
    // still compiles, but leaves a zero-filled row with a null name.
    for (unsigned int l = 0; l < LAYOUT_COUNT; ++l) {
        layouts[l].m_name = LAYOUTS[l].name;
        for (unsigned int i = 0; i < 14; ++i)
            layouts[l].m_uvs[i] = RUzuzVec2<double>(LAYOUTS[l].uvs[i][0], LAYOUTS[l].uvs[i][1]);
        for (unsigned int f = 0; f < 6; ++f)
            for (unsigned int c = 0; c < 4; ++c) layouts[l].m_face_uv_indices[f][c] = LAYOUTS[l].faces[f][c];
    }
    return layouts;
}

GeometryBox::GeometryBox(const RUzuzVec3<float>& size) : GeometryObject() { set_size(size); }

GeometryBox::GeometryBox(const GeometryBox& other)
    : GeometryObject(other), m_size(other.m_size), m_half_size(other.m_half_size), m_inv_size(other.m_inv_size)
{}

GeometryBox::GeometryBox(GeometryBox&& other) : GeometryBox(static_cast<const GeometryBox&>(other)) {}

GeometryBox& GeometryBox::operator=(const GeometryBox& other)
{
    ResourceData::operator=(other);
    m_size = other.m_size;
    m_half_size = other.m_half_size;
    m_inv_size = other.m_inv_size;
    return *this;
}

GeometryBox& GeometryBox::operator=(GeometryBox&& other) { return *this = static_cast<const GeometryBox&>(other); }

// The derived vectors are kept in step here: size (2, 4, 8) gives half (1, 2, 4) and inverse (0.5,
// 0.25, 0.125). Writing m_size without the other two would make bounds and ray hits disagree with
// samples and areas.
void GeometryBox::set_size(const RUzuzVec3<float>& size)
{
    m_size = size;
    m_half_size = size * 0.5f;
    m_inv_size = RUzuzVec3<float>(1.0f / size.x, 1.0f / size.y, 1.0f / size.z);
}

GeometryObject* GeometryBox::get_copy() const { return new GeometryBox(m_size); }

RUzuzBbox3<double> GeometryBox::get_bbox() const
{
    const RUzuzVec3<double> h(m_half_size);
    return RUzuzBbox3<double>(-h, h);
}

void GeometryBox::compute_primitive_bbox(const CtxEval&, const unsigned int& primitive, RUzuzBbox3<double>& box) const
{
    if (primitive > 5) return;
    box = get_bbox();
    // Faces come in pairs per axis, the odd one on the positive side: primitive 3 gives axis 1 and
    // the plane +hy. The result is a box of no thickness along that axis.
    const unsigned int axis = primitive / 2;
    const double plane = (primitive & 1u) ? box.max[axis] : box.min[axis];
    box.min[axis] = box.max[axis] = plane;
}

// Twice the sum of the three face areas, with the edges scaled by the matrix: scaled edges of 1, 2
// and 3 give (4 + 6) * 1 + 2 * 3 * 2 = 22.
double GeometryBox::estimate_area(const CtxEval&, const RUzuzMatrix4x4<double>& matrix) const
{
    const RUzuzVec3<double> s = abs_scale(matrix);
    const double X = s.x * m_size.x, Y = s.y * m_size.y, Z = s.z * m_size.z;
    return (2.0 * Y + 2.0 * Z) * X + 2.0 * Z * Y;
}

double GeometryBox::estimate_shading_group_area(const CtxEval& ctx, const unsigned int&,
                                                const RUzuzMatrix4x4<double>& matrix) const
{
    return estimate_area(ctx, matrix);
}

double GeometryBox::estimate_primitive_area(const CtxEval&, const unsigned int& primitive,
                                            const RUzuzMatrix4x4<double>& matrix) const
{
    const RUzuzVec3<double> s = abs_scale(matrix);
    const double X = s.x * m_size.x, Y = s.y * m_size.y, Z = s.z * m_size.z;
    switch (primitive) {
        case 0:
        case 1:
            return Y * Z;
        case 2:
        case 3:
            return Z * X;
        case 4:
        case 5:
            return X * Y;
        default:
            return 0.0;
    }
}

const CoreString& GeometryBox::get_uv_map_name(const unsigned int& uv_map) const
{
    const GeometryBoxUvMap* layout = layout_of(uv_map);
    return layout ? layout->m_name : CoreString::get_null_string();
}

bool GeometryBox::get_uv_map_data(const unsigned int& uv_map, CoreArray<RUzuzVec3<float>>& values,
                                  CoreArray<unsigned int>& indices) const
{
    const GeometryBoxUvMap* layout = layout_of(uv_map);
    // Rejected before the arrays are cleared, so a failed call leaves the caller's data intact.
    if (!layout) return false;
    values.clear();
    indices.clear();
    values.set_count(14);
    for (unsigned int i = 0; i < 14; ++i)
        values[i] = RUzuzVec3<float>(float(layout->m_uvs[i].x), float(layout->m_uvs[i].y), 0.0f);
    indices.set_count(24);
    for (unsigned int f = 0; f < 6; ++f)
        for (unsigned int c = 0; c < 4; ++c) indices[f * 4 + c] = layout->m_face_uv_indices[f][c];
    return true;
}

void GeometryBox::compute_fragment_uvw(const CtxEval&, const GeometryFragment& fragment, const unsigned int& uv_map,
                                       RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                                       RUzuzVec3<double>& duvw_dv) const
{
    const unsigned int face = fragment.get_primitive_id();
    const GeometryBoxUvMap* layout = layout_of(uv_map);
    // The outputs stay untouched for an unknown layout or a fragment on no face.
    if (!layout || face > 5) return;
    const RUzuzVec3<double> c0 = uv_point(*layout, face, 0), c1 = uv_point(*layout, face, 1);
    const RUzuzVec3<double> c2 = uv_point(*layout, face, 2), c3 = uv_point(*layout, face, 3);
    const double u = fragment.get_u(), v = fragment.get_v();
    // Bilinear blend of the cell's corners. The cells are rectangles, which is why the derivatives
    // below are constant and need only c0, c1 and c3. The middle of face 5 in the horizontal
    // unfold lies at (0.375, 0.5), with derivatives (0.25, 0, 0) and (0, 1/3, 0).
    uvw = (c0 * (1.0 - u) + c1 * u) * (1.0 - v) + (c3 * (1.0 - u) + c2 * u) * v;
    uvw.z = 0.0;
    duvw_du = c1 - c0;
    duvw_dv = c3 - c0;
}

void GeometryBox::compute_edge_uvw(const CtxEval&, const unsigned int& primitive, const unsigned int& edge,
                                   const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const
{
    const GeometryBoxUvMap* layout = layout_of(uv_map);
    if (!layout || primitive > 5 || edge > 3) return;
    // Edge e runs from corner e to the next one; the mask wraps edge 3 back to corner 0.
    uvw = uv_point(*layout, primitive, edge) * (1.0 - t) + uv_point(*layout, primitive, (edge + 1) & 3u) * t;
    uvw.z = 0.0;
}

void GeometryBox::compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment,
                                          GeometrySample& sample) const
{
    typedef RUzuzVec3<double> V;
    const unsigned int face = fragment.get_primitive_id();
    // A face index out of range marks a fragment that stands on a vertex; the vertex id is read
    // only then.
    if (face > 5) {
        // A corner.
        const unsigned int vertex = fragment.get_vertex_id();
        if (vertex >= 8) {
            sample.clear();
            return;
        }
        const double hx = m_half_size.x, hy = m_half_size.y, hz = m_half_size.z;
        const double x = (vertex == 1 || vertex == 2 || vertex == 5 || vertex == 6) ? hx : -hx;
        const double y = (vertex == 2 || vertex == 3 || vertex == 6 || vertex == 7) ? hy : -hy;
        sample.init_point(V(x, y, vertex >= 4 ? hz : -hz));
        return;
    }
    const double sx = m_size.x, sy = m_size.y, sz = m_size.z;
    const double u = fragment.get_u(), v = fragment.get_v();
    const V zero(0.0, 0.0, 0.0);
    // Each case inverts the (u, v) of the ray test. Faces 1 and 4 run u backwards and face 3 runs
    // v backwards so that dP/du x dP/dv points outwards: on face 0, (0, 0, sz) x (0, sy, 0) = (-sy
    // * sz, 0, 0). Positions are linear in u and in v, hence the zero vectors for the second
    // derivatives.
    switch (face) {
        case 0:
            sample.init_surface(V(-sx * 0.5, sy * (v - 0.5), sz * (u - 0.5)), V(0, 0, sz), V(0, sy, 0), zero, zero);
            break;
        case 1:
            sample.init_surface(V(sx * 0.5, sy * (v - 0.5), sz * (0.5 - u)), V(0, 0, -sz), V(0, sy, 0), zero, zero);
            break;
        case 2:
            sample.init_surface(V(sx * (u - 0.5), -sy * 0.5, sz * (v - 0.5)), V(sx, 0, 0), V(0, 0, sz), zero, zero);
            break;
        case 3:
            sample.init_surface(V(sx * (u - 0.5), sy * 0.5, sz * (0.5 - v)), V(sx, 0, 0), V(0, 0, -sz), zero, zero);
            break;
        case 4:
            sample.init_surface(V(sx * (0.5 - u), sy * (v - 0.5), -sz * 0.5), V(-sx, 0, 0), V(0, sy, 0), zero, zero);
            break;
        default:
            sample.init_surface(V(sx * (u - 0.5), sy * (v - 0.5), sz * 0.5), V(sx, 0, 0), V(0, sy, 0), zero, zero);
            break;
    }
}

void GeometryBox::intersect_primitive(const CtxEval&, const unsigned int& primitive, GeometryFrustumCtx& frustum) const
{
    const GeometryFrustumData* data = frustum.get_data();
    if (!data || primitive > 5) return;
    switch (data->m_gather_mode) {
        case GeometryFrustumData::GATHER_MODE_OVERLAP:
            ++frustum.m_hit_count;
            break;
        case GeometryFrustumData::GATHER_MODE_CONTAIN: {
            // The whole box is tested, whichever face is asked for, so all six faces agree. Having
            // no local frustum counts as a miss.
            const RUzuzFrustumBox* local = frustum.get_local_frustum();
            if (!local || !geometry_frustum_box::box_inside(get_bbox(), *local)) {
                frustum.m_missed = true;
                break;
            }
            ++frustum.m_hit_count;
            break;
        }
        case GeometryFrustumData::GATHER_MODE_POINTS: {
            typedef RUzuzVec3<double> V;
            const double hx = m_half_size.x, hy = m_half_size.y, hz = m_half_size.z;
            // s puts the face on its negative or positive side. A box corner lies on three faces,
            // so going through all six pushes it three times.
            const double s = (primitive & 1u) ? 1.0 : -1.0;
            V corners[4];
            if (primitive < 2) {
                corners[0] = V(s * hx, -hy, hz), corners[1] = V(s * hx, hy, hz);
                corners[2] = V(s * hx, -hy, -hz), corners[3] = V(s * hx, hy, -hz);
            } else if (primitive < 4) {
                corners[0] = V(-hx, s * hy, hz), corners[1] = V(hx, s * hy, hz);
                corners[2] = V(-hx, s * hy, -hz), corners[3] = V(hx, s * hy, -hz);
            } else {
                corners[0] = V(-hx, hy, s * hz), corners[1] = V(hx, hy, s * hz);
                corners[2] = V(-hx, -hy, s * hz), corners[3] = V(hx, -hy, s * hz);
            }
            for (const V& corner : corners) frustum.push_point(corner);
            break;
        }
        default:
            break;
    }
}

void GeometryBox::intersect_primitive(const CtxEval& eval, const unsigned int& primitive,
                                      GeometryRaytraceCtx& ctx) const
{
    if (primitive > 5) return;
    const unsigned int axis = primitive / 2;
    const double plane = (primitive & 1u) ? double(m_half_size[axis]) : -double(m_half_size[axis]);
    const double isx = m_inv_size.x, isy = m_inv_size.y, isz = m_inv_size.z;
    for_each_ray(ctx, [&](const unsigned int& i, const RUzuzBasicRay& ray) {
        const RUzuzVec3<double>& o = ray.get_origin();
        const RUzuzVec3<double>& d = ray.get_direction();
        const double t = (plane - o[axis]) * ray.get_inverse_direction()[axis];
        double u, v;
        switch (primitive) {
            case 0:
                u = (o.z + t * d.z) * isz + 0.5, v = (o.y + t * d.y) * isy + 0.5;
                break;
            case 1:
                u = 0.5 - (o.z + t * d.z) * isz, v = (o.y + t * d.y) * isy + 0.5;
                break;
            case 2:
                u = (o.x + t * d.x) * isx + 0.5, v = (o.z + t * d.z) * isz + 0.5;
                break;
            case 3:
                u = (o.x + t * d.x) * isx + 0.5, v = 0.5 - (o.z + t * d.z) * isz;
                break;
            case 4:
                u = 0.5 - (o.x + t * d.x) * isx, v = (o.y + t * d.y) * isy + 0.5;
                break;
            default:
                u = (o.x + t * d.x) * isx + 0.5, v = (o.y + t * d.y) * isy + 0.5;
                break;
        }
        // The limits are inclusive, so a point exactly on an edge is accepted by both faces that
        // share it. NaN fails these comparisons and is dropped as a miss.
        if (u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0) push_hit(eval, ctx, i, primitive, u, v, t);
    });
}
