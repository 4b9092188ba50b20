#pragma once
// The stages the module system supplies to scene objects (installed as the
// process's ModuleStageSource):
// - LITE_MANAGER: one ResourceBundleManager per application (per object
//   factory), made on first request, kept by the source;
// - GEOMETRY: the scene info a test set for the object, or else the OBJ
//   file named by the object's string attribute (get_file_attribute_name,
//   "filename" unless set) read into one PolyMesh per shape (a shape is a
//   shading group of the file: its faces, its vertices renumbered) placed
//   once each by an identity item; each mesh is a bundle item of the lite
//   manager keyed by the path, the file's modification time and the shape
//   index, so objects reading the same file share the meshes. A volume
//   object's geometry is one box mesh of its bound. A file that cannot be
//   read logs why and gives null;
// - GEOMETRY_ANIMATED and GEOMETRY_DEFORMED: the object's GEOMETRY (the
//   stand-in has no animation or deformation);
//   A geometry object whose loader gave its module a geometry
//   (ModuleGeometry::set_geometry) gets that one, before any file;
// - GEOMETRY_PROPERTIES: an empty property bundle;
// - GAS of a plain geometry object (a module of exactly ModuleGeometry):
//   the acceleration handle over its SURFACE and SURFACE_DEFORMED, null
//   without them.
// Other ids are left to the class.
//
// For an override (supply_override): the same lite manager; GEOMETRY the
// override's own geometry while its scalar is not 0 and it has one, else
// the object's; GEOMETRY_ANIMATED and GEOMETRY_DEFORMED the override's
// GEOMETRY; GEOMETRY_PROPERTIES the object's; a plain geometry's GAS over
// the override's surfaces, kept by the override.
//
// Thread-safe.

#include <map>
#include <memory>
#include <mutex>

#include "qd_base/core_string.h"
#include "qd_modules/module_stage_source.h"

class GeometrySceneInfo;
class OfObject;
class OfObjectFactory;
class ResourceBundleManager;

class ModuleStagesSource : public ModuleStageSource {
public:
    // The process's source, installed on first use.
    static ModuleStagesSource& install_default();

    ModuleStagesSource() = default;
    ~ModuleStagesSource() override;

    bool supply(ModuleObject& module, const int& id, void* user, ResourceData*& data, bool& owned) override;
    bool supply_override(ModuleObject& module, const int& id, GeometryResourceOverride& geometry_override, void* user,
                         ResourceData*& data, bool& owned) override;

    // The lite manager of the factory, made on first request.
    ResourceBundleManager& get_lite_manager(OfObjectFactory& factory);
    // Drops the factory's manager (its items go with it); for a factory
    // about to go.
    void release_lite_manager(OfObjectFactory& factory);

    // The scene info served as the object's GEOMETRY (not owned; null
    // removes it). Takes effect at the next build of the stage.
    void set_scene_info(const OfObject& object, const GeometrySceneInfo* info);

    const CoreString& get_file_attribute_name() const { return m_file_attribute; }
    void set_file_attribute_name(const CoreString& name) { m_file_attribute = name; }

    // The OBJ text as a scene info over the manager, its meshes keyed by
    // key_prefix and the shape index; null (logged) when the text is
    // refused or holds no face.
    static GeometrySceneInfo* read_obj_scene_info(const char* data, const unsigned long long& size,
                                                  const CoreString& name, const CoreString& key_prefix,
                                                  ResourceBundleManager& manager);
    // The same from a file (a regular file of at most 1 GiB).
    static GeometrySceneInfo* read_obj_file(const CoreString& path, ResourceBundleManager& manager);

private:
    std::mutex m_mutex;
    std::map<const OfObjectFactory*, std::unique_ptr<ResourceBundleManager>> m_managers;
    std::map<const OfObject*, const GeometrySceneInfo*> m_scene_infos;
    CoreString m_file_attribute = "filename";
};
