// The second phase of a bundle load: every geometry of the walk's table is
// found in the shared resources or read by a task, then the items are
// placed. Also the deformation attached to loaded geometry and the loaders
// that read position samples when the point cloud asks for them.
#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/abc_bundle.h"
#include "qd_alembic_scene/private/abc_bundle_load_data.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_curve/curve_mesh.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_modules/module_geometry.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_resources/resource_bundle.h"
#include "qd_system/sys_thread_task.h"

namespace {

typedef RUzuzVec3<float> F3;

// What the tasks of one load share.
struct LoadShared {
    ModuleGeometry* module = nullptr;
    std::mutex error_mutex;
    std::exception_ptr error;
};

void register_properties(LoadShared& shared, const CoreBasicArray<CoreString>& names)
{
    if (!shared.module) return;
    // Loads of several bundles of one object may run at once.
    static std::mutex module_mutex;
    std::lock_guard<std::mutex> lock(module_mutex);
    shared.module->register_properties(names);
}

CoreString files_of(const AbcFileList& files) { return files.to_string(); }

// Reads position samples of a mesh or curves on demand. Only a sample with
// the cloud's point count is written.
class AbcBundleSampleLoader : public GeometryPointCloud::SampleLoader {
public:
    AbcBundleSampleLoader(const AbcFileList& files, const CoreString& path, const double& time_offset,
                          const unsigned int& point_count, const bool& curves)
        : m_file_list(files), m_path(path), m_time_offset(time_offset), m_point_count(point_count), m_curves(curves)
    {
    }
    void get_positions(const RUzuzTimeSampling& sampling, const unsigned& sample, F3* positions) override
    {
        if (sample >= sampling.get_sample_count()) return;
        const double t = m_time_offset + sampling.get_sample_time(sample);
        CoreArray<F3> loaded, velocities;
        const bool read = m_curves ? AbcInput::load_curve_deformation(m_file_list, m_path, t, loaded, velocities, false)
                                   : AbcInput::load_mesh_deformation(m_file_list, m_path, t, loaded, velocities, false);
        if (!read || loaded.get_count() != m_point_count) return;
        for (unsigned int i = 0; i < m_point_count; ++i) positions[i] = loaded[i];
    }

private:
    AbcFileList m_file_list;
    CoreString m_path;
    double m_time_offset;
    unsigned int m_point_count;
    bool m_curves;
};

class AbcBundleMeshSampleLoader : public AbcBundleSampleLoader {
public:
    AbcBundleMeshSampleLoader(const AbcFileList& files, const CoreString& path, const double& time_offset,
                              const unsigned int& point_count)
        : AbcBundleSampleLoader(files, path, time_offset, point_count, false)
    {
    }
};

class AbcBundleCurveSampleLoader : public AbcBundleSampleLoader {
public:
    AbcBundleCurveSampleLoader(const AbcFileList& files, const CoreString& path, const double& time_offset,
                               const unsigned int& point_count)
        : AbcBundleSampleLoader(files, path, time_offset, point_count, true)
    {
    }
};

// subdivision: the walk found a subdivision mesh (only those have creases).
std::unique_ptr<PolyMesh> load_bundle_polymesh(LoadShared& shared, const AbcFileList& files, const CoreString& path,
                                               const double& time, const bool& subdivision,
                                               AppProgressBar* load_bar, AppProgressBar* build_bar)
{
    if (!files.is_valid()) {
        // Copied for its errors only: a load per mesh copies no file list.
        AbcFileList invalid(files);
        CORE_LOG_ERROR("Alembic Bundle failed to load polymesh(es) from file(s) '"
                       << files_of(files) << "'. Errors: " << invalid.get_errors(';') << ".\n");
        return nullptr;
    }
    CoreArray<F3> positions, velocities;
    CoreArray<unsigned int> vertex_indices, vertex_counts, shading_groups;
    CoreArray<CoreString> shading_group_names;
    CoreArray<GeometryUvMap> uv_maps;
    CoreArray<GeometryNormalMap> normal_maps;
    CoreVector<CoreString> property_names;
    std::unique_ptr<PolyMesh> mesh;
    if (AbcInput::load_mesh(files, path, time, positions, velocities, vertex_indices, vertex_counts, shading_groups,
                            shading_group_names, uv_maps, normal_maps, property_names, load_bar)) {
        mesh = std::make_unique<PolyMesh>();
    } else if (load_bar) {
        load_bar->finish();
    }
    if (!mesh) {
        CORE_LOG_ERROR("Alembic Bundle failed to load polymesh object '" << path << "' from file(s) '"
                                                                         << files_of(files) << "'.\n");
        return nullptr;
    }
    CoreArray<int> crease_indices;
    CoreArray<float> crease_sharpnesses;
    if (subdivision &&
        AbcInput::load_mesh_subdiv(files, path, time, property_names, crease_indices, crease_sharpnesses))
        mesh->set_creases(crease_indices, crease_sharpnesses);
    if (!property_names.is_empty()) register_properties(shared, property_names);
    if (build_bar) build_bar->start();
    mesh->set(positions, velocities, vertex_indices, vertex_counts, shading_groups, shading_group_names, uv_maps,
              normal_maps, CoreArray<GeometryColorMap>(), build_bar != nullptr, nullptr);
    return mesh;
}

std::unique_ptr<CurveMesh> load_bundle_curves(LoadShared& shared, const AbcFileList& files, const CoreString& path,
                                              const double& time, AppProgressBar* bar)
{
    AbcCurveHeader header;
    std::unique_ptr<CurveMesh> curves;
    if (AbcInput::load_curve(files, path, time, header, bar)) {
        // The mesh reads as many points as the counts add up to.
        unsigned long long total = 0;
        for (const unsigned int& count : header.m_vertex_counts) total += count;
        curves = std::make_unique<CurveMesh>();
        if (total != header.m_positions.get_count() ||
            !curves->init(header.m_vertex_counts, header.m_positions.get_data(), nullptr, false))
            curves.reset();
    }
    if (!curves) {
        CORE_LOG_ERROR("Alembic Bundle failed to load curve(s) '" << path << "' from file(s) '" << files_of(files)
                                                                  << "'.\n");
        return nullptr;
    }
    curves->set_radius(header.m_radii, header.m_radius_indices);
    curves->set_color_maps(header.m_color_maps);
    curves->set_uv_maps(header.m_uv_maps);
    curves->set_normal_maps(header.m_normal_maps);
    register_properties(shared, header.m_property_names);
    return curves;
}

class LoadGeometryTask : public SysThreadTask {
public:
    LoadGeometryTask(ResourceBundleManager& manager, OfObject& object, const AbcFileList& files, const double& time,
                     const AbcBundleGeometryStruct& geometry, const int& deformation_mode,
                     GeometryAlembicBundle& bundle, const unsigned int& index, AppProgressBar* bar,
                     LoadShared& shared)
        : m_manager(&manager), m_object(&object), m_file_list(files), m_time(time), m_path(geometry.path),
          m_topology_variance(geometry.topology_variance), m_deformation_mode(deformation_mode),
          m_kind(geometry.kind), m_bundle(&bundle), m_index(index), m_key(geometry.key), m_progress_bar(bar),
          m_shared(&shared)
    {
    }

