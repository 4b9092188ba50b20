// Evaluation of TessellationMeshProperty at hits: per-vertex values linear on
// the two triangles of the hit quad (or a tessellated vertex's own item),
// per source polygon, and once for the mesh. Every callback reads only
// loaded samples and items that exist: a sample without values, a base
// never set, a primitive outside the patches or an item past the values
// gives 0 and leaves the outputs untouched.

#include "private/tess_mesh_property_access.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_subdiv/sds_mesh.h"

namespace {

using Access = TessellationMeshPropertyAccess;
using Topology = TessellationMeshBase::PatchesTopology;
// Stands for a missing item, a hit without a vertex and an untessellated patch alike. Tessellated
// values hold fewer than 0xFFFFFFFF items, so this index fails both item-count tests in
// Interpolated without a check of its own.
constexpr unsigned int NONE = TessellationMeshBase::s_invalid_index;

// Evaluator of the per-vertex kind. A vertex hit tries the vertex's own item first and falls back
// to interpolation when that item cannot be found. T is the stored type, R the type handed out.
struct Interpolated {
    template <class T, class R>
    static unsigned int evaluate(const GeometryProperty& base_property, const GeometryFragment& fragment,
                                 const unsigned int& sample, R* out_values, R* out_du, R* out_dv, R* out_dw,
                                 const unsigned int& max_count)
    {
        using namespace PropertyElement;
        const TessellationMeshProperty& property = static_cast<const TessellationMeshProperty&>(base_property);
        const ResourceProperty* V = property.get_sample_values(sample);
        const TessellationMeshBase* base = Access::base(property);
        if (!V || !base || base->get_patch_primitive_count() == 0) return 0;
        const Topology& base_topology = Access::base_topology(*base);
        const Topology* topology = Access::vertex_topology(property);
        if (!topology) return 0;

        // Patches own consecutive runs of per_patch quads: at 16 quads per patch, primitive 37 is
        // quad 5 of patch 2. A count of zero was refused above, so the division is defined.
        const unsigned int per_patch = base->get_patch_primitive_count();
        const unsigned int primitive = fragment.get_primitive_id();
        const unsigned int patch = primitive / per_patch, q = primitive % per_patch;
        const bool on_patch =
            patch < topology->patch_inner_indices.get_count() && topology->patch_inner_indices[patch] != NONE;
        unsigned int c[4] = {NONE, NONE, NONE, NONE};
        if (on_patch) Access::quad(*base, *topology, patch, q, c);

        // A hit on a tessellated vertex takes its item: for an indexed
        // property the item at the quad's corner that holds the vertex.
        const unsigned int vertex = fragment.get_vertex_id();
        unsigned int item = NONE;
        if (vertex != NONE) {
            if (topology == &base_topology) {
                // Without an index space of its own the property shares the mesh's vertex
                // numbering, so the vertex id is the item, even when the primitive lies outside
                // the patches.
                item = vertex;
            } else if (on_patch && patch < base->get_patch_count() &&
                       base_topology.patch_inner_indices[patch] != NONE) {
                // The same quad in the mesh's numbering; the corner position links it to c. With b
                // = {10, 11, 15, 14} and c = {12, 13, 18, 17}, vertex 15 sits at k = 2 and takes
                // item 18. A vertex on none of the four corners leaves item at NONE.
                unsigned int b[4];
                Access::quad(*base, base_topology, patch, q, b);
                for (unsigned int k = 0; k < 4; ++k)
                    if (b[k] == vertex) {
                        item = c[k];
                        break;
                    }
            }
        }
        // NONE and items past the values fail this test and go on to interpolation.
        if (item < V->get_item_count())
            return property_copy_item<T, R>(*V, item, out_values, out_du, out_dv, out_dw, max_count);
        if (!on_patch) return 0;

        // Split along the diagonal from corner 0 to corner 2; u > v false
        // (also for NaN) takes the second triangle.
        const double u = fragment.get_u(), v = fragment.get_v();
        unsigned int items[3];
        double weights[3];
        unsigned int du_pair[2], dv_pair[2];  // (second, first) among items
        if (u > v) {
            // Corners 0 to 3 lie at (0,0), (1,0), (1,1) and (0,1). For u = 0.75, v = 0.25 the
            // weights of corners 0, 1, 2 are 0.25, 0.5, 0.25, which give back that u and v.
            const double a = u - v;
            items[0] = c[0], items[1] = c[1], items[2] = c[2];
            weights[0] = (1.0 - a) - v, weights[1] = a, weights[2] = v;
            // Derivatives are constant on a triangle and follow its sides: here du runs from
            // corner 0 to 1 and dv from corner 1 to 2; in the other triangle du runs from corner 3
            // to 2 and dv from corner 0 to 3.
            du_pair[0] = 1, du_pair[1] = 0;
            dv_pair[0] = 2, dv_pair[1] = 1;
        } else {
            // For u = 0.25, v = 0.75 corners 0, 2, 3 weigh 0.25, 0.25, 0.5. On the diagonal b is 0
            // and both triangles would give the same value.
            const double b = v - u;
            items[0] = c[0], items[1] = c[2], items[2] = c[3];
            weights[0] = (1.0 - u) - b, weights[1] = u, weights[2] = b;
            du_pair[0] = 1, du_pair[1] = 2;
            dv_pair[0] = 2, dv_pair[1] = 0;
        }
        // The shortest of the three items limits the count, so no read runs past an item. All
        // three are checked before the first write; a missing one must not leave outputs half
        // filled.
        unsigned int n = max_count;
        for (const unsigned int& i : items) {
            if (i >= V->get_item_count()) return 0;
            const unsigned int count = V->get_item_value_count(i);
            if (count < n) n = count;
        }
        const void* run[3] = {V->get_item_values(items[0]), V->get_item_values(items[1]), V->get_item_values(items[2])};
        if (out_du)
            for (unsigned int k = 0; k < n; ++k)
                out_du[k] = difference<T, R>(load<T>(run[du_pair[0]], k), load<T>(run[du_pair[1]], k));
        if (out_dv)
            for (unsigned int k = 0; k < n; ++k)
                out_dv[k] = difference<T, R>(load<T>(run[dv_pair[0]], k), load<T>(run[dv_pair[1]], k));
        if (out_values)
            for (unsigned int k = 0; k < n; ++k) {
                // Summed in double whatever T is, and converted to R once at the end.
                const double value =
                    (weights[0] * to_real(load<T>(run[0], k)) + weights[1] * to_real(load<T>(run[1], k))) +
                    weights[2] * to_real(load<T>(run[2], k));
                out_values[k] = from_sum<R>(value);
            }
        property_zeros(out_dw, n);
        return n;
    }
};

// Evaluator of the per-polygon kind: every quad of a patch gives the same item, with no dependence
// on u and v.
struct PerFace {
    template <class T, class R>
    static unsigned int evaluate(const GeometryProperty& base_property, const GeometryFragment& fragment,
                                 const unsigned int& sample, R* out_values, R* out_du, R* out_dv, R* out_dw,
                                 const unsigned int& max_count)
    {
        const TessellationMeshProperty& property = static_cast<const TessellationMeshProperty&>(base_property);
        // Items are looked up by polygon id directly, with no index step, so an indexed property
        // has no answer here.
        if (property.has_indices()) return 0;
        const ResourceProperty* V = property.get_sample_values(sample);
        const TessellationMeshBase* base = Access::base(property);
        if (!V || !base || base->get_patch_primitive_count() == 0) return 0;
        const unsigned int patch = fragment.get_primitive_id() / base->get_patch_primitive_count();
        // The patch number doubles as a primitive number of the source mesh, so it must lie within
        // both meshes before the polygon id is asked for. Several patches may share a polygon,
        // hence the lookup.
        if (patch >= base->get_patch_count()) return 0;
        const SdsMesh& mesh = Access::sds_mesh(property);
        if (!mesh.get_base_mesh() || patch >= mesh.get_base_mesh()->get_primitive_count()) return 0;
        // The copy gives 0 for a polygon past the values.
        return property_copy_item<T, R>(*V, mesh.get_primitive_polygon_id(patch), out_values, out_du, out_dv, out_dw,
                                        max_count);
    }
};

}  // namespace

PropertyCallbacks TessellationMeshPropertyAccess::callbacks(const PolyMeshProperty::Type& kind,
                                                            const ResourceProperty::Type& type)
{
    switch (kind) {
        case PolyMeshProperty::TYPE_VERTEX:
            return property_callbacks<PropertyEvaluators<Interpolated>::Integer, PropertyEvaluators<Interpolated>::Real,
                                      false>(type);
        case PolyMeshProperty::TYPE_POLYGON:
            return property_callbacks<PropertyEvaluators<PerFace>::Integer, PropertyEvaluators<PerFace>::Real, true>(
                type);
        case PolyMeshProperty::TYPE_CONSTANT:
            return constant_property_callbacks<TessellationMeshProperty>(type);
        default:
            // An unknown kind gets default-constructed callbacks.
            return PropertyCallbacks();
    }
}
