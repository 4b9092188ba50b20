/*
 * Answers the module system's requests for the resource stages of a scene object, either for the
 * object itself or under a geometry override. A true result means the request was taken, even when
 * the data is null, and the owned flag says whether the receiver takes over the data. OBJ geometry
 * runs from file bytes through the parser to one mesh per group, then into a scene info whose
 * meshes are stored under keys in the factory's bundle manager. Stages that build on others ask
 * the module for them again instead of building them here. One non-recursive mutex guards both
 * maps, and it is held for lookups and the making of a manager, not while geometry is built.
 */
#include "qd_modules_stages/module_stages_source.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "qd_base/core_vector.h"

#include "qd_accel/gas_geometry.h"
#include "qd_base/core_log.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_scene_object.h"
#include "qd_obj_format/obj.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_resources/resource_bundle.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"

namespace {

typedef RUzuzVec3<float> F3;

// 1 << 30 is 1,073,741,824 bytes. A file of exactly this size is still accepted; the limit bounds
// the single buffer that holds the whole file.
constexpr unsigned long long s_max_file_size = 1ull << 30;

// One shape of the file: the faces of one shading group, their vertices
// renumbered in first-use order.
PolyMesh* shape_mesh(const CoreArray<F3>& positions, const CoreArray<unsigned int>& indices,
                     const CoreArray<unsigned int>& counts, const CoreArray<unsigned int>& groups,
                     const CoreString& name, const unsigned int& shape)
{
    // One slot per vertex of the file, where ~0u means the shape has not used that vertex yet.
    std::vector<unsigned int> renumbered(positions.get_count(), ~0u);
    CoreVector<F3> points;
    CoreVector<unsigned int> corners, sizes, shape_groups;
    unsigned int corner = 0;
    for (unsigned int f = 0; f < counts.get_count(); ++f) {
        const unsigned int count = counts[f];
        // A face without a group entry, or whose corners would run past the index array, is left
        // out.
        if (f < groups.get_count() && groups[f] == shape && corner + count <= indices.get_count()) {
            for (unsigned int k = 0; k < count; ++k) {
                const unsigned int v = indices[corner + k];
                if (renumbered[v] == ~0u) {
                    // The count is read before the point is added, so it is the index the point is
                    // about to get. Faces (7, 2, 9) and (9, 2, 4) become (0, 1, 2) and (2, 1, 3),
                    // with four points stored.
                    renumbered[v] = points.get_count();
                    points.add(positions[v]);
                }
                corners.add(renumbered[v]);
            }
            sizes.add(count);
            // The mesh has a single name in its group list, so each face refers to group 0
            // whatever its number was in the file.
            shape_groups.add(0u);
        }
        // Advances for skipped faces too. With face sizes 4 and 3, the second face starts at
        // corner 4 whether or not the first belongs to this shape.
        corner += count;
    }
    if (sizes.is_empty()) return nullptr;
    CoreVector<CoreString> names;
    names.add(name);
    auto* mesh = new PolyMesh();
    mesh->set(points, CoreArray<F3>(), corners, sizes, shape_groups, names, CoreArray<GeometryUvMap>(),
              CoreArray<GeometryNormalMap>(), CoreArray<GeometryColorMap>(), true, nullptr);
    return mesh;
}

// The meshes as a scene info, one identity item each; the meshes go to the
// manager's items (or to the items already there under their keys).
GeometrySceneInfo* scene_of(std::vector<std::unique_ptr<PolyMesh>>& meshes, const std::vector<CoreString>& names,
                            const CoreString& key_prefix, ResourceBundleManager& manager)
{
    auto info = std::make_unique<GeometrySceneInfo>(&manager);
    const unsigned int count = static_cast<unsigned int>(meshes.size());
    info->init(count, count, 0, 0);
    for (unsigned int s = 0; s < count; ++s) {
        // The position in the list completes the key: the prefix "a.obj:17" gives "a.obj:17:0",
        // "a.obj:17:1" and so on.
        const CoreString key = key_prefix + ":" + CoreString(std::to_string(s).c_str());
        ResourceBundleItem* item = manager.add_item(key, meshes[s].get());
        // Ownership passes only if the item really holds this mesh. When the key already had an
        // item with another mesh, that one is used and the new mesh stays with its unique_ptr, so
        // it is neither leaked nor freed twice.
        if (item && item->get_data() == meshes[s].get()) meshes[s].release();  // the item holds it now
        info->set_geometry(item, names[s], 0, false, s);
        info->set_item(s, s, GeometrySceneInfo::Matrix(), names[s], CoreString("/") + names[s], true);
    }
    // Both builds run after the loop, when all geometries and items are in place.
    info->build_shading_groups();
    info->build_bounding_boxes();
    return info.release();
}

GeometrySceneInfo* box_scene(const RUzuzBbox3<double>& bound, const CoreString& key, ResourceBundleManager& manager)
{
    const RUzuzVec3<double>& a = bound.min;
    const RUzuzVec3<double>& b = bound.max;
    CoreVector<F3> points;
    // The bits of i choose the side on each axis: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
    // (binary 101) is therefore max x, min y, max z.
    for (unsigned int i = 0; i < 8; ++i)
        points.add(F3(float(i & 1 ? b.x : a.x), float(i & 2 ? b.y : a.y), float(i & 4 ? b.z : a.z)));
    // Four corners per face, in the order min z, max z, min y, max y, min x, max x. Each is wound
    // so that its right-hand normal points out of the box; changing the corner numbering above
    // would break this.
    const unsigned int faces[] = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    CoreVector<unsigned int> corners, sizes, groups;
    for (const unsigned int v : faces) corners.add(v);
    for (unsigned int f = 0; f < 6; ++f) {
        sizes.add(4u);
        groups.add(0u);
    }
    CoreVector<CoreString> names;
    names.add("volume");
    std::vector<std::unique_ptr<PolyMesh>> meshes;
    meshes.emplace_back(new PolyMesh());
    meshes[0]->set(points, CoreArray<F3>(), corners, sizes, groups, names, CoreArray<GeometryUvMap>(),
                   CoreArray<GeometryNormalMap>(), CoreArray<GeometryColorMap>(), true, nullptr);
    return scene_of(meshes, {"volume"}, key, manager);
}

// A plain geometry object: the module library's own geometry module, whose
// class builds its surfaces but leaves the structure to the module system.
const ModuleGeometry* plain_geometry(const ModuleObject& module)
{
    // Compares the dynamic type, so a class derived from ModuleGeometry gives null where a
    // dynamic_cast would accept it. The static_cast relies on that exact match.
    return typeid(module) == typeid(ModuleGeometry) ? static_cast<const ModuleGeometry*>(&module) : nullptr;
}

// The structure over a plain geometry's surface at rest and deformed (both
// number their primitives alike); null without both.
ResourceData* plain_gas(OfObject& object, const ResourceData* rest, const ResourceData* deformed)
{
    // A dynamic_cast of null is null, so a missing surface and one of another type end the same
    // way below.
    const auto* surface = dynamic_cast<const GeometryObject*>(rest);
    const auto* surface_deformed = dynamic_cast<const GeometryObject*>(deformed);
    if (!surface || !surface_deformed) return nullptr;
    const CtxEval eval(object.get_factory(), 1);
    auto gas = std::make_unique<GasGeometry>();
    // If the build fails, the unique_ptr frees the half-made object and the caller gets null.
    if (!gas->create(eval, surface, surface_deformed, nullptr)) return nullptr;
    return gas.release();
}

// Seventeen significant digits tell any two different finite doubles apart, so bounds that differ
// only in the last bit get different keys. The longest output, such as -2.2250738585072014e-308,
// is 24 characters and fits the buffer.
CoreString text_of(const double& value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.17g", value);
    return CoreString(buffer);
}

} // namespace

