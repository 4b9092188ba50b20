// Per-point normals with the area estimates, and the normal maps.
#include <algorithm>
#include <cmath>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_math/ruzuz_half_float.h"
#include "qd_math/ruzuz_math.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/private/poly_normal_codes.h"

namespace {

typedef RUzuzVec3<float> F3;

// Halves the summed |N| into areas and sets the blend factor from them.
void finish_estimate(RUzuzVec4<float>& e)
{
    // The caller has already halved the sums, so x, y, z are the areas projected along the axes
    // and w is the true area. The true area lies between l and x + y + z, and the factor says how
    // far along: (1, 1, 0, 2), two unit faces at a right angle, gives (2 - 1.414) / 0.586 = 1,
    // while a flat patch gives 0.
    const float l = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    const float d = e.x + e.y + e.z - l;
    // For a patch facing along one axis the two bounds coincide, as in (0, 0, 1, 1); the threshold
    // keeps that from dividing by zero.
    e.w = d > 9.5367431640625e-07f ? (e.w - l) / d : 0.0f;  // 2^-20
}

} // namespace

// One pass over the primitives fills two results: a sum of weighted face normals for each point,
// and area sums for each shading group. Primitives and positions must be up to date beforehand.
// The sums ignore shading groups, so a point shared by two groups gets one normal from both.
void PolyMesh::update_normals(AppProgressBar* progress)
{
    const uint32_t points = m_point_cloud.get_point_count();
    const uint32_t primitives = get_primitive_count();
    PolyMeshGeometry& g = *m_geometry;
    std::vector<F3> sums(points, F3(0.0f));
    // Cleared first, since the loop only adds and a second call would otherwise count everything
    // twice.
    for (RUzuzVec4<float>& e : g.shading_group_area_estimates) e = RUzuzVec4<float>();
    // Triangles of a group beyond the names count in the mesh's estimate only.
    RUzuzVec4<float> beyond;
    if (progress) progress->set_step_count(primitives);

    unsigned int slots[4];
    for (uint32_t i = 0; i < primitives; ++i) {
        const unsigned int n = get_primitive_slots(i, slots);
        const uint32_t group = get_primitive_shading_group_index(i);
        RUzuzVec4<float>& estimate = group < g.shading_group_area_estimates.get_count()
                                         ? g.shading_group_area_estimates[group]
                                         : beyond;
        unsigned int v[4] = {0, 0, 0, 0};  // a triangle leaves the fourth unused
        for (unsigned int c = 0; c < n; ++c) v[c] = corner_vertex(slots[c]);
        // A quad is split along the diagonal from its first to its third corner. The second row is
        // not read for a triangle.
        const unsigned int triangles[2][3] = {{v[0], v[1], v[2]}, {v[0], v[2], v[3]}};
        for (unsigned int t = 0; t < (n == 4 ? 2u : 1u); ++t) {
            const unsigned int a = triangles[t][0], b = triangles[t][1], c = triangles[t][2];
            const F3 pa = position(a), pb = position(b), pc = position(c);
            // The edges run head to tail round the triangle, so e2 x e0 equals (pb - pa) x (pc -
            // pa), and its length is twice the area.
            const F3 e0 = pb - pa, e1 = pc - pb, e2 = pa - pc;
            const F3 normal = e2.cross(e0);
            const float length = std::sqrt(normal.dot(normal));
            // One triangle with a NaN or overflowing length would spoil the whole sum, so it is
            // left out. Absolute values keep opposite sides of a closed mesh from cancelling.
            if (std::isfinite(length))
                estimate = estimate + RUzuzVec4<float>(std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z), length);
            // At each corner one edge arrives and the next leaves, so the dot product of their
            // directions is minus the cosine of the interior angle. Adding 1 gives a weight of 1
            // for a right angle and 0.5 for 60 degrees.
            const F3 u0 = poly_unit(e0), u1 = poly_unit(e1), u2 = poly_unit(e2);
            // A triangle without area has no direction; the zero vector makes it add nothing to
            // its points.
            const F3 face = length > 0.0f ? F3(normal.x / length, normal.y / length, normal.z / length) : F3(0.0f);
            // 1 - cos of each interior angle: no inverse cosine needed.
            const double weights[3] = {double(u2.dot(u0)) + 1.0, double(u0.dot(u1)) + 1.0, double(u1.dot(u2)) + 1.0};
            const unsigned int corners[3] = {a, b, c};
            for (unsigned int k = 0; k < 3; ++k) {
                F3& sum = sums[corners[k]];
                sum.x += float(double(face.x) * weights[k]);
                sum.y += float(double(face.y) * weights[k]);
                sum.z += float(double(face.z) * weights[k]);
            }
        }
        if (progress) progress->step(i + 1);
    }

    g.area_estimate = RUzuzVec4<float>();
    for (RUzuzVec4<float>& e : g.shading_group_area_estimates) {
        // The cross products gave doubled areas. The halved group is added to the mesh's sum
        // before finish_estimate, which overwrites w, the area, with the blend factor.
        e = e * 0.5f;
        g.area_estimate = g.area_estimate + e;
        finish_estimate(e);
    }
    g.area_estimate = g.area_estimate + beyond * 0.5f;
    finish_estimate(g.area_estimate);
    m_point_cloud.init_normals(sums.data(), false);
}