    const unsigned int& index() const { return m_index; }

    void run(const unsigned int&) override
    {
        ResourceBundleItem* item = m_manager->add_item(m_key, nullptr);
        try {
            if (!item->get_data()) {
                SysThreadLockGuard<ResourceBundleItem> lock(*item, SysThreadLockBase::DURATION_MEDIUM);
                if (!item->get_data()) {
                    if (m_kind == 3) {
                        if (std::unique_ptr<CurveMesh> curves = read_curves()) item->set_data(curves.release());
                    } else if (std::unique_ptr<PolyMesh> mesh = read_mesh()) {
                        item->set_data(mesh.release());
                    }
                }
            }
        } catch (...) {
            // Reported to the caller once every task ran; the item is
            // registered without data, so a later load tries again.
            std::lock_guard<std::mutex> guard(m_shared->error_mutex);
            if (!m_shared->error) m_shared->error = std::current_exception();
        }
        m_bundle->set_geometry(item, m_path, m_topology_variance, m_kind == 2, m_index);
        if (m_progress_bar) m_progress_bar->step(m_index + 1);
    }

private:
    bool reads_deformation() const { return m_deformation_mode != 0 && m_topology_variance != 2; }

    // The time sampling of mode 3 around the load time, relative to it.
    bool frame_sampling(RUzuzTimeSampling& sampling) const
    {
        const double spf = m_object->get_factory().get_time().get_spf();
        const bool found = m_kind == 3
                               ? AbcInput::get_curve_sampling(m_file_list, m_path, m_time - spf, m_time + spf, sampling)
                               : AbcInput::get_mesh_sampling(m_file_list, m_path, m_time - spf, m_time + spf, sampling);
        if (found) sampling.apply_offset(-m_time);
        return found;
    }

