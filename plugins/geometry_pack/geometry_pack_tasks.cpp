#include "geometry_pack/geometry_pack_tasks.h"

#include <memory>

#include "qd_base/core_array.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_osd_mesh/osd_mesh_records.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_smoothed.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_subdiv/sds_mesh_maps.h"

namespace {
template <class T>
const T* source_as(const BuildGeometryTask::Common& common)
{
    return dynamic_cast<const T*>(common.source);
}
}

ResourceData* BuildSurfaceTopologyTask::build(const unsigned int&)
{
    const PolyMesh* mesh = source_as<PolyMesh>(get_common());
    if (!mesh) return nullptr;
    CoreArray<unsigned int> indices, counts, groups;
    mesh->get_polygon_vertex_indices(indices);
    mesh->get_polygon_vertex_count(counts);
    mesh->get_polygon_shading_groups(groups);
    auto piece = std::make_unique<SdsMeshBase>();
    piece->set(mesh->get_vertex_count(), indices, counts, groups, mesh->get_shading_group_names(), nullptr);
    return piece.release();
}

ResourceData* BuildOsdSurfaceTopologyTask::build(const unsigned int&)
{
    const PolyMesh* mesh = source_as<PolyMesh>(get_common());
    if (!mesh) return nullptr;
    CoreArray<unsigned int> indices, counts, groups;
    CoreArray<int> creases;
    CoreArray<float> sharpnesses;
    mesh->get_polygon_vertex_indices(indices);
    mesh->get_polygon_vertex_count(counts);
    mesh->get_polygon_creases_indice(creases);
    mesh->get_polygon_creases_sharpnesses(sharpnesses);
    mesh->get_polygon_shading_groups(groups);
    auto piece = std::make_unique<OsdMeshTopology>();
    // The names are the source mesh's, which the fur piece keeps alive.
    piece->set(counts, indices, creases, sharpnesses, groups, &mesh->get_shading_group_names(), *m_boundary,
               *m_crease_mode, get_common().progress);
    return piece.release();
}

ResourceData* BuildSurfaceMapsTask::build(const unsigned int&)
{
    const PolyMesh* mesh = source_as<PolyMesh>(get_common());
    if (!mesh || !m_topology) return nullptr;
    CoreArray<unsigned int> counts;
    CoreArray<GeometryUvMap> uv_maps;
    CoreArray<GeometryColorMap> color_maps;
    mesh->get_polygon_vertex_count(counts);
    mesh->get_polygon_uv_maps(uv_maps, false);
    mesh->get_polygon_color_maps(color_maps, false);
    auto piece = std::make_unique<SdsMeshMaps>();
    piece->set(*m_topology, counts, uv_maps, color_maps, static_cast<SdsMeshMaps::InterpolationMode>(m_interpolation),
               nullptr);
    return piece.release();
}

ResourceData* BuildOsdSurfaceMapsTask::build(const unsigned int&)
{
    const PolyMesh* mesh = source_as<PolyMesh>(get_common());
    if (!mesh) return nullptr;
    CoreArray<unsigned int> counts;
    CoreArray<GeometryUvMap> uv_maps;
    CoreArray<GeometryColorMap> color_maps;
    mesh->get_polygon_vertex_count(counts);
    mesh->get_polygon_uv_maps(uv_maps, false);
    mesh->get_polygon_color_maps(color_maps, false);
    auto piece = std::make_unique<OsdMeshMaps>();
    piece->set(uv_maps, color_maps, counts, *m_interpolation, get_common().progress);
    return piece.release();
}

ResourceData* BuildSurfaceGeometryTask::build(const unsigned int&)
{
    const PolyMesh* mesh = source_as<PolyMesh>(get_common());
    if (!mesh || !m_topology || !mesh->get_point_cloud()) return nullptr;
    const GeometryPointCloud& cloud = *mesh->get_point_cloud();
    CoreArray<RUzuzVec3<float>> positions(cloud.get_positions());
    CoreArray<RUzuzVec3<float>> velocities;
    if (cloud.has_velocities()) velocities = cloud.get_velocities();
    auto piece = std::make_unique<SdsMeshGeometry>();
    piece->set(*m_topology, positions, velocities, static_cast<SdsMeshGeometry::InterpolationMode>(m_interpolation),
               nullptr);
    // Positions at several times load from the mesh when a sample is asked for.
    if (cloud.has_sampling())
        piece->set_positions_sampling(
            cloud.get_sampling(),
            SdsMeshGeometry::LoaderPointer(std::make_unique<SdsMeshGeometry::PolyMeshSampleLoader>(mesh).release()));
    return piece.release();
}

ResourceData* BuildOsdSurfaceGeometryTask::build(const unsigned int&)
{
    const PolyMesh* mesh = source_as<PolyMesh>(get_common());
    if (!mesh || !mesh->get_point_cloud()) return nullptr;
    auto piece = std::make_unique<OsdMeshGeometry>();
    piece->set(*mesh->get_point_cloud(), get_common().progress);
    return piece.release();
}

ResourceData* BuildSdsMeshTask::build(const unsigned int&)
{
    const SdsMeshGeometry* geometry = source_as<SdsMeshGeometry>(get_common());
    if (!geometry || !m_maps) return nullptr;
    auto piece = std::make_unique<SdsMesh>();
    piece->set(*geometry, *m_maps, m_level, nullptr);
    return piece.release();
}

ResourceData* BuildOsdMeshTask::build(const unsigned int&)
{
    if (!m_topology || !m_geometry || !m_maps) return nullptr;
    auto piece = std::make_unique<OsdMesh>();
    piece->set_subdivide(m_level, m_topology, m_geometry, m_maps, get_common().progress, nullptr);
    return piece.release();
}

ResourceData* BuildSmoothMeshTask::build(const unsigned int&)
{
    const PolyMesh* mesh = source_as<PolyMesh>(get_common());
    if (!mesh) return nullptr;
    auto piece = std::make_unique<PolyMeshSmoothed>();
    // Through a 64-bit integer: a negative mode wraps (no mesh map of that index) instead of being undefined.
    piece->set(*mesh, m_angle, static_cast<unsigned int>(static_cast<int64_t>(m_mode)), nullptr);
    return piece.release();
}
