/*
 * Builds a y-axis ellipsoid as flat arrays and turns them into a PolyMesh. make_poly_sphere_input
 * first proves that the counts fit 32 bits, then emits points, polygons and uvs in one shared
 * order: bottom fan, quad rows from south to north, top fan. Positions and normals run in
 * parallel, and uv indices follow the polygon corners one for one, so a change to one loop needs
 * the same change in its partner. create_poly_sphere hands the arrays to PolyMesh::set.
 */
#include "qd_polymesh/poly_helpers.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/private/poly_sphere_input.h"

bool make_poly_sphere_input(const unsigned int& segments, const unsigned int& rings, const RUzuzVec3<double>& radii,
                            PolySphereInput& input)
{
    // Counts are worked out in 64 bits. For 4 segments and 3 rings: W = 4 * 2 + 2 = 10 points, 12
    // polygons, 24 + 16 = 40 indices and 2 + 16 = 18 uv values.
    const uint64_t U = segments < 2 ? 2 : segments, V = rings < 2 ? 2 : rings;
    const uint64_t W = U * (V - 1) + 2;
    const uint64_t index_count = 6 * U + 4 * U * (V - 2);
    const uint64_t uv_count = (V - 1) + U * (V + 1);
    // W cannot wrap in 64 bits, and once it fits 32 bits the other products cannot wrap either.
    // Failing here leaves input untouched.
    for (const uint64_t& count : {W, U * V, index_count, uv_count})
        if (count > 0xFFFFFFFFull) return false;

    typedef RUzuzVec3<float> F3;
    const double rx = radii.x, ry = radii.y, rz = radii.z;
    // An ellipsoid's normal goes as n / radius per axis; multiplying by rx * ry * rz turns that
    // into these products, so a zero radius divides nothing. The normals are not unit length.
    const double scale_x = ry * rz, scale_y = rx * rz, scale_z = rx * ry;
    input = PolySphereInput();
    std::vector<F3> normals;
    input.positions.reserve(W);
    normals.reserve(W);

    // Points: the south pole, the rings from south to north, the north pole.
    input.positions.push_back(F3(0.0f, float(-ry), 0.0f));
    normals.push_back(F3(0.0f, float(-scale_y), 0.0f));
    double ring_sum = 0.0;
    for (uint64_t r = 1; r < V; ++r) {
        ring_sum += 1.0 / double(V);
        const double theta = ring_sum * 3.141592653589;
        const double sin_theta = std::sin(theta), cos_theta = std::cos(theta);
        double segment_sum = 0.0;  // segment 0 at phi = 0
        for (uint64_t s = 0; s < U; ++s) {
            const double phi = segment_sum * 6.283185307178;
            const double nx = -sin_theta * std::sin(phi), ny = -cos_theta, nz = -sin_theta * std::cos(phi);
            input.positions.push_back(F3(float(rx * nx), float(ry * ny), float(rz * nz)));
            normals.push_back(F3(float(nx * scale_x), float(ny * scale_y), float(nz * scale_z)));
            segment_sum += 1.0 / double(U);
        }
    }
    input.positions.push_back(F3(0.0f, float(ry), 0.0f));
    normals.push_back(F3(0.0f, float(scale_y), 0.0f));

    // Polygons, counter-clockwise seen from outside.
    const uint32_t u = uint32_t(U), last = uint32_t(W - 1);
    input.indices.reserve(index_count);
    input.counts.reserve(U * V);
    // The modulo closes the fan: with u = 4 the last triangle is 0, 1, 4.
    for (uint32_t L = 1; L <= u; ++L) {
        input.indices.insert(input.indices.end(), {0u, (L % u) + 1, L});
        input.counts.push_back(3);
    }
    // First point of the lower ring of a row. After the loop it stands at the last ring, where the
    // top fan starts: 5 for u = 4 and V = 3.
    uint32_t a = 1;
    for (uint64_t row = 0; row + 2 < V; ++row, a += u)
        for (uint32_t N = 1; N <= u; ++N) {
            input.indices.insert(input.indices.end(),
                                 {a + N - 1, a + (N % u), a + (N % u) + u, a + N - 1 + u});
            input.counts.push_back(4);
        }
    for (uint32_t M = 1; M <= u; ++M) {
        input.indices.insert(input.indices.end(), {a + M - 1, a + (M % u), last});
        input.counts.push_back(3);
    }
    input.groups.assign(input.counts.size(), 0);
    input.group_names = {CoreString("surface")};

    // Uv: the bottom fan's values, U + 1 values per ring (the seam column
    // again at u = 1), the top fan's values.
    std::vector<F3> uvs;
    uvs.reserve(uv_count);
    // Each fan triangle has its own pole value, halfway along its segment: 0.125, 0.375, 0.625 and
    // 0.875 for four segments.
    double fan_sum = 0.5 * (1.0 / double(U));
    for (uint32_t m = 0; m < u; ++m, fan_sum += 1.0 / double(U)) uvs.push_back(F3(float(fan_sum), 0.0f, 0.0f));
    ring_sum = 0.0;
    for (uint64_t r = 1; r < V; ++r) {
        ring_sum += 1.0 / double(V);
        double segment_sum = 0.0;
        for (uint32_t s = 0; s < u; ++s, segment_sum += 1.0 / double(U))
            uvs.push_back(F3(float(segment_sum), float(ring_sum), 0.0f));
        // Written as exactly 1 instead of the running sum, which may miss it by rounding.
        uvs.push_back(F3(1.0f, float(ring_sum), 0.0f));
    }
    fan_sum = 0.5 * (1.0 / double(U));
    for (uint32_t m = 0; m < u; ++m, fan_sum += 1.0 / double(U)) uvs.push_back(F3(float(fan_sum), 1.0f, 0.0f));

    std::vector<unsigned int> uv_indices;
    uv_indices.reserve(index_count);
    // Same corner order as the position fan, but without a modulo: the last segment ends on the
    // seam column, not back on the first.
    for (uint32_t m = 0; m < u; ++m) uv_indices.insert(uv_indices.end(), {m, u + m + 1, u + m});
    for (uint64_t k = 0; k + 2 < V; ++k) {
        // Rings are U + 1 values wide here. With u = 4, k = 0 and q = 3 the quad is 7, 8, 13, 12.
        const uint32_t c = uint32_t(U + k * (U + 1));
        for (uint32_t q = 0; q < u; ++q)
            uv_indices.insert(uv_indices.end(), {c + q, c + q + 1, c + q + 1 + u + 1, c + q + u + 1});
    }
    // Start of the top fan's values, 14 for u = 4 and V = 3; the last ring starts u + 1 before it,
    // at 9.
    const uint32_t d = uint32_t(U + (V - 1) * (U + 1));
    for (uint32_t m = 0; m < u; ++m) uv_indices.insert(uv_indices.end(), {d + m - u - 1, d + m - u, d + m});

    input.uv_map.m_name = "parametric";
    input.uv_map.m_values.copy_from(uvs.data(), uint32_t(uvs.size()));
    input.uv_map.m_indices.copy_from(uv_indices.data(), uint32_t(uv_indices.size()));
    input.normal_map.m_name = "default";
    input.normal_map.m_values.copy_from(normals.data(), uint32_t(normals.size()));
    return true;
}

// The caller owns the returned mesh. Until release() the unique_ptr holds it, so a bad_alloc
// thrown inside set frees the half-built mesh before null is returned.
PolyMesh* PolyHelpers::create_poly_sphere(const unsigned int& segments, const unsigned int& rings,
                                          const RUzuzVec3<double>& radii)
{
    try {
        PolySphereInput input;
        if (!make_poly_sphere_input(segments, rings, radii, input)) return nullptr;
        auto view = [](auto& items) {
            return CoreBasicArray<typename std::remove_reference_t<decltype(items)>::value_type>(
                items.data(), uint32_t(items.size()));
        };
        std::unique_ptr<PolyMesh> mesh = std::make_unique<PolyMesh>();
        const CoreBasicArray<RUzuzVec3<float>> no_velocities;
        const CoreBasicArray<GeometryUvMap> uv_maps(&input.uv_map, 1);
        const CoreBasicArray<GeometryNormalMap> normal_maps(&input.normal_map, 1);
        const CoreBasicArray<GeometryColorMap> no_color_maps;
        mesh->set(view(input.positions), no_velocities, view(input.indices), view(input.counts), view(input.groups),
                  view(input.group_names), uv_maps, normal_maps, no_color_maps, true, nullptr);
        return mesh.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
