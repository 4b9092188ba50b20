/*
 * Fills mesh pieces from source entries: subdivision, OpenSubdiv, smoothed, tessellated and
 * displaced forms. Tasks that override build() check their inputs, hand them to a new piece's
 * set() and release that piece to the caller, or return null when an input is missing or of
 * another class. Pieces made by one task serve as inputs of the next: topology comes before maps
 * and geometry, and those before the final mesh. The displaced geometry task overrides run()
 * instead, because its key depends on the displacements found, so it looks up, locks and stores
 * its item itself.
 */
#include "geometry_pack/geometry_pack_tasks.h"

#include <memory>

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_array.h"
#include "qd_displace/displacement_mesh.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"
#include "qd_resources/resource_bundle.h"
#include "qd_tessellate/tess_mesh.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/tess_mesh_geometry.h"
#include "qd_tessellate/tess_mesh_maps.h"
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
// Gives null for a missing source as well as for one of another class, since dynamic_cast passes
// null through. One test in the caller covers both.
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

// The boundary and crease mode are read through their pointers here, when the task runs, and not
// when it is constructed. Both values must therefore stay alive and unchanged until then.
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
    // The maps are laid out against a finished topology, so that piece has to exist before this
    // task is made. The constructor keeps only a pointer to it.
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

// Needs no topology piece, unlike the SdsMeshMaps task: the polygon vertex counts go to set()
// together with the maps.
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
    // The array stays empty for a cloud without velocities and is handed to set() in that state.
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

// The source here is the subdivision geometry, not the polygon mesh; the maps come through the
// constructor and must belong to the same surface.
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
    // The common source is not used for the build. The three parts come through the constructor,
    // and one missing part is enough to give no mesh.
    if (!m_topology || !m_geometry || !m_maps) return nullptr;
    auto piece = std::make_unique<OsdMesh>();
    piece->set_subdivide(m_level, m_topology, m_geometry, m_maps, get_common().progress, nullptr);
    return piece.release();
}

// A mode of -1.0 becomes -1 and then 4294967295, while 2.7 is cut to 2. Converting a negative
// double straight to an unsigned type has no defined result in C++.
ResourceData* BuildSmoothMeshTask::build(const unsigned int&)
{
    const PolyMesh* mesh = source_as<PolyMesh>(get_common());
    if (!mesh) return nullptr;
    auto piece = std::make_unique<PolyMeshSmoothed>();
    // Through a 64-bit integer: a negative mode wraps (no mesh map of that index) instead of being undefined.
    piece->set(*mesh, m_angle, static_cast<unsigned int>(static_cast<int64_t>(m_mode)), nullptr);
    return piece.release();
}

// ---- Tessellation ---------------------------------------------------------------------------------

ResourceData* BuildTessMeshBaseTask::build(const unsigned int&)
{
    // The level passed on below was chosen per geometry by create_tessellation_topology, which
    // also puts it in the key, so two levels of one mesh get separate pieces.
    const SdsMeshBase* base = source_as<SdsMeshBase>(get_common());
    if (!base) return nullptr;
    auto piece = std::make_unique<TessellationMeshBase>();
    piece->set(*base, m_level, nullptr);
    return piece.release();
}

ResourceData* BuildTessMeshMapsTask::build(const unsigned int&)
{
    const TessellationMeshBase* base = source_as<TessellationMeshBase>(get_common());
    if (!base || !m_maps) return nullptr;
    auto piece = std::make_unique<TessellationMeshMaps>();
    piece->set(*base, *m_maps, nullptr);
    return piece.release();
}

// Serves both the rest and the deformed stage. The tessellated topology is the source in both;
// only the subdivision geometry given to the constructor differs.
ResourceData* BuildTessellationGeometryTask::build(const unsigned int&)
{
    const TessellationMeshBase* base = source_as<TessellationMeshBase>(get_common());
    if (!base || !m_geometry) return nullptr;
    auto piece = std::make_unique<TessellationMeshGeometry>();
    piece->set(*base, *m_geometry, nullptr);
    return piece.release();
}