    // The cloud of the geometry with the positions and velocities or samples
    // read at the load time; false when they do not fit its points.
    bool deformed_cloud(const GeometryPointCloud& source, GeometryPointCloud& cloud) const
    {
        CoreArray<F3> positions, velocities;
        const bool derived = m_deformation_mode == 2;
        const bool read = m_kind == 3
                              ? AbcInput::load_curve_deformation(m_file_list, m_path, m_time, positions, velocities, derived)
                              : AbcInput::load_mesh_deformation(m_file_list, m_path, m_time, positions, velocities, derived);
        const unsigned int points = source.get_point_count();
        if (!read || positions.get_count() != points) return false;
        cloud.init_positions(positions.get_data());
        if (m_deformation_mode == 3) {
            RUzuzTimeSampling sampling;
            if (frame_sampling(sampling)) {
                GeometryPointCloud::LoaderPointer loader(
                    m_kind == 3 ? static_cast<GeometryPointCloud::SampleLoader*>(
                                      std::make_unique<AbcBundleCurveSampleLoader>(m_file_list, m_path, m_time, points)
                                          .release())
                                : std::make_unique<AbcBundleMeshSampleLoader>(m_file_list, m_path, m_time, points)
                                      .release());
                cloud.init_sampling(sampling, loader);
            }
        } else if (velocities.get_count() == points) {
            cloud.init_velocities(velocities.get_data());
        }
        return true;
    }

    std::unique_ptr<PolyMesh> read_mesh() const
    {
        std::unique_ptr<PolyMesh> mesh =
            load_bundle_polymesh(*m_shared, m_file_list, m_path, m_time, m_kind == 2, nullptr, nullptr);
        if (!mesh || !reads_deformation()) return mesh;
        GeometryPointCloud cloud(*mesh->get_point_cloud(), false);
        if (!deformed_cloud(*mesh->get_point_cloud(), cloud)) return mesh;
        mesh->set_point_cloud(cloud, nullptr);
        CoreArray<GeometryNormalMap> normals;
        if (m_kind == 1 && AbcInput::load_mesh_normals(m_file_list, m_path, m_time, normals))
            mesh->set_normal_maps(normals, nullptr);
        return mesh;
    }

    std::unique_ptr<CurveMesh> read_curves() const
    {
        std::unique_ptr<CurveMesh> curves = load_bundle_curves(*m_shared, m_file_list, m_path, m_time, nullptr);
        if (!curves || !reads_deformation()) return curves;
        GeometryPointCloud cloud(*curves->get_point_cloud(), false);
        if (!deformed_cloud(*curves->get_point_cloud(), cloud)) return curves;
        curves->set_point_cloud(cloud, nullptr);
        CoreArray<GeometryNormalMap> normals;
        if (AbcInput::load_curve_normals(m_file_list, m_path, m_time, normals)) curves->set_normal_maps(normals);
        return curves;
    }

