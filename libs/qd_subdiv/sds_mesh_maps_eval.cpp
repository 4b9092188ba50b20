// The maps at ray hits: uvw and its derivatives on a quad's bicubic uv
// patch, uvw along one of its edges, the bilinear colour of a quad. Single
// precision throughout but for the final conversion to double; no heap, no
// lock: any number of threads may call these at once.

#include "qd_geom/geometry_fragment.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "private/sds_bernstein.h"

namespace {

using namespace sds_bernstein;

using Vec3 = RUzuzVec3<float>;
constexpr unsigned int none = SdsMeshBase::s_invalid_index;

}  // namespace

// Gate for the uv evaluations: a quad counts as mapped only when it exists in the base mesh, the
// map exists and has indices for it, and all four corners carry a value. A single missing corner
// unmaps the whole quad, since a patch needs all four.
bool SdsMeshMaps::is_primitive_uv_mapped(const unsigned int& quad, const unsigned int& map_index) const
{
    if (m_uv_maps.is_empty() || !m_base_mesh) return false;
    // 64-bit on purpose: in 32 bits quad 0x40000000 would wrap to index 0 and pass as quad 0.
    const unsigned long long first = 4ull * quad;
    if (first >= m_base_mesh->m_quad_indices.get_count()) return false;
    if (map_index >= m_uv_maps.get_count()) return false;
    const CoreArray<unsigned int>& indices = m_uv_maps[map_index].m_indices;
    // A map can hold fewer indices than the base mesh. One without values has none, so even quad 0
    // fails here (4 > 0).
    if (first + 4 > indices.get_count()) return false;
    const unsigned int* q = indices.get_data() + first;
    return q[0] != none && q[1] != none && q[2] != none && q[3] != none;
}

// On false the controls stay unwritten, so callers must test the result before reading them.
bool SdsMeshMaps::get_uv_controls(const unsigned int& quad, const unsigned int& map_index, Vec3* controls) const
{
    if (!is_primitive_uv_mapped(quad, map_index)) return false;
    m_uv_maps[map_index].m_bezier_mesh.get_patch_controls(quad, controls);
    return true;
}

// Evaluates the bicubic patch by collapsing it twice: along u into four row points R, along v into
// four column points C. The value and the v derivative come from R, the u derivative from C.
void SdsMeshMaps::compute_fragment_uvw(const CtxEval&, const GeometryFragment& fragment, const unsigned int& map_index,
                                       RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                                       RUzuzVec3<double>& duvw_dv) const
{
    Vec3 P[16];
    if (!get_uv_controls(fragment.get_primitive_id(), map_index, P)) {
        uvw = duvw_du = duvw_dv = RUzuzVec3<double>(0.0, 0.0, 0.0);
        return;
    }
    const float u = static_cast<float>(fragment.get_u());
    const float v = static_cast<float>(fragment.get_v());
    float Bu[4], bu[3], Bv[4], bv[3];
    cubic_weights(u, Bu);
    quadratic_weights(u, bu);
    cubic_weights(v, Bv);
    quadratic_weights(v, bv);

    Vec3 R[4], C[4];
    for (unsigned int j = 0; j < 4; ++j) {
        R[j] = P[s_grid[j][0]] * Bu[0];
        for (unsigned int i = 1; i < 4; ++i) R[j] = R[j] + P[s_grid[j][i]] * Bu[i];
    }
    for (unsigned int i = 0; i < 4; ++i) {
        C[i] = P[s_grid[0][i]] * Bv[0];
        for (unsigned int j = 1; j < 4; ++j) C[i] = C[i] + P[s_grid[j][i]] * Bv[j];
    }
    // The slope of a cubic Bezier curve is three times its control differences under quadratic
    // weights; the factor 3 follows at the conversion to double. Controls 0, 1/3, 2/3, 1 differ by
    // 1/3 each, giving slope 1.
    Vec3 value = R[0] * Bv[0], dv = (R[1] - R[0]) * bv[0], du = (C[1] - C[0]) * bu[0];
    for (unsigned int j = 1; j < 4; ++j) value = value + R[j] * Bv[j];
    for (unsigned int k = 1; k < 3; ++k) {
        dv = dv + (R[k + 1] - R[k]) * bv[k];
        du = du + (C[k + 1] - C[k]) * bu[k];
    }
    uvw = to_double(value);
    duvw_dv = to_double(dv) * 3.0;
    duvw_du = to_double(du) * 3.0;
}