ResourceData* BuildTessellationTask::build(const unsigned int&)
{
    // The vertex geometry is the source and may be deformed, while the maps are those of the
    // matching rest geometry.
    const TessellationMeshGeometry* geometry = source_as<TessellationMeshGeometry>(get_common());
    if (!geometry || !m_maps) return nullptr;
    auto piece = std::make_unique<TessellationMesh>();
    piece->set(*geometry, *m_maps, nullptr);
    return piece.release();
}

// ---- Displacement ---------------------------------------------------------------------------------

namespace {

// The evaluation's context of the worker's thread, made on first need.
CtxEval* thread_ctx(CtxEval* ctx, const unsigned int& thread_index)
{
    if (!ctx) return nullptr;
    // An index past the last worker context falls back to the evaluation's own context: with 8
    // threads, indices 0 to 7 get their own and 8 gets the shared one.
    if (thread_index >= ctx->get_thread_count()) return ctx;
    CtxEval* own = ctx->get_thread_ctx(thread_index);
    return own ? own : ctx->create_thread_ctx(thread_index);
}

} // namespace

ResourceData* BuildDisplaceTopology::build(const unsigned int& thread_index)
{
    const GeometryObject* tessellation = source_as<GeometryObject>(get_common());
    CtxEval* ctx = thread_ctx(m_ctx, thread_index);
    if (!tessellation || !ctx) return nullptr;
    auto piece = std::make_unique<DisplacementMeshTopology>();
    // Modes 0 and 1 pass true, 2 and above pass false. The mode is unsigned, so a negative setting
    // converted to it counts as a large number and passes false.
    piece->set(*ctx, *tessellation, m_span_count, m_tessellation_mode < 2, nullptr);
    return piece.release();
}

// Traced example: displacement mode 1, stitching 2, storage 0 with application storage 1,
// triangulation 1 and side 0 give 2 + 24 + 32 + 64 + 128 = 250.
uint32_t geometry_pack_displacement_flags(const int32_t& displacement_mode, const int32_t& stitching_mode,
                                          const int32_t& storage_mode, const int32_t& application_storage_mode,
                                          const int32_t& triangulation_mode, const int32_t& side)
{
    uint32_t flags = displacement_mode == 1 ? 2u : 6u;
    // Stitching mode 2 sets both 8 and 16; any other nonzero mode sets 8 alone.
    if (stitching_mode != 0) flags |= stitching_mode == 2 ? 24u : 8u;
    // A nonzero storage mode decides alone: even sets 32, odd leaves it clear even if the
    // application asks for it. Only 0 defers to the application's setting.
    if (storage_mode != 0) {
        if (storage_mode % 2 == 0) flags |= 32u;
    } else if (application_storage_mode > 0) {
        flags |= 32u;
    }
    // The two tests overlap: triangulation mode 0 gives 128, 1 gives 192, 2 gives nothing and 3
    // gives 64.
    if (triangulation_mode % 2 != 0) flags |= 64u;
    if (triangulation_mode < 2) flags |= 128u;
    if (side != 0) {
        flags |= 1u;
        if (displacement_mode <= 0) flags |= 4u;
    }
    return flags;
}

