// A named, time-sampled property of a polygon mesh: values per vertex (or,
// with indices, per polygon corner), per polygon or once for the mesh, read
// by the renderer at a hit through the two evaluators the constructor
// installs for its kind and value type.
//
// The values of a time sample are offered to init, which checks their item
// count against the mesh; a deferred loader installed in the base offers
// them on first use. init and init_indices take no lock: the creator calls
// them before the property is shared, or the loader under the base's lock.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_property.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_polymesh/poly_mesh_property_values.h"
#include "qd_resources/resource_property.h"

#include <cstdint>

class PolyMesh;

class PolyMeshProperty : public GeometryProperty {
public:
    // The kind of a mesh property; the curve, subdivision and tessellation
    // properties answer the same values.
    enum Type : int32_t {
        TYPE_VERTEX = 0,    // one item per vertex, or per polygon corner through the indices
        TYPE_POLYGON = 1,   // one item per polygon
        TYPE_CONSTANT = 2,  // item 0 for the whole mesh
    };

    PolyMeshProperty(const PolyMesh& mesh, const Type& type, const ResourceProperty::Type& value_type,
                     const unsigned int& value_count, const unsigned int& value_extent,
                     const unsigned int& index_count, const CoreString& name, const RUzuzTimeSampling& time_sampling,
                     const bool& owns_values);
    // The source's samples are loaded first; an owning source's values are
    // copied, so each property deletes only its own.
    PolyMeshProperty(const PolyMeshProperty& other);
    PolyMeshProperty& operator=(const PolyMeshProperty&) = delete;
    ~PolyMeshProperty() override;

    CORE_DECLARE_CLASS(PolyMeshProperty, GeometryProperty)
    // The object, plus the owned values.
    unsigned long long get_memory_size() const override;

    // Stores the values of a time sample when their count fits the mesh (an
    // owning property then owns them). Null or wrongly typed values empty the
    // sample; a wrong count or a sample beyond the slots changes nothing. The
    // caller keeps and releases refused values.
    bool init(const unsigned int& time_sample, ResourceProperty* values);
    // A copy of the indices (none when empty); the property's own array
    // changes nothing. Stored values are not checked again.
    void init_indices(const CoreBasicArray<unsigned int>& indices);
    bool has_indices() const { return m_indices.get_count() != 0; }
    const CoreBasicArray<unsigned int>& get_indices() const { return m_indices; }

    // Loads the sample on first use; null when it holds no values or lies
    // beyond the slots.
    const ResourceProperty* get_values_property(const unsigned int& time_sample) const;
    // The sample's values as they stand, without loading (the evaluators').
    const ResourceProperty* get_sample_values(const unsigned int& time_sample) const
    {
        return m_values.get(time_sample);
    }
    const PolyMesh& get_mesh() const { return *m_mesh; }
    const Type& get_type() const { return m_type; }
    bool owns_values() const { return m_values.owns(); }

private:
    void install_evaluators();

    const PolyMesh* m_mesh;
    PropertySampleSlots m_values;
    CoreArray<unsigned int> m_indices;
    Type m_type;
};
