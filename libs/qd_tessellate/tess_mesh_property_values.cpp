// The tessellated values of a per-vertex property: corner items copied, edge
// and interior samples evaluated on the property's bicubic Bezier patches
// (the subdivision property's control values), each shared edge once.

#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_polymesh/poly_mesh_property_values.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "qd_tessellate/tess_mesh.h"
#include "qd_tessellate/tess_mesh_property.h"

namespace {

typedef TessellationMeshBase::PatchesTopology Topology;
// Value of patch_inner_indices for a patch that is not tessellated.
constexpr unsigned int NONE = TessellationMeshBase::s_invalid_index;

// The control value at grid position (a along u, b along v) of the
// corner-major control order.
constexpr unsigned int s_grid[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};

// The four weights at one parameter value, in control order from t = 0 to t = 1.
struct Weights {
    float w[4];
};

// The cubic Bernstein weights at S parameters, t accumulated in single
// precision.
std::vector<Weights> cubic_bernstein_weights(const unsigned int& sample_count)
{
    // Needs at least two samples, or the step divides by zero. Entry i belongs to t = i / (S - 1):
    // for S = 5, entry 2 is t = 0.5 with weights 0.125, 0.375, 0.375, 0.125.
    std::vector<Weights> weights(sample_count);
    const float step = 1.0f / static_cast<float>(sample_count - 1);
    float t = 0.0f;
    for (Weights& entry : weights) {
        const float s = 1.0f - t;
        entry.w[0] = (s * s) * s;
        entry.w[1] = (t * 3.0f) * (s * s);
        entry.w[2] = ((t * t) * 3.0f) * s;
        entry.w[3] = (t * t) * t;
        // Rounding adds up, so the last t may miss 1 slightly. The caller reads entries 1 to S - 2
        // and copies corners instead, so this cannot open a gap there.
        t += step;
    }
    return weights;
}

// Items 0 .. count - 1 set to zero bytes.
void clear_items(ResourceProperty& p, const unsigned int& count, const unsigned long long& item_bytes)
{
    // One zero buffer serves all chunks, which bounds its size: 10000 items go out as 4096, 4096
    // and 1808.
    constexpr unsigned int chunk = 4096;
    const std::vector<unsigned char> zeros(item_bytes * chunk, 0);
    for (unsigned int first = 0; first < count; first += chunk) {
        const unsigned int n = count - first < chunk ? count - first : chunk;
        p.set_item_values(first, zeros.data(), n);
    }
}

}  // namespace