    ResourceBundleManager* m_manager;
    OfObject* m_object;
    // The load's file list and the geometry's texts outlive the tasks: they
    // are read, not copied (a copy each was a tenth of the calling thread's
    // work before the meshes).
    const AbcFileList& m_file_list;
    double m_time;
    const CoreString& m_path;
    int m_topology_variance;
    int m_deformation_mode;
    int m_kind;
    GeometryAlembicBundle* m_bundle;
    unsigned int m_index;
    const CoreString& m_key;
    AppProgressBar* m_progress_bar;
    LoadShared* m_shared;
};

enum Action { ACTION_LOAD, ACTION_LOOK_UP, ACTION_LEAVE_OUT };

// What the representation mode asks of one geometry.
Action action_of(const int& mode, const int& kind, const int& variance)
{
    if (mode < 0 || mode > 2) return ACTION_LOAD;
    if (kind == 3) return mode == 1 ? ACTION_LOOK_UP : ACTION_LOAD;
    static const Action table[3][3] = {
        // variance 0, 1, 2
        {ACTION_LOAD, ACTION_LOAD, ACTION_LEAVE_OUT},
        {ACTION_LOOK_UP, ACTION_LOOK_UP, ACTION_LOAD},
        {ACTION_LOOK_UP, ACTION_LOAD, ACTION_LOOK_UP},
    };
    return table[mode][variance < 0 ? 0 : (variance > 2 ? 2 : variance)];
}

// Records a task of the release frees.
constexpr unsigned int RECORD_BLOCK = 8192;

class FreeRecordsTask : public SysThreadTask {
public:
    FreeRecordsTask(CoreVector<std::unique_ptr<AbcBundleItemData>>& items, const unsigned int& first,
                    const unsigned int& last)
        : m_items(items), m_first(first), m_last(last)
    {
    }
    void run(const unsigned int&) override
    {
        for (unsigned int i = m_first; i < m_last; ++i) m_items[i].reset();
    }

private:
    CoreVector<std::unique_ptr<AbcBundleItemData>>& m_items;
    unsigned int m_first, m_last;
};

// The placed items' records, freed in blocks on the workers rather than one
// by one on the calling thread; the list keeps its empty slots.
void free_item_records(CoreVector<std::unique_ptr<AbcBundleItemData>>& items)
{
    const unsigned int count = items.get_count();
    if (count <= RECORD_BLOCK) {
        for (unsigned int i = 0; i < count; ++i) items[i].reset();
        return;
    }
    std::vector<std::unique_ptr<FreeRecordsTask>> tasks;
    SysThreadTaskManager workers(nullptr);
    for (unsigned int first = 0; first < count; first += RECORD_BLOCK) {
        tasks.push_back(std::make_unique<FreeRecordsTask>(items, first, std::min(count, first + RECORD_BLOCK)));
        workers.add_task(*tasks.back(), false, true);
    }
    workers.wait_until_completed();
}

ModuleGeometry* geometry_module_of(OfObject& object)
{
    ModuleObject* module = object.get_module();
    return module && module->is_kindof(ModuleGeometry::class_info()) ? static_cast<ModuleGeometry*>(module) : nullptr;
}

} // namespace