void SdsMeshMaps::compute_edge_uvw(const CtxEval&, const unsigned int& quad, const unsigned int& edge,
                                   const unsigned int& map_index, const double& t, RUzuzVec3<double>& uvw) const
{
    // The edge's four controls, from its start corner to its end corner.
    static constexpr unsigned int s_edges[4][4] = {{0, 1, 7, 4}, {4, 5, 11, 8}, {8, 9, 15, 12}, {12, 13, 3, 0}};
    // Keeps the table lookup in bounds. Unlike an unmapped quad, which writes zeros, this leaves
    // the output alone.
    if (edge > 3) return;
    Vec3 P[16];
    if (!get_uv_controls(quad, map_index, P)) {
        uvw = RUzuzVec3<double>(0.0, 0.0, 0.0);
        return;
    }
    float B[4];
    cubic_weights(static_cast<float>(t), B);
    const unsigned int* e = s_edges[edge];
    // On a patch border the other twelve controls have zero weight, so one cubic over the edge's
    // own four is exact.
    Vec3 value = P[e[0]] * B[0];
    for (unsigned int k = 1; k < 4; ++k) value = value + P[e[k]] * B[k];
    uvw = to_double(value);
}

void SdsMeshMaps::compute_fragment_color(const CtxEval&, const GeometryFragment& fragment,
                                         const unsigned int& map_index, RUzuzVec4<float>& color) const
{
    // Written first so that each early return below leaves transparent black.
    color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    if (!m_base_mesh || map_index >= m_color_maps.get_count()) return;
    const SdsColorMap& map = m_color_maps[map_index];
    const CoreArray<unsigned int>& indices = map.m_indices.is_empty() ? m_base_mesh->m_quad_indices : map.m_indices;
    const unsigned long long first = 4ull * fragment.get_primitive_id();
    if (first >= m_base_mesh->m_quad_indices.get_count() || first + 4 > indices.get_count()) return;

    // A corner without a colour, or past the colours, is (0, 0, 0, 0).
    float c[4][4];
    for (unsigned int k = 0; k < 4; ++k) {
        // The missing-value index 0xFFFFFFFF fails the count test too, so it needs no case of its
        // own.
        const unsigned int i = indices[static_cast<unsigned int>(first) + k];
        const RUzuzVec4<unsigned char> byte =
            i < map.m_colors.get_count() ? map.m_colors[i] : RUzuzVec4<unsigned char>(0, 0, 0, 0);
        c[k][0] = static_cast<float>(byte.x);
        c[k][1] = static_cast<float>(byte.y);
        c[k][2] = static_cast<float>(byte.z);
        c[k][3] = static_cast<float>(byte.w);
    }
    const double u = fragment.get_u(), v = fragment.get_v();
    // Products in double rounded to single, sums in single.
    auto mul = [](const double& weight, const float& channel) {
        return static_cast<float>(weight * static_cast<double>(channel));
    };
    const float scale = static_cast<float>(1.0 / 255.0);
    float out[4];
    for (unsigned int ch = 0; ch < 4; ++ch) {
        // Corners run around the quad, so the v = 1 side goes from corner 3 to corner 2. With u =
        // 0.25, corners 0 and 1 at 0 and 200 give bottom 50; with top 100 and v = 0.5 the channel
        // is 75, scaled to about 0.294.
        const float bottom = mul(1.0 - u, c[0][ch]) + mul(u, c[1][ch]);
        const float top = mul(1.0 - u, c[3][ch]) + mul(u, c[2][ch]);
        out[ch] = (mul(1.0 - v, bottom) + mul(v, top)) * scale;
    }
    color = RUzuzVec4<float>(out[0], out[1], out[2], out[3]);
}