ModuleStagesSource& ModuleStagesSource::install_default()
{
    // Constructed once, even with several threads calling. The install below it runs on every
    // call, so a later call puts this source back if another had taken its place.
    static ModuleStagesSource s_source;  // lives for the process
    ModuleStageSource::install(&s_source);
    return s_source;
}

ModuleStagesSource::~ModuleStagesSource()
{
    // Uninstalls only itself; a source installed later by someone else stays.
    if (ModuleStageSource::get_installed() == this) ModuleStageSource::install(nullptr);
}

ResourceBundleManager& ModuleStagesSource::get_lite_manager(OfObjectFactory& factory)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The subscript adds an empty entry for a new factory, which the next line fills under the
    // same lock, so two threads cannot make two managers. The reference returned stays good after
    // the lock is gone, until the factory's manager is released, because the map holds it by
    // pointer.
    std::unique_ptr<ResourceBundleManager>& manager = m_managers[&factory];
    if (!manager) manager = std::make_unique<ResourceBundleManager>();
    return *manager;
}

void ModuleStagesSource::release_lite_manager(OfObjectFactory& factory)
{
    // Declared before the lock, so it is destroyed after it: the manager and its items go once the
    // mutex is free. Swapping the two lines would run their destructors under the lock.
    std::unique_ptr<ResourceBundleManager> gone;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_managers.find(&factory);
    if (found == m_managers.end()) return;
    gone = std::move(found->second);
    m_managers.erase(found);
}

