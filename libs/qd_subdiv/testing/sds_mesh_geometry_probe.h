/*
 * Exposes the computed arrays and areas of an SdsMeshGeometry and lets a test run its bounds and
 * area step directly. Patch tangent infos and tangents can also be written, so a test can change
 * them in place; the other readers give const access or plain values.
 */
#pragma once
// Test and benchmark access to SdsMeshGeometry: its fields and private
// steps, forwarded as they are.

#include <utility>

#include "qd_subdiv/sds_mesh_geometry.h"

struct SdsMeshGeometryProbe {
    using G = SdsMeshGeometry;

    static const CoreArray<SdsMeshBase::VertexInfo>& vertex_infos(const G& g) { return g.m_vertex_infos; }
    static const CoreArray<SdsMeshBase::VertexLocalTopology>& local_topologies(const G& g)
    {
        return g.m_vertex_local_topologies;
    }
    static const CoreArray<SdsMeshBase::PatchTangentInfo>& tangent_infos(const G& g) { return g.m_patch_tangent_infos; }
    // Chosen over the const reader whenever g is not const, even if the caller only reads.
    static CoreArray<SdsMeshBase::PatchTangentInfo>& tangent_infos(G& g) { return g.m_patch_tangent_infos; }
    static const CoreArray<SdsMeshBase::BezierPatch>& bezier_patches(const G& g) { return g.m_bezier_patches; }
    static const CoreArray<RUzuzVec3<float>>& corners(const G& g) { return g.m_bezier_corners; }
    static const CoreArray<RUzuzVec3<float>>& corners_motion(const G& g) { return g.m_bezier_corners_motion_vectors; }
    static const CoreArray<RUzuzVec3<float>>& tangents(const G& g) { return g.m_bezier_tangents; }
    static CoreArray<RUzuzVec3<float>>& tangents(G& g) { return g.m_bezier_tangents; }
    static const CoreArray<G::AreaInfo>& group_areas(const G& g) { return g.m_shading_group_areas; }
    static const G::AreaInfo& area(const G& g) { return g.m_area; }
    static unsigned sample_slots(const G& g) { return g.m_bezier_corners_samples.m_count; }
    static unsigned filled_slots(const G& g) { return g.m_bezier_corners_samples.filled_count(); }
    // Asks the geometry's own lookup for sample s and returns a bare pointer, which carries no
    // length.
    static const RUzuzVec3<float>* corners_sample(const G& g, const unsigned& s)
    {
        return g.get_bezier_corners_sample(s);
    }
    // Runs on a given geometry and may change it, hence the non-const g ahead of the forwarded
    // arguments.
    template <class... A> static void update_bbox_and_area(G& g, A&&... a)
    {
        g.update_bbox_and_area(std::forward<A>(a)...);
    }
};
