#pragma once
// What the evaluation callbacks of TessellationMeshProperty read of the
// property, and the choice of callbacks by kind and value type.

#include "qd_polymesh/poly_mesh_property_values.h"
#include "qd_tessellate/tess_mesh.h"
#include "qd_tessellate/tess_mesh_property.h"

struct TessellationMeshPropertyAccess {
    typedef TessellationMeshBase::PatchesTopology Topology;

    // The pair for a kind and value type; none for an unknown kind or type.
    static PropertyCallbacks callbacks(const PolyMeshProperty::Type& kind, const ResourceProperty::Type& type);

    static const TessellationMeshBase* base(const TessellationMeshProperty& p) { return p.m_mesh->get_base_mesh(); }
    static const SdsMesh& sds_mesh(const TessellationMeshProperty& p) { return *p.m_sds_mesh; }
    static const Topology* own_topology(const TessellationMeshProperty& p) { return p.topology(); }
    static const Topology* vertex_topology(const TessellationMeshProperty& p) { return p.vertex_topology(); }
    static const Topology& base_topology(const TessellationMeshBase& b) { return b.m_topology; }
    static void quad(const TessellationMeshBase& b, const Topology& t, const unsigned int& patch, const unsigned int& q,
                     unsigned int (&vertices)[4])
    {
        unsigned int grid[4];
        b.get_patch_quad_vertex_indices(t, patch, q, vertices, grid);
    }
};
