// A property of the cage polygon mesh carried onto the refined surface of
// an OsdMesh, one time sample at a time.
//
// Values per cage vertex are refined to the vertices of the finest level by
// the mesh's stencils, in tasks on the calling thread's workers; values the
// source addresses through per-corner indices are refined face-varying, level
// by level, over a refiner of the property's own, which also gives the
// refined indices (four per refined quad). Both accumulate in double and
// convert once, integers truncated toward zero and saturated at their
// range (NaN gives 0). Values per polygon and for the whole mesh are used as
// the source keeps them (borrowed).
//
// The mesh, its input records and the source property must outlive the
// property. init runs under the base's load lock when the deferred loader
// calls it; afterwards the evaluators (installed at construction by the
// source's kind and value type) read the samples from many threads.
#pragma once

#include "qd_base/core_array.h"
#include "qd_geom/geometry_property.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_polymesh/poly_mesh_property_values.h"
#include "qd_resources/resource_property.h"

#include <cstdint>
#include <memory>

class OsdMeshProperty : public GeometryProperty {
public:
    // The base takes the source's name, time sampling, value type and
    // counts (those of the cage).
    OsdMeshProperty(const OsdMesh& mesh, const PolyMeshProperty& property);
    // A deep copy: its own refined values and refiner; the source's
    // missing samples are loaded first.
    OsdMeshProperty(const OsdMeshProperty& other);
    OsdMeshProperty& operator=(const OsdMeshProperty&) = delete;
    ~OsdMeshProperty() override;

    CORE_DECLARE_CLASS(OsdMeshProperty, GeometryProperty)
    // The object and the values it refined itself.
    unsigned long long get_memory_size() const override;

    // Sets the sample from the source's values of that sample. False, and
    // the sample emptied, for null values or values of another type; false
    // with the sample unchanged for a sample past the time sampling or a
    // source kind other than 0, 1 and 2. A per-vertex source is refused
    // (sample emptied) when the mesh has no refinement, its values have
    // fewer items than cage vertices, or, with indices, when the indices are
    // not one per cage corner, name an item past the values, the refiner
    // factory refuses them or a later sample holds another item count than
    // the first. True without values for text types per vertex.
    bool init(const unsigned int& sample, const ResourceProperty* values);

    // Loads the sample on first use; null when it holds no values or lies
    // past the time sampling.
    const ResourceProperty* get_values_property(const unsigned int& sample) const;
    // The sample's values as they stand, without loading (the evaluators').
    const ResourceProperty* get_sample_values(const unsigned int& sample) const { return m_samples.get(sample); }
    const OsdMesh& get_mesh() const { return *m_mesh; }
    const PolyMeshProperty& get_source() const { return *m_poly_property; }
    const PolyMeshProperty::Type& get_type() const { return m_poly_property->get_type(); }
    // Whether the source's values are indexed (not whether the refined
    // indices exist yet).
    bool has_indices() const { return m_poly_property->has_indices(); }
    // Four per refined quad, entry 4f + k for corner k of quad f: the refined
    // item of that corner; empty until the first face-varying refinement.
    const CoreArray<unsigned int>& get_indices() const { return m_indices; }

private:
    friend struct OsdMeshPropertyTestAccess;

    void install_evaluators();
    // The source's indices checked against the cage and the values, and the
    // face-varying refiner built once; false when they do not fit.
    bool init_indices(const ResourceProperty& values);
    bool need_indices_init() const { return has_indices() && m_indices.is_empty(); }
    bool build_refiner(const uint32_t& value_count);
    // The refined values of a per-vertex source; null when they cannot be
    // refined.
    template <class T>
    ResourceProperty* refine_values(const ResourceProperty& values);
    template <class T>
    ResourceProperty* refine_face_varying(const ResourceProperty& values, const uint32_t& extent);

    const PolyMeshProperty* m_poly_property;
    const OsdMesh* m_mesh;
    PropertySampleSlots m_samples;  // owning for a per-vertex source
    CoreArray<unsigned int> m_indices;
    std::unique_ptr<OsdMesh::Refiner> m_refiner;  // the face-varying refiner of an indexed per-vertex source
    uint32_t m_refiner_values = 0;                // the item count it was built for
};