// Items are numbered corners first, then m per edge from edge_vertices_offset, then m * m per
// tessellated patch from patch_vertices_offset. The mesh must have a base. The caller owns the
// result.
template <class T>
ResourceProperty* TessellationMeshProperty::tessellate_sample_values(const ResourceProperty& values,
                                                                     const ResourceProperty* corners,
                                                                     const Topology& topology,
                                                                     AppProgressBar* progress) const
{
    const TessellationMeshBase& base = *m_mesh->get_base_mesh();
    const unsigned int s = base.get_sample_count();
    // Samples strictly between two corners: 5 samples per edge leave 3.
    const unsigned int m = s >= 2 ? s - 2 : 0;
    const ResourceProperty& corner_source = corners ? *corners : values;
    unsigned int k = values.get_values_per_item();
    // Items of differing length are cut to the shortest, so k values can be read from each: counts
    // 4, 3, 5 give k = 3.
    if (!values.is_homogeneous()) {
        for (unsigned int i = 0; i < values.get_item_count(); ++i) {
            const unsigned int count = values.get_item_value_count(i);
            if (i == 0 || count < k) k = count;
        }
    }
    // Computed in 64 bits so that a large mesh is refused rather than wrapped. The limit also
    // keeps the invalid index from naming a real item.
    const unsigned long long item_count = topology.patch_vertices_offset + 1ull * m * m * topology.valid_patch_count;
    if (item_count >= 0xFFFFFFFFull) return nullptr;
    const unsigned int items = static_cast<unsigned int>(item_count);

    auto result = std::make_unique<ResourceProperty>(values.get_name());
    result->init(values.get_value_type(), k, items);
    // Items no patch writes (unnamed corners, edges of untessellated
    // patches) read as zeros.
    clear_items(*result, items, sizeof(T) * k);
    if (k == 0) return result.release();

    const unsigned int* patch_corners = topology.patch_corner_indices.get_data();
    for (unsigned int i = 0; i < topology.patch_corner_indices.get_count(); ++i) {
        const unsigned int c = patch_corners[i];
        // Corners shared by patches are written again with the same source item. An invalid corner
        // index fails the test and is skipped.
        if (c < topology.edge_vertices_offset) result->set_item_values(c, corner_source.get_item_values(c), 1);
    }
    // Below three samples there are no edge or interior points.
    if (s < 3) return result.release();

    const std::vector<Weights> W = cubic_bernstein_weights(s);
    std::vector<unsigned char> edge_done(topology.edge_count, 0);
    // Sixteen controls per component, one component after the other: component j starts at 16 * j.
    std::vector<double> controls(16ull * k);
    std::vector<T> item(k);
    const unsigned int patch_count = topology.patch_inner_indices.get_count();
    if (progress) progress->set_step_count(patch_count);
    for (unsigned int p = 0; p < patch_count; ++p) {
        const unsigned int inner = topology.patch_inner_indices[p];
        // A patch the source cannot give controls for (outside its
        // topology, or items its controls read missing) writes nothing.
        if (inner == NONE ||
            !SdsMeshProperty::can_compute_property_patch_controls(*m_sds_property, values, corners, p, k)) {
            // Skipped patches count as well, so progress still reaches the patch count.
            if (progress) progress->step(p + 1);
            continue;
        }
        SdsMeshProperty::compute_property_patch_controls<T>(*m_sds_property, values, corners, p, 0, k, controls.data());

        // Blocks follow the inner number, not p, so untessellated patches take no room. With
        // offset 100, inner 2 and m = 3 the block starts at 118, and row 2, column 3 is item 123.
        const unsigned long long interior = topology.patch_vertices_offset + 1ull * inner * m * m;
        for (unsigned int row = 1; row <= m; ++row) {
            const float* z = W[row].w;
            for (unsigned int column = 1; column <= m; ++column) {
                const float* w = W[column].w;
                for (unsigned int j = 0; j < k; ++j) {
                    const double* P = controls.data() + 16ull * j;
                    // Columns run along u, rows along v: the four control rows are first reduced
                    // at u, then the results are combined at v.
                    double Tb[4];
                    for (unsigned int b = 0; b < 4; ++b)
                        Tb[b] = ((double(w[1]) * P[s_grid[b][1]] + double(w[0]) * P[s_grid[b][0]]) +
                                 double(w[2]) * P[s_grid[b][2]]) +
                                double(w[3]) * P[s_grid[b][3]];
                    const double value =
                        ((Tb[1] * double(z[1]) + Tb[0] * double(z[0])) + Tb[2] * double(z[2])) + Tb[3] * double(z[3]);
                    item[j] = PropertyElement::to_storage<T>(value);
                }
                result->set_item_values(static_cast<unsigned int>(interior + 1ull * (row - 1) * m + (column - 1)),
                                        item.data(), 1);
            }
        }

        for (unsigned int b = 0; b < 4; ++b) {
            const unsigned int e = topology.patch_edge_indices[4 * p + b];
            // Besides finished edges this skips invalid edge numbers. A patch skipped above marks
            // nothing, so a neighbour can still fill the shared edge.
            if (e >= topology.edge_count || edge_done[e]) continue;
            const unsigned int b1 = (b + 1) & 3u;
            // Edge items run from the lower corner index to the higher, whichever patch writes
            // them. With m = 3, an edge from corner 7 to corner 4 puts i = 1 in slot 2 and i = 3
            // in slot 0.
            const bool upward = patch_corners[4 * p + b] < patch_corners[4 * p + b1];
            const unsigned long long run = topology.edge_vertices_offset + 1ull * e * m;
            for (unsigned int i = 1; i <= m; ++i) {
                const float* w = W[i].w;
                for (unsigned int j = 0; j < k; ++j) {
                    const double* P = controls.data() + 16ull * j;
                    // The boundary curve needs just four controls: corner b, the one after it, the
                    // one before corner b1, and corner b1. For b = 0 these are 0, 1, 7, 4, the
                    // first row of s_grid.
                    const double value =
                        ((double(w[1]) * P[4 * b + 1] + double(w[0]) * P[4 * b]) + double(w[2]) * P[4 * b1 + 3]) +
                        double(w[3]) * P[4 * b1];
                    item[j] = PropertyElement::to_storage<T>(value);
                }
                result->set_item_values(static_cast<unsigned int>(run + (upward ? i - 1 : m - i)), item.data(), 1);
            }
            edge_done[e] = 1;
        }
        if (progress) progress->step(p + 1);
    }
    return result.release();
}

// The template body is visible in this file alone, so other files link against these
// instantiations; a storage type left off the list would fail to link.
#define TESS_PROPERTY_VALUES(T)                                                       \
    template ResourceProperty* TessellationMeshProperty::tessellate_sample_values<T>( \
        const ResourceProperty&, const ResourceProperty*, const Topology&, AppProgressBar*) const;
TESS_PROPERTY_VALUES(int8_t)
TESS_PROPERTY_VALUES(uint8_t)
TESS_PROPERTY_VALUES(int16_t)
TESS_PROPERTY_VALUES(uint16_t)
TESS_PROPERTY_VALUES(int32_t)
TESS_PROPERTY_VALUES(uint32_t)
TESS_PROPERTY_VALUES(int64_t)
TESS_PROPERTY_VALUES(uint64_t)
TESS_PROPERTY_VALUES(PropertyElement::Half)
TESS_PROPERTY_VALUES(float)
TESS_PROPERTY_VALUES(double)
#undef TESS_PROPERTY_VALUES
