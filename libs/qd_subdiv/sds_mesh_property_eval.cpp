// Evaluation of SdsMeshProperty at hits: the patch control values of a
// vertex property, the Bezier-patch callbacks (exact patch at level 0, the
// flat triangles of the cell grid above), and the per-polygon and constant
// callbacks. Every callback reads only loaded samples and items that exist:
// a sample without values, a primitive outside the mesh, or a patch whose
// items lie outside the values gives 0 and leaves the outputs untouched.

#include <cmath>

#include "qd_geom/geometry_fragment.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "private/sds_bernstein.h"
#include "private/sds_bezier_net.h"
#include "private/sds_mesh_property_access.h"
#include "private/sds_property_values.h"

namespace {

using Access = SdsMeshPropertyAccess;
using namespace sds_values;
// Item tests below rely on this marker being no smaller than an item count: "index < count" then
// fails for it without a separate check.
constexpr unsigned int none = SdsMeshBase::s_invalid_index;
// Number of components evaluated per pass. It bounds the stack buffer of controls, so a property
// with 40 values takes passes of 16, 16 and 8.
constexpr unsigned int s_chunk = 16;

// The quad's four item indices and its patch record (null: no record) in
// the topology in use.
struct PatchSource {
    // Points into the property's or the mesh's index array and is not owned, so a PatchSource must
    // not outlive either.
    const unsigned int* quad = nullptr;
    const SdsMeshBase::BezierPatch* record = nullptr;
};

// In the indexed case neither pointer is bounds-checked, so the caller must already know that the
// patch lies in the topology. In the other case only the record is checked.
PatchSource patch_source(const SdsMeshProperty& property, const unsigned int& patch)
{
    PatchSource source;
    if (const SdsMeshProperty::IndexTopology* topology = Access::topology(property)) {
        // 4ull widens the product, so a large patch number cannot wrap at 32 bits.
        source.quad = Access::indices(property).get_data() + 4ull * patch;
        source.record = topology->m_bezier_patches.get_data() + patch;
    } else {
        const SdsMesh& mesh = property.get_mesh();
        source.quad = mesh.get_base_mesh()->get_quad_indices(patch);
        const SdsMeshGeometry* geometry = Access::geometry(mesh);
        // The record is optional here: with no geometry, or too few patches in it, it stays null
        // and the controls fall back to the linear net.
        if (geometry && patch < Access::patches(*geometry).get_count())
            source.record = Access::patches(*geometry).get_data() + patch;
    }
    return source;
}

// Whether the patch and every item its controls read exist with at least
// `count` values.
bool patch_readable(const SdsMeshProperty& property, const ResourceProperty& values, const ResourceProperty* corners,
                    const unsigned int& patch, const unsigned int& count)
{
    const SdsMesh& mesh = property.get_mesh();
    if (!mesh.get_base_mesh()) return false;
    if (const SdsMeshProperty::IndexTopology* topology = Access::topology(property)) {
        // Dividing the index count by 4 counts whole quads only and avoids a product that could
        // wrap. The patch needs both its four indices and its record.
        if (patch >= Access::indices(property).get_count() / 4 || patch >= topology->m_bezier_patches.get_count())
            return false;
    } else if (patch >= mesh.get_base_mesh()->get_primitive_count()) {
        return false;
    }
    // Must follow the range tests above, because patch_source forms its pointers without testing
    // the patch.
    const PatchSource source = patch_source(property, patch);
    // The index is tested first, so the value count is not asked of an item beyond the property.
    auto item_ok = [&](const ResourceProperty& p, const unsigned int& i) {
        return i < p.get_item_count() && p.get_item_value_count(i) >= count;
    };
    // Mirrors the reads of compute_property_patch_controls. If that function starts to read
    // another item, the test has to be added here as well.
    for (unsigned int k = 0; k < 4; ++k) {
        if (!item_ok(values, source.quad[k])) return false;
        if (!corners) continue;
        // Corner values are of use only together with the record, which names the neighbours and
        // the sharp edges, so corners without a record make the patch unreadable.
        if (!source.record || !item_ok(*corners, source.quad[k])) return false;
        // A sharp edge reads no neighbours, so they may be invalid. With m_sharp_edges = 5 (bits 0
        // and 2), only edges 1 and 3 are tested, that is neighbours 2, 3, 6 and 7.
        if ((source.record->m_sharp_edges >> k) & 1u) continue;
        if (!item_ok(values, source.record->m_neighbour_vertices[2 * k]) ||
            !item_ok(values, source.record->m_neighbour_vertices[2 * k + 1]))
            return false;
    }
    return true;
}

// The patch value at (a, b) and, when asked, its partial derivatives, from
// single-precision weights widened to double.
struct Weights {
    // B weighs the four control values along one direction, Q the three differences between them
    // for the derivative.
    float B[4], Q[3];
    void at(const double& x)
    {
        // The parameter is narrowed to float before the weights are computed. At x = 0.5 they are
        // 1/8, 3/8, 3/8, 1/8 for B and 1/4, 1/2, 1/4 for Q.
        sds_bernstein::cubic_weights(static_cast<float>(x), B);
        sds_bernstein::quadratic_weights(static_cast<float>(x), Q);
    }
};

// Controls are stored in corner-major order. The table turns column i (along u) and row j (along
// v) into that position, and the sums below go through it.
inline double grid(const double* P, const unsigned int& i, const unsigned int& j)
{
    return P[sds_bernstein::s_grid[j][i]];
}

// The patch's rows summed along u: r[j] = sum_i B_i(u) G[j][i] and, for the
// derivative along u, d[j] = sum_i Q_i(u) (G[j][i+1] - G[j][i]).
struct Rows {
    double r[4], d[4];
    // Without with_du the d array is filled with zeros, so du() would return 0. Pass true whenever
    // du() is going to be called.
    Rows(const double* P, const Weights& u, const bool& with_du)
    {
        for (unsigned int j = 0; j < 4; ++j) {
            const double g[4] = {grid(P, 0, j), grid(P, 1, j), grid(P, 2, j), grid(P, 3, j)};
            r[j] = double(u.B[0]) * g[0] + double(u.B[1]) * g[1] + double(u.B[2]) * g[2] + double(u.B[3]) * g[3];
            d[j] = with_du ? double(u.Q[0]) * (g[1] - g[0]) + double(u.Q[1]) * (g[2] - g[1]) +
                                 double(u.Q[2]) * (g[3] - g[2])
                           : 0.0;
        }
    }
    double value(const Weights& v) const
    {
        return double(v.B[0]) * r[0] + double(v.B[1]) * r[1] + double(v.B[2]) * r[2] + double(v.B[3]) * r[3];
    }
    double du(const Weights& v) const
    {
        // The factor 3 is the degree of the cubic: its derivative is 3 times the quadratic blend
        // of the control differences.
        return 3.0 * (double(v.B[0]) * d[0] + double(v.B[1]) * d[1] + double(v.B[2]) * d[2] + double(v.B[3]) * d[3]);
    }
    // Needs only r, so it also works on rows built without with_du. Rows of 0, 1, 2, 3 have
    // differences of 1, and since the quadratic weights sum to 1 the result is 3 at any v.
    double dv(const Weights& v) const
    {
        return 3.0 * (double(v.Q[0]) * (r[1] - r[0]) + double(v.Q[1]) * (r[2] - r[1]) + double(v.Q[2]) * (r[3] - r[2]));
    }
};

// The start of the cell holding x; the index stops at N - 1 so that x = 1
// lies on the last cell's far edge, not in a cell beyond the patch.
double cell_start(const double& x, const double& N, const double& h)
{
    // With N = 4 and h = 0.25, x = 0.6 gives index 2 and start 0.5, while x = 1 gives index 4,
    // lowered to 3, and start 0.75.
    double index = std::floor(x * N);
    if (index > N - 1.0) index = N - 1.0;
    return index * h;
}

// Evaluates vertex properties. A hit on a vertex copies that vertex's item; other hits go through
// the patch controls.
struct Bezier {
    // T is the storage type of the values and R the type of the outputs. The return value is the
    // number of components written to each requested output, at most max_count.
    template <class T, class R>
    static unsigned int evaluate(const GeometryProperty& base_property, const GeometryFragment& fragment,
                                 const unsigned int& sample, R* out_values, R* out_du, R* out_dv, R* out_dw,
                                 const unsigned int& max_count)
    {
        const SdsMeshProperty& property = static_cast<const SdsMeshProperty&>(base_property);
        const SdsMeshProperty::SampleData* record = Access::sample(property, sample);
        if (!record || !record->m_values) return 0;
        const ResourceProperty& V = *record->m_values;
        const ResourceProperty* corners = record->m_bezier_corners.get();
        const SdsMesh& mesh = property.get_mesh();
        const SdsMeshBase* base = mesh.get_base_mesh();
        if (!base) return 0;
        const unsigned int primitive = fragment.get_primitive_id();
        const bool on_mesh = primitive < base->get_primitive_count();

        // A hit on a mesh vertex takes the vertex's item: for an indexed
        // property the index at the quad's corner that holds the vertex.
        const unsigned int vertex = fragment.get_vertex_id();
        unsigned int item = none;
        if (vertex != none) {
            // In an indexed property one mesh vertex can have a different item in each quad around
            // it, so the vertex alone is not enough and the hit quad has to be searched.
            if (Access::topology(property)) {
                if (on_mesh && primitive < Access::indices(property).get_count() / 4) {
                    const unsigned int* quad = base->get_quad_indices(primitive);
                    for (unsigned int k = 0; k < 4; ++k)
                        if (quad[k] == vertex) {
                            // Primitive 2 with the vertex at corner 1 reads index 4 * 2 + 1 = 9.
                            item = Access::indices(property)[4 * primitive + k];
                            break;
                        }
                }
            } else {
                item = vertex;
            }
        }
        // An item still equal to none fails this test, as does one beyond the values. The hit is
        // then evaluated on the patch like any other.
        if (item < V.get_item_count()) {
            const unsigned int count = V.get_item_value_count(item);
            const unsigned int n = max_count < count ? max_count : count;
            if (out_values) {
                const void* run = V.get_item_values(item);
                for (unsigned int k = 0; k < n; ++k) out_values[k] = stored_as<T, R>(run, k);
            }
            // A vertex hit reports zero derivatives; they are not computed from the patch.
            property_zeros(out_du, n);
            property_zeros(out_dv, n);
            property_zeros(out_dw, n);
            return n;
        }

        if (!on_mesh) return 0;
        // Item 0 sets the number of components. The readability test below then makes sure that
        // the patch's other items hold at least n.
        const unsigned int count = V.get_item_value_count(0);
        const unsigned int n = max_count < count ? max_count : count;
        if (n == 0) return 0;
        // Has to come before the first write and before the controls are computed, since that
        // function validates nothing. Failing here leaves the outputs as they were.
        if (!patch_readable(property, V, corners, primitive, n)) return 0;

        const double u = fragment.get_u(), v = fragment.get_v();
        const bool cells = Access::level(mesh) >= 1;
        Weights wu, wv, wub, wvb;
        double N = 0.0, s = 0.0, t = 0.0;
        if (cells) {
            N = double(Access::cells_per_side(mesh));
            const double h = double(Access::cell_size(mesh));
            // (ua, va) and (ub, vb) are opposite corners of the hit cell, and s and t the position
            // inside it. With N = 4, u = 0.6 gives ua = 0.5 and s = 0.4.
            const double ua = cell_start(u, N, h), va = cell_start(v, N, h);
            const double ub = h + ua, vb = h + va;
            s = (u - ua) * N;
            t = (v - va) * N;
            // The weights depend only on the hit, so they are computed once and reused for all
            // components. Four sets are enough for the four cell corners.
            wu.at(ua);
            wv.at(va);
            wub.at(ub);
            wvb.at(vb);
        } else {
            wu.at(u);
            wv.at(v);
        }

        double controls[s_chunk * 16];
        for (unsigned int first = 0; first < n; first += s_chunk) {
            const unsigned int c = n - first < s_chunk ? n - first : s_chunk;
            // Component first + k of the property lands at controls + 16 * k, so the buffer is
            // refilled from its start in each pass.
            SdsMeshProperty::compute_property_patch_controls<T>(property, V, corners, primitive, first, c, controls);
            for (unsigned int k = 0; k < c; ++k) {
                const double* P = controls + 16 * k;
                double value = 0.0, du = 0.0, dv = 0.0;
                if (!cells) {
                    const Rows rows(P, wu, out_du != nullptr);
                    // Each quantity is computed only if its output was asked for; the rows are
                    // shared between them.
                    if (out_values) value = rows.value(wv);
                    if (out_du) du = rows.du(wv);
                    if (out_dv) dv = rows.dv(wv);
                } else {
                    // Rows a lie at u = ua and rows b at u = ub. C0 to C3 are then the patch
                    // values at the cell corners in the order (ua, va), (ub, va), (ub, vb), (ua,
                    // vb).
                    const Rows a(P, wu, false), b(P, wub, false);
                    const double C0 = a.value(wv), C1 = b.value(wv), C2 = b.value(wvb), C3 = a.value(wvb);
                    // The diagonal from C0 to C2 splits the cell into two flat triangles. For s =
                    // 0.75 and t = 0.25 the value is 0.25 C0 + 0.5 C1 + 0.25 C2. On the diagonal
                    // both formulas agree on the value, and the derivatives come from the second.
                    if (s > t) {
                        value = (1.0 - s) * C0 + (s - t) * C1 + t * C2;
                        // Derivatives are constant over a triangle. A cell spans 1 / N of the
                        // patch, so the corner difference is multiplied by N to give the change
                        // per unit of u.
                        du = (C1 - C0) * N;
                        dv = (C2 - C1) * N;
                    } else {
                        value = (1.0 - t) * C0 + s * C2 + (t - s) * C3;
                        du = (C2 - C3) * N;
                        dv = (C3 - C0) * N;
                    }
                }
                if (out_values) out_values[first + k] = computed_as<R>(value);
                if (out_du) out_du[first + k] = computed_as<R>(du);
                if (out_dv) out_dv[first + k] = computed_as<R>(dv);
            }
        }
        // A surface has only the parameters u and v, so the third derivative is zero.
        property_zeros(out_dw, n);
        return n;
    }
};

// Evaluates polygon properties: the value is constant over the source polygon and is looked up by
// the polygon id of the hit quad.
struct Polygon {
    template <class T, class R>
    static unsigned int evaluate(const GeometryProperty& base_property, const GeometryFragment& fragment,
                                 const unsigned int& sample, R* out_values, R* out_du, R* out_dv, R* out_dw,
                                 const unsigned int& max_count)
    {
        const SdsMeshProperty& property = static_cast<const SdsMeshProperty&>(base_property);
        if (property.has_indices()) return 0;
        const ResourceProperty* values = property.get_sample_values(sample);
        const SdsMesh& mesh = property.get_mesh();
        if (!values || !mesh.get_base_mesh()) return 0;
        const unsigned int primitive = fragment.get_primitive_id();
        // Must come before get_primitive_polygon_id, so that only quads that belong to a polygon
        // are mapped.
        if (primitive >= Access::polygon_quads(*mesh.get_base_mesh())) return 0;
        // The copy gives 0 for a polygon beyond the values.
        return property_copy_item<T, R>(*values, mesh.get_primitive_polygon_id(primitive), out_values, out_du,
                                        out_dv, out_dw, max_count);
    }
};

}  // namespace