void ModuleStagesSource::set_scene_info(const OfObject& object, const GeometrySceneInfo* info)
{
    // Both sides are plain pointers and nothing here tracks their lifetime. The entry must be
    // removed before the object or the scene info goes away.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (info) m_scene_infos[&object] = info;
    else m_scene_infos.erase(&object);
}

GeometrySceneInfo* ModuleStagesSource::read_obj_scene_info(const char* data, const unsigned long long& size,
                                                            const CoreString& name, const CoreString& key_prefix,
                                                            ResourceBundleManager& manager)
{
    CoreArray<F3> positions;
    CoreArray<unsigned int> indices, counts, groups;
    CoreArray<CoreString> group_names;
    CoreArray<GeometryUvMap> uvs;
    CoreArray<GeometryNormalMap> normals;
    CoreArray<GeometryColorMap> colors;
    // Texture coordinates, normals and colours are parsed because the parser returns them, but
    // they are not passed on: the meshes get positions and faces only.
    if (!Obj::parse(data, size, name, positions, indices, counts, groups, group_names, uvs, normals, colors, nullptr)) {
        CORE_LOG_ERROR("ModuleStagesSource: '" << name << "' is not a readable OBJ file: no geometry.\n");
        return nullptr;
    }
    std::vector<std::unique_ptr<PolyMesh>> meshes;
    std::vector<CoreString> names;
    // Here s is the group number in the file, which faces are matched against. Keys count only the
    // shapes that were kept: if group 1 of 0, 1, 2 has no faces, groups 0 and 2 get the keys
    // ending in 0 and 1.
    for (unsigned int s = 0; s < group_names.get_count(); ++s) {
        PolyMesh* mesh = shape_mesh(positions, indices, counts, groups, group_names[s], s);
        if (!mesh) continue;  // a group without faces is no shape
        meshes.emplace_back(mesh);
        names.push_back(group_names[s]);
    }
    if (meshes.empty()) {
        CORE_LOG_ERROR("ModuleStagesSource: '" << name << "' holds no face: no geometry.\n");
        return nullptr;
    }
    return scene_of(meshes, names, key_prefix, manager);
}

