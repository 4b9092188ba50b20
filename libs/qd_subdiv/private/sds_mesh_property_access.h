#pragma once
// What the evaluation callbacks of SdsMeshProperty read of the property and
// its mesh, and the choice of callbacks by kind and value type.

#include "qd_polymesh/poly_mesh_property.h"
#include "qd_polymesh/poly_mesh_property_values.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_property.h"

struct SdsMeshPropertyAccess {
    // The pair for a kind and value type; none for an unknown kind or type.
    static PropertyCallbacks callbacks(const PolyMeshProperty::Type& kind, const ResourceProperty::Type& type);

    static const SdsMeshProperty::SampleData* sample(const SdsMeshProperty& p, const unsigned int& s)
    {
        return s < p.m_samples.size() ? &p.m_samples[s] : nullptr;
    }
    static const SdsMeshProperty::IndexTopology* topology(const SdsMeshProperty& p) { return p.index_topology(); }
    static const CoreBasicArray<unsigned int>& indices(const SdsMeshProperty& p) { return p.m_index_space.m_indices; }
    static const SdsMeshGeometry* geometry(const SdsMesh& m) { return m.m_geometry; }
    static unsigned int level(const SdsMesh& m) { return m.m_level; }
    static float cells_per_side(const SdsMesh& m) { return m.m_level_scale; }
    static float cell_size(const SdsMesh& m) { return m.m_level_step; }
    // Quads that have a shading group and a source polygon.
    static unsigned int polygon_quads(const SdsMeshBase& b)
    {
        const unsigned int groups = b.m_shading_group_indices.get_count(), quads = b.get_primitive_count();
        return groups < quads ? groups : quads;
    }
    static const CoreArray<SdsMeshBase::BezierPatch>& patches(const SdsMeshGeometry& g) { return g.m_bezier_patches; }
};