void abc_load_bundle_geometries(ResourceBundleManager& manager, OfObject& object, GeometryAlembicBundle& bundle,
                                AbcBundleLoadData& data, const double& deformation_time,
                                const double& topology_time, const int& animation_mode, const int& deformation_mode,
                                const int& representation_mode, const int& visibility_mode,
                                unsigned int& max_topology_variance, AppProgressBar* bar,
                                SysThreadTask* meanwhile)
{
    max_topology_variance = 0;
    if (data.geometries.get_count() == 0) return;
    if (bar) bar->detach_from_main_thread();
    // Re-initialising gives back the bundle's references from an earlier
    // load; the geometries found then must survive until looked up again.
    // The hold found first is the one the bundle keeps where it takes the
    // item as it is (one pool lookup a geometry instead of two); the rest
    // are given back at the end. The table's keys stay where they are.
    struct Held {
        const CoreString* key;
        ResourceBundleItem* item;
    };
    std::vector<Held> held(data.geometries.get_count(), Held{nullptr, nullptr});
    {
        unsigned int index = 0;
        for (auto it = data.geometries.begin(); it != data.geometries.end(); ++it, ++index)
            if (ResourceBundleItem* item = manager.get_item(it.get_key())) held[index] = Held{&it.get_key(), item};
    }
    struct Release {
        ResourceBundleManager& manager;
        std::vector<Held>& holds;
        ~Release()
        {
            for (const Held& hold : holds)
                if (hold.item) manager.release_item(*hold.key);
        }
    } release{manager, held};
    bundle.init(data.geometries.get_count(), data.items.get_count(), animation_mode, visibility_mode);
    LoadShared shared;
    shared.module = geometry_module_of(object);
    std::vector<std::unique_ptr<LoadGeometryTask>> tasks;
    // The geometries' indices by met number, and the tasks' met numbers.
    std::vector<unsigned int> index_of_met(data.geometries.get_count(), ABC_BUNDLE_NO_GEOMETRY);
    std::vector<std::pair<unsigned int, size_t>> task_order;
    {
        SysThreadTaskManager workers(nullptr);
        unsigned int index = 0;
        for (auto it = data.geometries.begin(); it != data.geometries.end(); ++it, ++index) {
            AbcBundleGeometryStruct& geometry = it.get_value();
            const Action action = geometry.kind >= 1 && geometry.kind <= 3
                                      ? action_of(representation_mode, geometry.kind, geometry.topology_variance)
                                      : ACTION_LEAVE_OUT;
            Held& hold = held[index];
            if (action == ACTION_LOOK_UP) {
                ResourceBundleItem* item = hold.item ? hold.item : manager.get_item(geometry.key);
                hold.item = nullptr;
                if (item) bundle.set_geometry(item, geometry.path, geometry.topology_variance, geometry.kind == 2, index);
                if (bar) bar->step(index + 1);
            } else if (action == ACTION_LEAVE_OUT) {
                if (bar) bar->step(index + 1);
            } else if (hold.item && hold.item->get_data()) {
                ResourceBundleItem* item = hold.item;
                hold.item = nullptr;
                bundle.set_geometry(item, geometry.path, geometry.topology_variance, geometry.kind == 2, index);
                if (bar) bar->step(index + 1);
            } else {
                // Not in the pool when looked up, or without its data: the
                // task adds or finds it (a hold without data stays to the
                // end, so the task finds that item).
                const double& time = geometry.topology_variance == 2 ? topology_time : deformation_time;
                task_order.emplace_back(geometry.met, tasks.size());
                tasks.push_back(std::make_unique<LoadGeometryTask>(manager, object, data.file_list, time, geometry,
                                                                   deformation_mode, bundle, index, bar, shared));
            }
            if (static_cast<unsigned int>(geometry.topology_variance) > max_topology_variance)
                max_topology_variance = static_cast<unsigned int>(geometry.topology_variance);
            geometry.index = index;
            if (geometry.met < index_of_met.size()) index_of_met[geometry.met] = index;
        }
        // Queued in the walk's order, not the table's: the pool's table
        // takes the keys as they come, and keys in another table's slot
        // order crowd the front of its slots while it grows (probes of
        // thousands of slots).
        std::sort(task_order.begin(), task_order.end());
        for (const auto& [met, at] : task_order) {
            (void)met;
            abc_bundle_report_task(0, tasks[at]->index(), 1);
            workers.add_task(*tasks[at], false, true);
        }
        if (meanwhile) workers.add_task(*meanwhile, false, true);
        workers.wait_until_completed();
    }
    for (unsigned int i = 0; i < data.items.get_count(); ++i) {
        AbcBundleItemData& item = *data.items[i];
        unsigned int index = item.geometry < index_of_met.size() ? index_of_met[item.geometry] : ABC_BUNDLE_NO_GEOMETRY;
        if (index == ABC_BUNDLE_NO_GEOMETRY) {
            const AbcBundleGeometryStruct* geometry = data.geometries.find(item.key);
            index = geometry ? geometry->index : 0xFFFFFFFFu;
        }
        // The texts and the object go over to the bundle: the records are
        // freed after this.
        AbcBundleItemPlacement::place(bundle, i, index, item);
    }
    bundle.build_shading_groups();
    free_item_records(data.items);
    if (shared.error) std::rethrow_exception(shared.error);
}