GeometrySceneInfo* ModuleStagesSource::read_obj_file(const CoreString& path, ResourceBundleManager& manager)
{
    if (!SysFilesystem::is_regular_file(path)) {
        CORE_LOG_ERROR("ModuleStagesSource: '" << path << "' is not a regular file: no geometry.\n");
        return nullptr;
    }
    // Checked before the allocation, so an oversized file costs no memory.
    const unsigned long long size = SysFilesystem::get_file_size(path);
    if (size > s_max_file_size) {
        CORE_LOG_ERROR("ModuleStagesSource: '" << path << "' is larger than 1 GiB: no geometry.\n");
        return nullptr;
    }
    long long time = 0;
    SysFilesystem::get_file_modification_time(path, time);
    SysFile file;
    // The nothrow form gives null when memory runs out, and the next test turns that into a logged
    // failure instead of an exception.
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size + 1]);
    if (!bytes || !file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) {
        CORE_LOG_ERROR("ModuleStagesSource: '" << path << "' cannot be read: no geometry.\n");
        return nullptr;
    }
    const long long read = file.read(bytes.get(), 1, static_cast<long long>(size));
    file.close();
    // A short read counts as a failure, for instance when the file shrank after its size was
    // taken, so the parser never sees a partly filled buffer.
    if (read != static_cast<long long>(size)) {
        CORE_LOG_ERROR("ModuleStagesSource: '" << path << "' cannot be read: no geometry.\n");
        return nullptr;
    }
    // The modification time is part of the key, so a file saved again with a new time gets new
    // meshes instead of those stored for its earlier content.
    const CoreString key = path + ":" + CoreString(std::to_string(time).c_str());
    return read_obj_scene_info(bytes.get(), size, path, key, manager);
}

// False leaves the stage to others, and data and owned mean something only with true. They start
// as null and owned, and each case whose data belongs elsewhere must clear owned.
bool ModuleStagesSource::supply(ModuleObject& module, const int& id, void*, ResourceData*& data, bool& owned)
{
    if (!dynamic_cast<ModuleSceneObject*>(&module)) return false;
    OfObject* object = module.get_object();
    if (!object) return false;
    data = nullptr;
    owned = true;
    switch (id) {
    case ModuleSceneObject::RESOURCE_ID_LITE_MANAGER:
        data = &get_lite_manager(object->get_factory());
        owned = false;
        return true;
    case ModuleSceneObject::RESOURCE_ID_GEOMETRY: {
        {
            // The inner block ends this lock before get_lite_manager takes the same mutex; holding
            // it any longer would deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_scene_infos.find(object);
            if (found != m_scene_infos.end()) {
                data = const_cast<GeometrySceneInfo*>(found->second);
                owned = false;
                return true;
            }
        }
        ResourceBundleManager& manager = get_lite_manager(object->get_factory());
        if (const ModuleVolume* volume = dynamic_cast<const ModuleVolume*>(&module)) {
            const RUzuzBbox3<double>& bound = volume->get_volume_bound();
            // A box from 0 to 1 on each axis gives "volume:0,0,0:1,1,1", so volumes with equal
            // bounds under one factory share a mesh.
            const CoreString key = CoreString("volume:") + text_of(bound.min.x) + "," + text_of(bound.min.y) +
                                   "," + text_of(bound.min.z) + ":" + text_of(bound.max.x) + "," +
                                   text_of(bound.max.y) + "," + text_of(bound.max.z);
            data = box_scene(bound, key, manager);
            return true;
        }
        // A geometry its loader gave the module (the curves of a fur object).
        if (const ModuleGeometry* geometry = dynamic_cast<const ModuleGeometry*>(&module)) {
            if (const GeometryObject* own = geometry->get_geometry(true)) {
                data = const_cast<GeometryObject*>(own);
                owned = false;
                return true;
            }
        }
        const OfAttr* file = object->attribute_exists(m_file_attribute);
        // A missing attribute, one of another type or an empty path still returns true: the
        // request is answered, with no geometry.
        if (!file || (file->get_type() != OfAttr::TYPE_STRING && file->get_type() != OfAttr::TYPE_FILE)) return true;
        const CoreString path = file->get_string();
        if (path.is_empty()) return true;
        data = read_obj_file(path, manager);
        return true;
    }
    case ModuleSceneObject::RESOURCE_ID_GEOMETRY_ANIMATED:
    case ModuleSceneObject::RESOURCE_ID_GEOMETRY_DEFORMED:
        // Deformed equals rest: the object's own geometry stage.
        data = module.get_resource(ModuleSceneObject::RESOURCE_ID_GEOMETRY);
        // The pointer is the module's own geometry stage, which keeps it; marking it owned would
        // give it two owners.
        owned = false;
        return true;
    case ModuleSceneObject::RESOURCE_ID_GEOMETRY_PROPERTIES:
        data = new GeometryPropertyBundle(&get_lite_manager(object->get_factory()));
        return true;
    case ModuleSceneObject::RESOURCE_ID_GAS:
        // Tested before any surface is requested, so for derived classes no surface is built on
        // this path.
        if (!plain_geometry(module)) return false;
        data = plain_gas(*object, module.get_resource(ModuleSceneObject::RESOURCE_ID_SURFACE),
                         module.get_resource(ModuleSceneObject::RESOURCE_ID_SURFACE_DEFORMED));
        return true;
    default:
        return false;
    }
}