// First collects one byte pointer per item, moved on to component first, then walks all pointers
// together component by component and expands each set of values into 16 controls.
template <class T>
void SdsMeshProperty::compute_property_patch_controls(const SdsMeshProperty& property, const ResourceProperty& values,
                                                      const ResourceProperty* corners, const unsigned int& patch,
                                                      const unsigned int& first, const unsigned int& count,
                                                      double* controls)
{
    // Returns before any index or item is touched, so a count of zero is fine even for a patch
    // that could not be read.
    if (count == 0) return;
    const PatchSource source = patch_source(property, patch);
    const unsigned long long step = sizeof(T);
    auto run = [&](const ResourceProperty& p, const unsigned int& item) {
        // The offset is in bytes: for float and first = 16 the run starts 64 bytes into the item.
        return static_cast<const unsigned char*>(p.get_item_values(item)) + step * first;
    };
    const unsigned char* P[4];
    const unsigned char* C[4] = {};
    const unsigned char* N[8] = {};
    // Corners and record are both needed for the smooth net. If either is missing, the controls
    // come from the four quad items alone.
    const bool smooth = corners && source.record;
    for (unsigned int k = 0; k < 4; ++k) {
        P[k] = run(values, source.quad[k]);
        if (!smooth) continue;
        C[k] = run(*corners, source.quad[k]);
        // Leaves both neighbour pointers of a sharp edge null. The loop below skips null pointers,
        // so their values stay 0.
        if ((source.record->m_sharp_edges >> k) & 1u) continue;
        N[2 * k] = run(values, source.record->m_neighbour_vertices[2 * k]);
        N[2 * k + 1] = run(values, source.record->m_neighbour_vertices[2 * k + 1]);
    }
    for (unsigned int j = 0; j < count; ++j) {
        double p[4], c[4] = {}, n[8] = {};
        for (unsigned int k = 0; k < 4; ++k) p[k] = read<T>(P[k], j);
        double* out = controls + 16ull * j;
        if (!smooth) {
            sds_bezier_net::linear_net<double, double>(p, out);
            continue;
        }
        for (unsigned int k = 0; k < 4; ++k) c[k] = read<T>(C[k], j);
        for (unsigned int i = 0; i < 8; ++i)
            if (N[i]) n[i] = read<T>(N[i], j);
        // The net gets the zeros of sharp edges too; the record passed along carries the bits that
        // mark those edges.
        sds_bezier_net::bezier_net<double, double>(p, c, n, *source.record, out);
    }
}

