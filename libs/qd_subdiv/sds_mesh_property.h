#pragma once
// SdsMeshProperty: a property of a polygon mesh carried onto the subdivision
// surface built from that mesh, evaluated with derivatives at hits on the
// patches (vertex properties) or per source polygon and once for the mesh.
//
// The source property and the mesh are referred to, not owned, and must
// outlive the object. Per time sample it keeps the values evaluation reads:
// the source's own, or owned subdivided values or a homogeneous copy, and
// for vertex properties the Bezier corner values. An indexed vertex
// property builds the topology of its own index space once.
//
// Threads: init runs in the deferred loader under the base's lock; the index
// data is built at most once, under this object's index lock, and published
// with release/acquire, so the lazy accessors may race with each other and
// with init. Evaluation reads loaded samples without locks.

#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_geom/geometry_property.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_resources/resource_property.h"
#include "qd_subdiv/sds_index_space.h"
#include "qd_subdiv/sds_mesh_base.h"

class AppProgressBar;
class SdsMesh;

class SdsMeshProperty : public GeometryProperty {
public:
    struct SampleData {
        const ResourceProperty* m_values = nullptr;  // m_owned_values or the source's; null when not loaded
        std::unique_ptr<ResourceProperty> m_owned_values;
        std::unique_ptr<ResourceProperty> m_bezier_corners;
    };

    // The topology of an indexed vertex property's index space: its vertices
    // are the property's values, its polygons the source polygons.
    struct IndexTopology {
        CoreArray<SdsMeshBase::VertexInfo> m_vertex_infos;
        SdsMeshBase::EdgesTopology m_edges_topology;
        SdsMeshBase::SubdivisionTopology m_subdivision_topology;
        CoreArray<SdsMeshBase::VertexLocalTopology> m_vertex_local_topologies;
        CoreArray<SdsMeshBase::BezierPatch> m_bezier_patches;
    };

    SdsMeshProperty(const SdsMesh& mesh, const PolyMeshProperty& property);
    // Clones the owned values, corners and index topology of the source
    // (whose samples are loaded first).
    SdsMeshProperty(const SdsMeshProperty& other);
    SdsMeshProperty& operator=(const SdsMeshProperty&) = delete;
    ~SdsMeshProperty() override;

    CORE_DECLARE_CLASS(SdsMeshProperty, GeometryProperty)
    // The object plus the values and corners it owns.
    unsigned long long get_memory_size() const override;
    // Both build the index data first when it is due.
    const unsigned int& get_value_count() const override;
    const unsigned int& get_index_count() const override;
    const CoreBasicArray<unsigned int>& get_indices() const;

    bool has_indices() const;
    const PolyMeshProperty::Type& get_type() const;
    const SdsMesh& get_mesh() const { return *m_mesh; }

    // Load the sample first; null for a sample without values (or beyond
    // the samples).
    const ResourceProperty* get_values_property(const unsigned int& sample) const;
    const ResourceProperty* get_bezier_corners(const unsigned int& sample) const;
    // The sample's values as they stand, without loading.
    const ResourceProperty* get_sample_values(const unsigned int& sample) const
    {
        return sample < m_samples.size() ? m_samples[sample].m_values : nullptr;
    }

    // Fills the sample from one values property of the source. False, and
    // the sample without values, for null or wrongly typed values, values
    // without items, too few items for the topology in use, an index space
    // that cannot be built, or an unbound mesh; false and the sample
    // unchanged for an unknown kind or a sample beyond the samples.
    bool init(const unsigned int& sample, const ResourceProperty* values);

    // The 16 control values of each of count components (from first on) of
    // a patch, in the corner-major order, for storage type T (one member per
    // type INT_8 to FLOAT_64, PropertyElement::Storage). Validates nothing:
    // the patch lies in the topology in use, the items of values and corners
    // hold first + count values, and the neighbours of smooth edges exist.
    template <class T>
    static void compute_property_patch_controls(const SdsMeshProperty& property, const ResourceProperty& values,
                                                const ResourceProperty* corners, const unsigned int& patch,
                                                const unsigned int& first, const unsigned int& count,
                                                double* controls);
    // Whether compute_property_patch_controls may read the patch from values
    // and corners: the patch lies in the topology in use and every item its
    // controls read exists with at least count values.
    static bool can_compute_property_patch_controls(const SdsMeshProperty& property, const ResourceProperty& values,
                                                    const ResourceProperty* corners, const unsigned int& patch,
                                                    const unsigned int& count);

private:
    friend struct SdsMeshPropertyAccess;

    bool has_topology() const { return index_topology() != nullptr; }
    bool need_indices_init() const;
    // Builds the index data once; the result of the one build.
    bool ensure_indices() const;
    bool init_indices() const;
    const IndexTopology* index_topology() const { return m_index_space.get_topology(); }
    // The record emptied, owned values freed.
    static void clear_sample(SampleData& record);
    bool init_vertex(SampleData& record, const ResourceProperty& values);

    // Set-up families (sds_mesh_property_setup.cpp).
    template <class T>
    ResourceProperty* compute_property_subdivision_values(const ResourceProperty& values, const bool& linear,
                                                          AppProgressBar* progress) const;
    template <class T>
    static ResourceProperty* compute_property_bezier_corners(const SdsMeshBase::TopologyContext& context,
                                                             const ResourceProperty& values);

    const PolyMeshProperty* m_poly_property;
    const SdsMesh* m_mesh;
    std::vector<SampleData> m_samples;
    // Index data: built lazily by const accessors.
    SdsIndexSpace<IndexTopology> m_index_space;
};

#define SDS_PROPERTY_CONTROLS_EXTERN(T)                                                                            \
    extern template void SdsMeshProperty::compute_property_patch_controls<T>(                                     \
        const SdsMeshProperty&, const ResourceProperty&, const ResourceProperty*, const unsigned int&,            \
        const unsigned int&, const unsigned int&, double*);
SDS_PROPERTY_CONTROLS_EXTERN(int8_t)
SDS_PROPERTY_CONTROLS_EXTERN(uint8_t)
SDS_PROPERTY_CONTROLS_EXTERN(int16_t)
SDS_PROPERTY_CONTROLS_EXTERN(uint16_t)
SDS_PROPERTY_CONTROLS_EXTERN(int32_t)
SDS_PROPERTY_CONTROLS_EXTERN(uint32_t)
SDS_PROPERTY_CONTROLS_EXTERN(int64_t)
SDS_PROPERTY_CONTROLS_EXTERN(uint64_t)
SDS_PROPERTY_CONTROLS_EXTERN(PropertyElement::Half)
SDS_PROPERTY_CONTROLS_EXTERN(float)
SDS_PROPERTY_CONTROLS_EXTERN(double)
#undef SDS_PROPERTY_CONTROLS_EXTERN
