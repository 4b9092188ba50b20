#pragma once
// The displacement library: the topology of a displaced tessellation and
// the displaced shells the rays see.
//
// Stand-in behaviour. DisplacementMeshTopology keeps a copy of the
// tessellated polygon mesh it was set from (with the span count and the
// adaptive flag; no refinement is made). DisplacementMesh is that copy
// with every vertex moved along its normal (the normalised sum of the
// normals of the polygons around it) by the largest bound of the
// displacements of the shading groups of those polygons: the length of
// ModuleDisplacement::get_bound(), zero for a group without a displacement
// or with one switched off. Flag bit 1 (the back shell) moves the vertices
// the other way. The shell is a PolyMesh, intersected as one. The bound is
// read as a reach along the normal, not per axis: a displaced pack item's
// box grows by the same length on every axis (GasGeometryPack).

#include <cstdint>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_polymesh/poly_mesh.h"

class AppProgressBar;
class CtxEval;
class ModuleDisplacement;
class ModuleSceneObject;

class DisplacementMeshTopology : public PolyMesh {
public:
    DisplacementMeshTopology() = default;
    CORE_DECLARE_CLASS(DisplacementMeshTopology, PolyMesh)

    // A copy of the tessellation (a polygon mesh, or the one a smoothed mesh
    // stands for; any other geometry gives an empty topology, logged).
    void set(CtxEval& ctx, const GeometryObject& tessellation, const unsigned int& span_count, const bool& adaptive,
             AppProgressBar* progress);
    const unsigned int& get_span_count() const { return m_span_count; }
    const bool& is_adaptive() const { return m_adaptive; }

private:
    unsigned int m_span_count = 0;
    bool m_adaptive = false;
};

class DisplacementMesh : public PolyMesh {
public:
    static constexpr uint32_t FLAG_BACK = 1;

    DisplacementMesh() = default;
    CORE_DECLARE_CLASS(DisplacementMesh, PolyMesh)

    // The shell of the topology for one geometry of the object: the
    // displacements are the object's, one per shading group from the
    // geometry's first (groups past the list have none). base and deformed
    // are the geometry's undisplaced forms (kept, not read here).
    void set(CtxEval& ctx, const DisplacementMeshTopology& topology, const ModuleSceneObject& object,
             const GeometryObject* base, const GeometryObject* deformed,
             const CoreArray<ModuleDisplacement*>& displacements, const uint32_t& flags,
             const unsigned int& geometry_index, AppProgressBar* progress);
    // Whether a displacement that is on moves shading group s.
    bool is_shading_group_displaced(const unsigned int& shading_group) const;
    const uint32_t& get_displacement_flags() const { return m_flags; }
    const unsigned int& get_geometry_index() const { return m_geometry_index; }

private:
    std::vector<bool> m_displaced;
    uint32_t m_flags = 0;
    unsigned int m_geometry_index = 0;
};