// Each way out passes through finish once, so the slot is stored and the progress moves on even
// when there is no shell to make.
void BuildDisplaceGeometry::run(const unsigned int& thread_index)
{
    const Common& common = get_common();
    const Settings& s = m_settings;
    const unsigned int k = common.index;
    auto finish = [&](ResourceBundleItem* item) {
        store(common, item);
        if (common.progress) common.progress->step(k + 1);
    };
    if (!s.geometry || !s.geometry_deformed || !s.tessellation || !s.tessellation_deformed || !s.displacement_topology) {
        finish(nullptr);
        return;
    }
    const CoreArray<unsigned int>& deformed_geometries = s.geometry_deformed->get_geometry_indices();
    if (k >= deformed_geometries.get_count()) {
        finish(nullptr);
        return;
    }
    // From scene item to rest piece: with k = 3, deformed_geometries[3] = 1, items[1] = 2 and
    // rest_geometries[2] = 0, the deformed form is entry 1 and the rest form is entry 0.
    const unsigned int g = deformed_geometries[k];
    const CoreArray<unsigned int>& items = s.geometry_deformed->get_instance_indices();
    const CoreArray<unsigned int>& rest_geometries = s.geometry->get_geometry_indices();
    // A missing link yields the count, which fails the next range test and ends as 0xFFFFFFFF. The
    // base is then null and the deformed piece is shared.
    const unsigned int rest_item = g < items.get_count() ? items[g] : rest_geometries.get_count();
    const unsigned int r = rest_item < rest_geometries.get_count() ? rest_geometries[rest_item] : 0xFFFFFFFFu;
    const GeometryObject* base =
        dynamic_cast<const GeometryObject*>(r != 0xFFFFFFFFu ? geometry_pack_entry_data(s.tessellation, r) : nullptr);
    const GeometryObject* deformed = dynamic_cast<const GeometryObject*>(geometry_pack_entry_data(s.tessellation_deformed, g));
    // The undisplaced deformed piece stands for a shell that cannot be made.
    auto share_deformed = [&] {
        ResourceBundleItem* item = nullptr;
        // The range is tested before the hash key is read. The item is fetched by that key, so the
        // existing one is reused and no copy is made.
        if (g < s.tessellation_deformed->get_geometry_count() && geometry_pack_entry_data(s.tessellation_deformed, g))
            item = common.manager->get_item(s.tessellation_deformed->get_geometry_hash_key(g));
        finish(item);
    };
    if (!base || !deformed) return share_deformed();

    const unsigned int groups = deformed->get_shading_group_names().get_count();
    const unsigned int offset = s.geometry_deformed->get_shading_group_offset(k);
    CoreArray<ModuleDisplacement*> list(groups);
    CoreString text;
    bool any = false;
    // An item's shading groups take consecutive slots: offset 5 with 3 groups reads 5, 6 and 7. A
    // group without displacement writes 0, which keeps later ids in place, and the comma keeps ids
    // 1 and 23 apart from 12 and 3.
    for (unsigned int i = 0; i < groups; ++i) {
        ModuleDisplacement* displacement =
            s.displacements && offset + i < s.displacements->get_count() ? (*s.displacements)[offset + i] : nullptr;
        list[i] = displacement;
        if (displacement) {
            any = true;
            text += static_cast<unsigned long long>(displacement->get_unique_id());
        } else {
            text += "0";
        }
        text += ",";
    }
    if (!any) return share_deformed();

    const CoreString key = common.key + ":" + text;
    ResourceBundleItem* item = common.manager->add_item(key, nullptr);
    // Tested once without the lock to skip finished items, and again under it, because another
    // thread may have filled the item during the wait.
    if (!item->get_data()) {
        item->lock(SysThreadLockBase::DURATION_MEDIUM);
        const DisplacementMeshTopology* topology =
            dynamic_cast<const DisplacementMeshTopology*>(geometry_pack_entry_data(s.displacement_topology, g));
        CtxEval* ctx = thread_ctx(s.ctx, thread_index);
        // If the topology, context or module is missing, the item stays without data from this
        // task but is still stored by finish.
        if (!item->get_data() && topology && ctx && s.module) {
            const AppBase* app = nullptr;
            if (OfObjectFactory* factory = s.ctx->get_object_factory()) app = &factory->get_application();
            const int32_t application_storage = app ? static_cast<int32_t>(app->get_displacement_storage_mode()) : 0;
            const uint32_t flags = geometry_pack_displacement_flags(s.displacement_mode, s.stitching_mode, s.storage_mode,
                                                                    application_storage, s.triangulation_mode, s.side);
            // The shell gets an empty list here, but the key was built earlier from the full one,
            // so it still names the displacements.
            if (s.side != 0 && s.displacement_mode <= 0) list.clear();
            auto piece = std::make_unique<DisplacementMesh>();
            piece->set(*ctx, *topology, *s.module, base, deformed, list, flags, g, nullptr);
            // The data is set before the unlock, so a thread waiting on the lock finds the piece
            // at its second test.
            item->set_data(piece.release());
        }
        item->unlock();
    }
    finish(item);
}
