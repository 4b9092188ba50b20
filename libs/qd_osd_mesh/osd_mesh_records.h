// The three input records of a refined mesh: the cage's topology (polygons,
// creases, shading groups, boundary rule), its geometry (base vertices and
// velocities in a point cloud) and its maps (uv and colour maps and the
// face-varying rule).
//
// The records are plain holders built once in a build task and then only
// read; the mesh checks what it is given when it refines (OsdMesh). Each
// record deep-copies what it is given, except the shading-group names of
// the topology, which stay the caller's and must outlive the record.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"

#include <cstdint>

class AppProgressBar;

// Stored as 32-bit values numbered as the refiner's options they feed.
enum VtxBoundaryInterpolation : uint32_t {
    VTX_BOUNDARY_NONE = 0,
    VTX_BOUNDARY_EDGE_ONLY = 1,
    VTX_BOUNDARY_EDGE_AND_CORNER = 2,
};
enum CreasingMethod : uint32_t {
    CREASING_UNIFORM = 0,
    CREASING_CHAIKIN = 1,
};
enum FVarLinearInterpolation : uint32_t {
    FVAR_LINEAR_NONE = 0,
    FVAR_LINEAR_CORNERS_ONLY = 1,
    FVAR_LINEAR_CORNERS_PLUS1 = 2,
    FVAR_LINEAR_CORNERS_PLUS2 = 3,
    FVAR_LINEAR_BOUNDARIES = 4,
    FVAR_LINEAR_ALL = 5,
};

class OsdMeshTopology : public ResourceData {
public:
    OsdMeshTopology() = default;
    OsdMeshTopology(const OsdMeshTopology& other);
    OsdMeshTopology& operator=(const OsdMeshTopology& other);
    ~OsdMeshTopology() override;
    CORE_DECLARE_CLASS(OsdMeshTopology, ResourceData)

    // Boundary code 0 edges only, 1 edges and corners, 2 none, other edges
    // only; crease code 1 Chaikin, other uniform.
    void set(const CoreArray<uint32_t>& polygon_vertex_count, const CoreArray<uint32_t>& polygon_vertex_indices,
             const CoreArray<int32_t>& creases_indices, const CoreArray<float>& creases_lengths,
             const CoreArray<uint32_t>& shading_groups, const CoreBasicArray<CoreString>* shading_group_names,
             const uint32_t& boundary_code, const uint32_t& creases_code, AppProgressBar* progress);

    const CoreArray<uint32_t>& get_polygon_vertex_count() const { return m_polygon_vertex_count; }
    const CoreArray<uint32_t>& get_polygon_vertex_indices() const { return m_polygon_vertex_indices; }
    const CoreArray<int32_t>& get_creases_indices() const { return m_creases_indices; }
    const CoreArray<float>& get_creases_lengths() const { return m_creases_lengths; }
    const CoreArray<uint32_t>& get_shading_groups() const { return m_shading_groups; }
    const CoreBasicArray<CoreString>* get_shading_groups_name() const { return m_shading_groups_name; }
    VtxBoundaryInterpolation get_boundary_interpolation() const { return m_boundary_interpolation; }
    CreasingMethod get_creases_mode() const { return m_creases_mode; }

private:
    CoreArray<uint32_t> m_polygon_vertex_count;
    CoreArray<uint32_t> m_polygon_vertex_indices;
    CoreArray<int32_t> m_creases_indices;  // pairs of vertex indices
    CoreArray<uint32_t> m_shading_groups;
    const CoreBasicArray<CoreString>* m_shading_groups_name = nullptr;  // the caller's
    CoreArray<float> m_creases_lengths;  // one sharpness per pair
    VtxBoundaryInterpolation m_boundary_interpolation = VTX_BOUNDARY_NONE;
    CreasingMethod m_creases_mode = CREASING_UNIFORM;
};

class OsdMeshGeometry : public ResourceData {
public:
    OsdMeshGeometry() = default;
    OsdMeshGeometry(const OsdMeshGeometry& other);
    OsdMeshGeometry& operator=(const OsdMeshGeometry& other);
    ~OsdMeshGeometry() override;
    CORE_DECLARE_CLASS(OsdMeshGeometry, ResourceData)

    void set(const GeometryPointCloud& cloud, AppProgressBar* progress);

    const GeometryPointCloud& get_point_cloud() const { return m_point_cloud; }
    GeometryPointCloud& get_point_cloud() { return m_point_cloud; }
    CoreBasicArray<RUzuzVec3<float>> get_vertices() const { return m_point_cloud.get_positions(); }
    // Empty when the cloud has no velocities.
    CoreBasicArray<RUzuzVec3<float>> get_velocities() const { return m_point_cloud.get_velocities(); }

private:
    GeometryPointCloud m_point_cloud;
};

class OsdMeshMaps : public ResourceData {
public:
    OsdMeshMaps() = default;
    OsdMeshMaps(const OsdMeshMaps& other);
    OsdMeshMaps& operator=(const OsdMeshMaps& other);
    ~OsdMeshMaps() override;
    CORE_DECLARE_CLASS(OsdMeshMaps, ResourceData)

    // Interpolation codes 1 to 5 are kept, any other gives 0. A uv face is
    // invalid when one of its indices is 0xFFFFFFFF or names no value; a map
    // whose indices are neither one per corner nor none has every face
    // invalid (a map without indices is checked when the mesh refines).
    void set(const CoreArray<GeometryUvMap>& uv_maps, const CoreArray<GeometryColorMap>& color_maps,
             const CoreArray<uint32_t>& polygon_vertex_count, const uint32_t& interpolation_code,
             AppProgressBar* progress);

    const CoreArray<GeometryUvMap>& get_uv_maps() const { return m_uv_maps; }
    const CoreArray<GeometryColorMap>& get_color_maps() const { return m_color_maps; }
    // One vector per uv map: empty without an invalid face, else a flag per
    // cage polygon.
    const CoreVector<CoreVector<bool>>& get_invalid_uv_faces() const { return m_invalid_uv_faces; }
    FVarLinearInterpolation get_property_interpolation() const { return m_property_interpolation; }

private:
    CoreArray<GeometryUvMap> m_uv_maps;
    CoreArray<GeometryColorMap> m_color_maps;
    FVarLinearInterpolation m_property_interpolation = FVAR_LINEAR_NONE;
    CoreVector<CoreVector<bool>> m_invalid_uv_faces;
};