// Makes the test that evaluate uses available to other callers of compute_property_patch_controls,
// so both apply the same rule.
bool SdsMeshProperty::can_compute_property_patch_controls(const SdsMeshProperty& property,
                                                          const ResourceProperty& values,
                                                          const ResourceProperty* corners, const unsigned int& patch,
                                                          const unsigned int& count)
{
    return patch_readable(property, values, corners, patch, count);
}

#define SDS_PROPERTY_CONTROLS(T)                                                                                   \
    template void SdsMeshProperty::compute_property_patch_controls<T>(                                            \
        const SdsMeshProperty&, const ResourceProperty&, const ResourceProperty*, const unsigned int&,            \
        const unsigned int&, const unsigned int&, double*);
// The list must match the extern declarations in the header. A type declared there but not
// instantiated here would fail to link where it is used.
SDS_PROPERTY_CONTROLS(int8_t)
SDS_PROPERTY_CONTROLS(uint8_t)
SDS_PROPERTY_CONTROLS(int16_t)
SDS_PROPERTY_CONTROLS(uint16_t)
SDS_PROPERTY_CONTROLS(int32_t)
SDS_PROPERTY_CONTROLS(uint32_t)
SDS_PROPERTY_CONTROLS(int64_t)
SDS_PROPERTY_CONTROLS(uint64_t)
SDS_PROPERTY_CONTROLS(PropertyElement::Half)
SDS_PROPERTY_CONTROLS(float)
SDS_PROPERTY_CONTROLS(double)
#undef SDS_PROPERTY_CONTROLS

PropertyCallbacks SdsMeshPropertyAccess::callbacks(const PolyMeshProperty::Type& kind,
                                                   const ResourceProperty::Type& type)
{
    // The property kind picks the evaluator and the value type the instantiation. An unknown kind
    // gets a default-constructed set of callbacks.
    switch (kind) {
    case PolyMeshProperty::TYPE_VERTEX:
        return property_callbacks<PropertyEvaluators<Bezier>::Integer, PropertyEvaluators<Bezier>::Real, false>(type);
    case PolyMeshProperty::TYPE_POLYGON:
        return property_callbacks<PropertyEvaluators<Polygon>::Integer, PropertyEvaluators<Polygon>::Real, true>(type);
    case PolyMeshProperty::TYPE_CONSTANT: return constant_property_callbacks<SdsMeshProperty>(type);
    default: return PropertyCallbacks();
    }
}