bool ModuleStagesSource::supply_override(ModuleObject& module, const int& id,
                                         GeometryResourceOverride& geometry_override, void*, ResourceData*& data,
                                         bool& owned)
{
    auto* scene_object = dynamic_cast<ModuleSceneObject*>(&module);
    OfObject* object = module.get_object();
    if (!scene_object || !object) return false;
    data = nullptr;
    // The opposite default to supply: most answers here are borrowed, and only the acceleration
    // structure is handed over.
    owned = false;
    switch (id) {
    case ModuleSceneObject::RESOURCE_ID_LITE_MANAGER:
        data = &get_lite_manager(object->get_factory());
        return true;
    case ModuleSceneObject::RESOURCE_ID_GEOMETRY:
        // A scalar of 0 keeps the object's own base geometry.
        if (geometry_override.get_scalar() != 0.0 && geometry_override.get_geometry())
            data = const_cast<GeometryObject*>(geometry_override.get_geometry());
        else
            data = module.get_resource(ModuleSceneObject::RESOURCE_ID_GEOMETRY);
        return true;
    // Going through the override's GEOMETRY gives both ids the same choice between the override's
    // geometry and the object's.
    case ModuleSceneObject::RESOURCE_ID_GEOMETRY_ANIMATED:
    case ModuleSceneObject::RESOURCE_ID_GEOMETRY_DEFORMED:
        // No animation or deformation here either: the override's geometry.
        data = scene_object->get_resource_override(ModuleSceneObject::RESOURCE_ID_GEOMETRY, geometry_override, nullptr);
        return true;
    case ModuleSceneObject::RESOURCE_ID_GEOMETRY_PROPERTIES:
        // The object's existing bundle is shared, where supply makes a new one.
        data = module.get_resource(ModuleSceneObject::RESOURCE_ID_GEOMETRY_PROPERTIES);
        return true;
    case ModuleSceneObject::RESOURCE_ID_GAS:
        if (!plain_geometry(module)) return false;
        // Over the override's own surfaces, kept with them by the override.
        owned = true;
        // Uses the surfaces built under this override, not the object's own, so the structure
        // matches the geometry that is shown. It is null if either surface is missing.
        data = plain_gas(
            *object,
            scene_object->get_resource_override(ModuleSceneObject::RESOURCE_ID_SURFACE, geometry_override, nullptr),
            scene_object->get_resource_override(ModuleSceneObject::RESOURCE_ID_SURFACE_DEFORMED, geometry_override,
                                                nullptr));
        return true;
    default:
        return false;
    }
}
