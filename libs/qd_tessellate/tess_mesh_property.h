#pragma once
// TessellationMeshProperty: a subdivision mesh property carried onto the
// tessellated mesh, time sample by time sample, and evaluated at its hits.
//
// Per-vertex properties (kind 0) get one item per tessellated vertex: the
// corner items copied, edge and interior points evaluated on the property's
// bicubic Bezier patches, then linear on the two triangles of each quad.
// Per-polygon (kind 1) and constant (kind 2) properties use the source's
// values as they are. An indexed per-vertex property numbers its vertices
// by a patch topology over its own index space, so seams keep their sides.
//
// The mesh, the source property and values taken over without copying (the
// source's) must outlive the object; values it made are its own, and a
// copy owns copies of them.
//
// Threads: init runs in the deferred loader under the property's load lock.
// The index data is built at most once, under this object's index lock, and
// published with release/acquire, so the count getters may race with each
// other and with init. Evaluation reads loaded samples without locks.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_geom/geometry_property.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_resources/resource_property.h"
#include "qd_subdiv/sds_index_space.h"
#include "qd_tessellate/tess_mesh_base.h"

class AppProgressBar;
class SdsMesh;
class SdsMeshProperty;
class TessellationMesh;

class TessellationMeshProperty : public GeometryProperty {
public:
    struct SampleEntry {
        const ResourceProperty* values = nullptr;        // what evaluation reads; null: no values
        std::unique_ptr<ResourceProperty> owned_values;  // when set, values points to it
    };

    TessellationMeshProperty(const TessellationMesh& mesh, const SdsMeshProperty& property);
    // Owned values and the index data are copied, not shared.
    TessellationMeshProperty(const TessellationMeshProperty& other);
    TessellationMeshProperty& operator=(const TessellationMeshProperty&) = delete;
    ~TessellationMeshProperty() override;

    CORE_DECLARE_CLASS(TessellationMeshProperty, GeometryProperty)
    // The object plus the values it owns.
    unsigned long long get_memory_size() const override;
    // The three build the index data first when it is due.
    const unsigned int& get_value_count() const override;
    const unsigned int& get_index_count() const override;
    const CoreBasicArray<unsigned int>& get_indices() const;

    const PolyMeshProperty::Type& get_type() const;
    bool has_indices() const;

    // Stores the values of a time sample (corners: the source's Bezier corner
    // values, or null). False, and the sample without values, for null
    // values, values or corners of another type, corners with fewer values
    // per item than the values, fewer items than the topology in use numbers,
    // an index space that cannot be built, or a tessellation past 32-bit
    // counts; false and the sample unchanged for an unknown kind or a sample
    // beyond the samples.
    bool init(const unsigned int& sample, const ResourceProperty* values, const ResourceProperty* corners);

    // The sample's values as they stand, without loading (null beyond the
    // samples).
    const ResourceProperty* get_sample_values(const unsigned int& sample) const
    {
        return sample < m_samples.size() ? m_samples[sample].values : nullptr;
    }

private:
    friend struct TessellationMeshPropertyAccess;
    friend struct TessellationMeshPropertyProbe;  // tests
    struct SourceCounts;

    TessellationMeshProperty(const TessellationMesh& mesh, const SdsMeshProperty& property, const SourceCounts& counts);

    bool need_indices_init() const;
    // Builds the index data once; the result of the one build.
    bool ensure_indices() const;
    bool init_indices() const;
    const TessellationMeshBase::PatchesTopology* topology() const { return m_index_space.get_topology(); }
    bool has_topology() const { return topology() != nullptr; }
    // The topology per-vertex items are numbered by: the own one, else the
    // base's (null without a base).
    const TessellationMeshBase::PatchesTopology* vertex_topology() const;
    static void clear_sample(SampleEntry& entry);
    bool init_vertex(SampleEntry& entry, const ResourceProperty& values, const ResourceProperty* corners);

    // One member per storage type INT_8 to FLOAT_64 (tess_mesh_property_values.cpp);
    // null when the item count does not fit 32 bits.
    template <class T>
    ResourceProperty* tessellate_sample_values(const ResourceProperty& values, const ResourceProperty* corners,
                                               const TessellationMeshBase::PatchesTopology& topology,
                                               AppProgressBar* progress) const;

    const TessellationMesh* m_mesh;
    const SdsMesh* m_sds_mesh;
    const SdsMeshProperty* m_sds_property;
    std::vector<SampleEntry> m_samples;
    // Index data: built lazily by const accessors.
    SdsIndexSpace<TessellationMeshBase::PatchesTopology> m_index_space;
};
