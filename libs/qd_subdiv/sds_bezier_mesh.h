#pragma once
// SdsBezierMesh: a non-owning view that hands out the 16 bicubic Bezier
// control points of any patch of a quad control mesh, from its quad vertex
// indices, its BezierPatch records (none: bilinear patches) and one to four
// weighted position sources (quad vertices and their Bezier corners).
//
// Controls are corner-major: for corner k, 4k the corner point, 4k+1 the
// edge point towards corner k+1, 4k+2 the interior point, 4k+3 the edge
// point towards corner k-1. As a 4 x 4 grid along u (corner 0 to 1) and v
// (corner 0 to 3) the rows are 0 1 7 4, 3 2 6 5, 13 14 10 11, 12 15 9 8.
//
// Every array must outlive the view; copies share them. Any number of
// threads may read patches from one view. A vertex index not below the
// vertex count (a missing vertex, an unset uv index) reads the zero vector;
// a view without sources hands out zero controls.

#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_geom/geometry_positions.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_subdiv/sds_mesh_base.h"

class SdsBezierMesh : public CoreBaseType {
public:
    static constexpr unsigned int s_max_sources = 4;

    SdsBezierMesh();
    SdsBezierMesh(const unsigned int& patch_count, const unsigned int& vertex_count, const unsigned int* vertex_indices,
                  const SdsMeshBase::BezierPatch* patches, const unsigned int* patch_indices);
    SdsBezierMesh(const unsigned int& patch_count, const unsigned int& vertex_count, const unsigned int* vertex_indices,
                  const SdsMeshBase::BezierPatch* patches, const RUzuzVec3<float>* quad_vertices,
                  const RUzuzVec3<float>* patch_vertices, const unsigned int* patch_indices);
    SdsBezierMesh(const unsigned int& vertex_count, const CoreBasicArray<unsigned int>& vertex_indices,
                  const CoreBasicArray<SdsMeshBase::BezierPatch>& patches,
                  const CoreBasicArray<unsigned int>& patch_indices);
    SdsBezierMesh(const CoreBasicArray<unsigned int>& vertex_indices,
                  const CoreBasicArray<SdsMeshBase::BezierPatch>& patches,
                  const CoreBasicArray<RUzuzVec3<float>>& quad_vertices,
                  const CoreBasicArray<RUzuzVec3<float>>& patch_vertices,
                  const CoreBasicArray<unsigned int>& patch_indices);
    SdsBezierMesh(const SdsBezierMesh&) = default;
    SdsBezierMesh(SdsBezierMesh&&) = default;
    SdsBezierMesh& operator=(const SdsBezierMesh&) = default;
    SdsBezierMesh& operator=(SdsBezierMesh&&) = default;
    ~SdsBezierMesh() = default;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // Appends a source (patch vertices default to the quad vertices); a
    // source beyond s_max_sources is ignored.
    void add_vertices(const CoreBasicArray<RUzuzVec3<float>>& quad_vertices,
                      const CoreBasicArray<RUzuzVec3<float>>& patch_vertices, const float& weight);
    void add_vertices(const RUzuzVec3<float>* quad_vertices, const RUzuzVec3<float>* patch_vertices,
                      const float& weight);
    // One source of weight 1.
    void set_vertices(const CoreBasicArray<RUzuzVec3<float>>& quad_vertices,
                      const CoreBasicArray<RUzuzVec3<float>>& patch_vertices);
    void set_vertices(const RUzuzVec3<float>* quad_vertices, const RUzuzVec3<float>* patch_vertices);

    // The 16 controls of a patch below the patch count.
    void get_patch_controls(const unsigned int& patch, RUzuzVec3<float>* controls) const
    {
        const unsigned int r = m_patch_indices ? m_patch_indices[patch] : patch;
        (this->*m_compute_controls)(m_vertex_indices + 4 * patch, m_bezier_patches ? m_bezier_patches + r : nullptr,
                                    controls);
    }

    const unsigned int& get_patch_count() const { return m_patch_count; }
    const unsigned int& get_vertex_count() const { return m_vertex_count; }
    const unsigned int& get_source_count() const { return m_source_count; }
    const unsigned int* get_vertex_indices() const { return m_vertex_indices; }
    const float& get_weight(const unsigned int& source) const { return m_weights[source]; }
    const RUzuzVec3<float>* get_quad_vertices(const unsigned int& source) const { return m_quad_vertices[source]; }
    const RUzuzVec3<float>* get_patch_vertices(const unsigned int& source) const { return m_patch_vertices[source]; }
    // The weighted blend of the sources, per vertex.
    GeometryPositionArray get_quad_vertices() const;
    GeometryPositionArray get_patch_vertices() const;

private:
    typedef void (SdsBezierMesh::*ComputeControls)(const unsigned int* quad, const SdsMeshBase::BezierPatch* patch,
                                                  RUzuzVec3<float>* controls) const;

    void select_controls();
    void compute_bezier_controls(const unsigned int* quad, const SdsMeshBase::BezierPatch* patch,
                                 RUzuzVec3<float>* controls) const;
    void compute_bezier_controls_w(const unsigned int* quad, const SdsMeshBase::BezierPatch* patch,
                                   RUzuzVec3<float>* controls) const;
    void compute_linear_controls(const unsigned int* quad, const SdsMeshBase::BezierPatch* patch,
                                 RUzuzVec3<float>* controls) const;
    void compute_linear_controls_w(const unsigned int* quad, const SdsMeshBase::BezierPatch* patch,
                                   RUzuzVec3<float>* controls) const;
    void compute_zero_controls(const unsigned int* quad, const SdsMeshBase::BezierPatch* patch,
                               RUzuzVec3<float>* controls) const;
    RUzuzVec3<float> get_quad_vertex(const unsigned int& vertex) const;
    RUzuzVec3<float> get_patch_vertex(const unsigned int& vertex) const;

    unsigned int m_patch_count;
    unsigned int m_vertex_count;
    unsigned int m_source_count;
    const unsigned int* m_vertex_indices;
    const unsigned int* m_patch_indices;
    const SdsMeshBase::BezierPatch* m_bezier_patches;
    const RUzuzVec3<float>* m_quad_vertices[s_max_sources];
    const RUzuzVec3<float>* m_patch_vertices[s_max_sources];
    float m_weights[s_max_sources];
    ComputeControls m_compute_controls;
};
