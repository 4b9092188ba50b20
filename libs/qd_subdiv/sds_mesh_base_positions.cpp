// Positions of the vertices made by the subdivision step: a face vertex per
// polygon, an edge vertex per edge and a new position for every source
// vertex, with the border, crease, corner and fixed-vertex rules. The same
// stencils carry motion vectors along in lockstep.
//
// Valence two: a smooth vertex shared by exactly two polygons moves to
// (2V + E1 + E2) / 4, the system's own rule (common Catmull-Clark code
// differs there).

#include "qd_appcore/app_progress_bar.h"
#include "qd_subdiv/sds_mesh_base.h"

namespace {

using Vec3 = RUzuzVec3<float>;

// Channels: 1 for positions alone, 2 for positions and motion vectors. The
// one-array form divides by counts and weights, the two-array form
// multiplies by their reciprocals.
template <unsigned int Channels>
struct Arrays {
    const Vec3* m_in[Channels];
    Vec3* m_out[Channels];
};

template <unsigned int Channels>
void subdivide_positions(const Arrays<Channels>& a, const SdsMeshBase::TopologyContext& context, const bool& linear,
                         AppProgressBar* progress)
{
    constexpr unsigned int none = SdsMeshBase::s_invalid_index;
    const SdsMeshBase::SubdivisionTopology& st = *context.m_subdivision_topology;
    const unsigned int* quad = context.m_quad_indices->get_data();
    const SdsMeshBase::VertexInfo* infos = context.m_vertex_infos->get_data();
    const unsigned int* opposite = context.m_edges_topology->m_opposite_edges.get_data();
    const unsigned char* flags = context.m_edges_topology->m_edge_flags.get_data();
    const SdsMeshBase::CornerRange* ranges = st.m_vertex_corner_ranges.get_data();
    const unsigned int* corners = st.m_vertex_corners.get_data();
    const unsigned int vertex_count = st.m_base_vertex_count;
    const unsigned int first_face = st.m_first_face_vertex;
    const unsigned int total = st.m_vertex_corner_ranges.get_count();
    auto crease = [flags](const unsigned int& e) { return ((flags[e >> 2] >> (e & 3u)) & 1u) != 0; };
    auto finish = [](Vec3& value, const float& divisor) {
        if constexpr (Channels == 1) value = value / divisor;
        else value = value * (1.0f / divisor);
    };

    if (progress) progress->set_step_count(total);

    // Face vertices: the centroid of the polygon's vertices.
    for (unsigned int i = first_face; i < total; ++i) {
        const SdsMeshBase::CornerRange& range = ranges[i];
        Vec3 sum[Channels];
        unsigned int count = 0;
        for (unsigned int j = 0; j < range.m_count; ++j) {
            const unsigned int v = quad[corners[range.m_first + j] - 2];
            if (v == none) continue;
            for (unsigned int ch = 0; ch < Channels; ++ch) sum[ch] += a.m_in[ch][v];
            ++count;
        }
        if (count) {
            for (unsigned int ch = 0; ch < Channels; ++ch) {
                finish(sum[ch], static_cast<float>(count));
                a.m_out[ch][i] = sum[ch];
            }
        }
        if (progress) progress->step(i + 1);
    }

    // Edge vertices: (a + b + F1 + F2) / 4 on a smooth shared edge, else the midpoint.
    for (unsigned int i = vertex_count; i < first_face; ++i) {
        const SdsMeshBase::CornerRange& range = ranges[i];
        if (progress) progress->step(i + 1);
        if (range.m_count == 0) continue;
        unsigned int x = corners[range.m_first];
        if ((x & 3u) != 1) {
            if (range.m_count < 2) continue;
            x = corners[range.m_first + 1];
        }
        const unsigned int t = opposite[x];
        if (t == none) continue;
        const unsigned int va = quad[x - 1];
        const unsigned int vb = quad[t - 2];
        const unsigned int u = opposite[x - 1];
        const bool smooth = !linear && !crease(x - 1) && u != none;
        for (unsigned int ch = 0; ch < Channels; ++ch) {
            Vec3 value = a.m_in[ch][va] + a.m_in[ch][vb];
            if (smooth) {
                value = value + a.m_out[ch][quad[x + 1]];
                value = value + a.m_out[ch][quad[u - 1]];
                value = value * 0.25f;
            } else {
                value = value * 0.5f;
            }
            a.m_out[ch][i] = value;
        }
    }

    // Source vertices.
    for (unsigned int i = 0; i < vertex_count; ++i) {
        for (unsigned int ch = 0; ch < Channels; ++ch) a.m_out[ch][i] = a.m_in[ch][i];
        const SdsMeshBase::CornerRange& range = ranges[i];
        const SdsMeshBase::VertexInfo& info = infos[i];
        const unsigned int n = range.m_count;
        const unsigned int s = info.m_sharp_edge_count;
        const unsigned int* listed = corners + range.m_first;
        // The smooth rule needs the far vertex across every quad of the
        // vertex; a quad without that neighbour leaves the vertex in place.
        bool paired = true;
        if (n > 2 && s < 2)
            for (unsigned int j = 0; j < n && paired; ++j) {
                const unsigned int t = opposite[listed[j] + 1];
                paired = t != none && quad[t - 2] != none;
            }
        if (info.is_held() || !paired) {
            // keeps its position
        } else if (n > 2 && s < 2) {
            const float w = 1.0f / static_cast<float>(n);
            for (unsigned int ch = 0; ch < Channels; ++ch) {
                Vec3 value = a.m_out[ch][i] * static_cast<float>(n - 2);
                for (unsigned int j = 0; j < n; ++j) {
                    const unsigned int x = listed[j];
                    const unsigned int t = opposite[x + 1];
                    value = value + (a.m_out[ch][quad[x + 2]] + a.m_in[ch][quad[t - 2]]) * w;
                }
                a.m_out[ch][i] = value * w;
            }
        } else if (n == 2 && s < 2) {
            for (unsigned int ch = 0; ch < Channels; ++ch) {
                Vec3 value = a.m_in[ch][i] * 2.0f;
                value = value + a.m_out[ch][quad[listed[0] + 1]];
                value = value + a.m_out[ch][quad[listed[1] + 1]];
                a.m_out[ch][i] = value * 0.25f;
            }
        } else if (s == 2) {
            for (unsigned int ch = 0; ch < Channels; ++ch) {
                Vec3 value = a.m_in[ch][i] * 2.0f;
                float weight = 2.0f;
                for (unsigned int j = 0; j < n; ++j) {
                    const unsigned int x = listed[j];
                    if (crease(x) || opposite[x] == none) {
                        value = value + a.m_out[ch][quad[x + 1]];
                        weight += 1.0f;
                    }
                    if (opposite[x + 3] == none) {
                        value = value + a.m_out[ch][quad[x + 3]];
                        weight += 1.0f;
                    }
                }
                finish(value, weight);
                a.m_out[ch][i] = value;
            }
        }
        if (progress) progress->step(i + 1);
    }
}

}  // namespace

void SdsMeshBase::compute_subdivision_positions(const CoreBasicArray<RUzuzVec3<float>>& positions,
                                                const TopologyContext& context, RUzuzVec3<float>* result,
                                                const bool& linear, AppProgressBar* progress)
{
    const Arrays<1> arrays{{positions.get_data()}, {result}};
    subdivide_positions(arrays, context, linear, progress);
}

void SdsMeshBase::compute_subdivision_positions(const CoreBasicArray<RUzuzVec3<float>>& positions,
                                                const CoreBasicArray<RUzuzVec3<float>>& motion_vectors,
                                                const TopologyContext& context, RUzuzVec3<float>* result_positions,
                                                RUzuzVec3<float>* result_motion_vectors, const bool& linear,
                                                AppProgressBar* progress)
{
    const Arrays<2> arrays{{positions.get_data(), motion_vectors.get_data()},
                           {result_positions, result_motion_vectors}};
    subdivide_positions(arrays, context, linear, progress);
}