// Packs each map into one entry per corner: NO_INDEX for the face normal, a value below the point
// count for that point's normal, and anything from the point count up for a normal the map stores
// itself. PolyMeshNormalMap::get_data undoes this. Values are compared with the point normals, so
// those must be final first.
void PolyMesh::set_normal_maps(const CoreBasicArray<GeometryNormalMap>& maps, AppProgressBar* progress)
{
    PolyMeshGeometry& g = own_geometry();
    const uint32_t points = m_point_cloud.get_point_count();
    const uint32_t corners = m_topology->polygon_vertex_indices.get_count();
    const uint32_t primitives = get_primitive_count();
    const float weight = maps.get_count() ? 1.0f / float(maps.get_count()) : 1.0f;
    const uint16_t* point_codes = m_point_cloud.get_geometry().m_normals.get();
    auto point_code = [&](const unsigned int& x) {
        RUzuzShortNormal code;
        if (point_codes) {
            code.x = point_codes[3 * size_t(x)];
            code.y = point_codes[3 * size_t(x) + 1];
            code.z = point_codes[3 * size_t(x) + 2];
        }
        return code;
    };

    std::vector<PolyMeshNormalMap> converted;
    // For each vertex, the stored normals already made for it; a repeated code is searched for
    // only among these.
    std::vector<std::vector<unsigned int>> candidates(points);
    std::vector<RUzuzShortNormal> own;
    std::vector<unsigned int> result;
    std::vector<unsigned int> remap;
    unsigned int slots[4];
    for (const GeometryNormalMap& given : maps) {
        if (progress) {
            progress->begin_task(CoreString(), weight, false);
            progress->set_step_count(primitives);
        }
        const uint32_t value_count = given.m_values.get_count();
        // Indices count only if there is one for every corner. Failing that, the values must be
        // one per point and are looked up by vertex; a map that fits neither way is skipped.
        const bool per_corner = value_count != 0 && given.m_indices.get_count() == corners;
        if (!per_corner && value_count != points) {
            if (progress) progress->end_task();
            continue;
        }
        // Remembers which entry a given value index was turned into, so later corners with the
        // same index skip the comparison.
        remap.assign(std::max(points, value_count), NO_INDEX);
        result.assign(corners, NO_INDEX);
        for (uint32_t i = 0; i < primitives; ++i) {
            const unsigned int n = get_primitive_slots(i, slots);
            unsigned int v[4];
            for (unsigned int c = 0; c < n; ++c) v[c] = corner_vertex(slots[c]);
            const F3 p0 = position(v[0]);
            const RUzuzShortNormal fa = poly_normal_code(poly_unit((position(v[1]) - p0).cross(position(v[2]) - p0)));
            // For a quad this is the normal of its second half; a triangle repeats the first.
            const RUzuzShortNormal fb = n == 4 ? poly_normal_code(poly_unit((position(v[2]) - p0).cross(position(v[3]) - p0))) : fa;
            for (unsigned int c = 0; c < n; ++c) {
                const unsigned int s = slots[c], x = v[c];
                const unsigned int j = per_corner ? given.m_indices[s] : x;
                // No index, or one beyond the values: the face normal.
                if (j == NO_INDEX || j >= value_count) continue;
                if (remap[j] != NO_INDEX) {
                    result[s] = remap[j];
                    continue;
                }
                const F3 value = poly_unit(given.m_values[j]);
                // A value without direction leaves the corner at NO_INDEX, hence with the face
                // normal.
                if (value == F3(0.0f)) continue;
                const RUzuzShortNormal code = poly_normal_code(value);
                if (code == point_code(x)) {
                    remap[j] = x;
                } else if (code == fa && code == fb) {
                    continue;  // the face normal, not remembered: the next corner is tested again
                } else {
                    unsigned int found = NO_INDEX;
                    for (const unsigned int& k : candidates[x])
                        if (own[k] == code) {
                            found = k;
                            break;
                        }
                    if (found == NO_INDEX) {
                        found = unsigned(own.size());
                        own.push_back(code);
                        candidates[x].push_back(found);
                    }
                    // Shifted past the point indices: with 8 points, stored normal 2 becomes entry
                    // 10.
                    remap[j] = points + found;
                }
                result[s] = remap[j];
            }
            if (progress) progress->step(i + 1);
        }
        PolyMeshNormalMap& map = converted.emplace_back();
        map.indices.copy_from(result.data(), corners);
        map.normals.CoreArray<RUzuzShortNormal>::copy_from(own.data(), unsigned(own.size()));
        map.name = given.m_name;
        // Stored normals are numbered anew for each map, so candidates from this one would point
        // into the wrong list.
        for (std::vector<unsigned int>& list : candidates) list.clear();
        own.clear();
        if (progress) progress->end_task();
    }
    // Sized by the maps that were converted, so skipped ones leave no gap.
    g.resize_normal_maps(unsigned(converted.size()));
    for (size_t i = 0; i < converted.size(); ++i) {
        g.normal_maps[i].normals = converted[i].normals;
        g.normal_maps[i].indices = converted[i].indices;
        g.normal_maps[i].name = converted[i].name;
    }
}

// Expands the packed entries into plain normals with one index per primitive corner. The map's own
// normals come first in the output; point and face normals follow in the order they are first
// needed.
void PolyMeshNormalMap::get_data(const PolyMesh& mesh, CoreArray<RUzuzVec3<float>>& normals_out,
                                 CoreArray<unsigned int>& indices_out) const
{
    const uint32_t points = mesh.get_vertex_count();
    if (points == 0) {
        normals_out.set_count(0);
        return;
    }
    // Output slot of each point normal already added, so a point used by many corners is written
    // once.
    std::vector<unsigned int> point_slots(points, PolyMesh::NO_INDEX);
    std::vector<F3> extras;
    // An upper bound: at most one face normal per primitive and one normal per point.
    extras.reserve(size_t(mesh.get_primitive_count()) + points);
    const unsigned int own_count = normals.get_count();
    indices_out.set_count(mesh.get_primitive_index_count());
    unsigned int slots[4];
    unsigned int t = 0;
    for (uint32_t i = 0; i < mesh.get_primitive_count(); ++i) {
        const unsigned int m = mesh.get_primitive_slots(i, slots);
        const F3 c0 = mesh.position(mesh.corner_vertex(slots[0]));
        // The first three corners suffice for a quad too, as set_normal_maps uses the face normal
        // only where both halves agree or no usable value was given.
        const F3 face = poly_unit((mesh.position(mesh.corner_vertex(slots[1])) - c0)
                                 .cross(mesh.position(mesh.corner_vertex(slots[2])) - c0));
        // Reset for each primitive, whose corners share a single face normal, added only if one of
        // them needs it.
        unsigned int face_slot = PolyMesh::NO_INDEX;
        for (unsigned int k = 0; k < m; ++k) {
            const unsigned int entry = indices.get(slots[k]);
            unsigned int out;
            if (entry == PolyMesh::NO_INDEX) {
                if (face_slot == PolyMesh::NO_INDEX) {
                    face_slot = own_count + unsigned(extras.size());
                    extras.push_back(face);
                }
                out = face_slot;
            } else if (entry < points) {
                if (point_slots[entry] == PolyMesh::NO_INDEX) {
                    point_slots[entry] = own_count + unsigned(extras.size());
                    extras.push_back(mesh.m_point_cloud.get_normal(entry));
                }
                out = point_slots[entry];
            } else {
                // The map's own normals keep their numbers: with 8 points, entry 10 becomes 2.
                out = entry - points;
            }
            // Indices follow primitive order, not slot order; t counts the corners of the
            // primitives before this one.
            indices_out[t + k] = out;
        }
        t += m;
    }
    normals_out.set_count(own_count + unsigned(extras.size()));
    for (unsigned int k = 0; k < own_count; ++k) normals_out[k] = poly_normal_decode(normals[k]);
    for (size_t k = 0; k < extras.size(); ++k) normals_out[own_count + unsigned(k)] = extras[k];
}
