#pragma once
// The geometry pack plug-in: the "GeometryPack" class, a scene object whose
// geometries are built in stages (resources of its module) on demand, each
// piece of a stage shared between objects by key through the lite manager.
//
// The callbacks class fills the module library's geometry pack table; its
// static members are what the table points to. The class declares its 25
// stages with their invalidating attributes, dependencies and sharings;
// each object's module starts from them, and attribute changes rewire the
// module's own table (never the class's).

#include <cstdint>

#include "geometry_pack/geometry_pack_attribute_sets.h"
#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_base/core_version.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_modules/module_oda.h"

class CtxEval;
class CtxShader;
class EventObject;
class GasObject;
class GeometryObjectBundle;
class GeometrySceneInfo;
class ModuleDisplacement;
class ModuleSceneObject;
class GeometryFrustumCtx;
class GeometryOverride;
class GeometryOverrideConfig;
class GeometryRaytraceCtx;
class GeometryResourceOverride;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;
class OfObjectFactory;
struct OfSerialOptions;
class ParserGroup;
class ResourceData;

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);

class __attribute__((visibility("default"))) _ModuleGeometryPackCallbacks_ : public ModuleGeometryPackCallbacks {
public:
    _ModuleGeometryPackCallbacks_() = default;

    // Registration: declares the 25 stages and their sharings, the
    // materials validator and the two application events.
    static void init_class(OfClass& cls);

    static ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
    static void module_constructor(OfObject& object, ModuleObject* module);
    static void module_destructor(OfObject& object, ModuleObject* module);
    static void* create_module_data(const OfObject& object);
    static bool destroy_module_data(const OfObject& object, void* data);
    static ModuleOda* create_oda();
    static void* create_thread_data(const OfObject& object, const CtxEval& ctx);
    static void destroy_thread_data(const OfObject& object, const CtxEval& ctx, void* data);

    // Read-only flags, "no rebuild" answers and the rewiring of the
    // module's stages by subdivision and ray-trace mode.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& flags);
    // Fix-ups of an object read from a project.
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
    // The object's "subdivision_mode", or the project's, or the
    // application's, the first that does not say "follow" (1).
    static uint32_t get_subdivision_mode(const OfObject& object);
    static void on_geometry_subdivision_mode_changed(EventObject& sender, const CoreString& event, void* data);
    static void on_displacement_storage_mode_changed(EventObject& sender, const CoreString& event, void* data);

    // The stages: fetches the inputs of the id from the object's module
    // and calls its builder; null for an id the plug-in does not build.
    static ResourceData* create_resource(OfObject& object, const int& id, void* data);
    // The same over the copy of the stages a geometry override asks for.
    static ResourceData* create_resource_override(OfObject& object, const int& id,
                                                  GeometryResourceOverride& geometry_override, void* data);

    // Queries of the acceleration structure (the override's own for an
    // override); nothing without one.
    static void ray_hit(OfObject& object, const CtxEval& ctx, CtxShader& shader, GeometryRaytraceCtx& raytrace);
    static void ray_hit_nearest(OfObject& object, const CtxEval& ctx, CtxShader& shader,
                                GeometryRaytraceCtx& raytrace);
    static void frustum_hit(OfObject& object, const CtxEval& ctx, CtxShader& shader, GeometryFrustumCtx& frustum);
    // Null when the instance can use the object's own stages; the caller owns the override.
    static GeometryOverride* get_geometry_override(OfObject& object, const GeometryOverrideConfig& config);
    // The top nodes of the acceleration structure as separate boxes (none,
    // or zeroed boxes, without a structure).
    static void get_sub_bbox_indices(const ModuleSceneObject& module, GeometryOverride* geometry_override,
                                     CoreVector<unsigned>& indices, const float& threshold);
    static void get_sub_bboxes(const ModuleSceneObject& module, GeometryOverride* geometry_override,
                               const CoreBasicArray<unsigned>& indices, RUzuzBbox3<float>* boxes);
    static void get_sub_bboxes_at(const ModuleSceneObject& module, GeometryOverride* geometry_override,
                                  const CtxEval& eval, const double& time, const CoreBasicArray<unsigned>& indices,
                                  RUzuzBbox3<float>* boxes);
    // The override's copies of the displacement stages and of the
    // acceleration structure. The displacement stages are kept in the
    // override's resources, built once however many threads ask; the
    // structure is new (the caller owns it).
    static GasObject* create_gas(GeometryResourceOverride& geometry_override);
    static GeometryObjectBundle* create_displacement_topology(GeometryResourceOverride& geometry_override,
                                                              const GeometryObjectBundle* tessellation_deformed);
    static GeometryObjectBundle* create_displacement_front(GeometryResourceOverride& geometry_override,
                                                           const GeometrySceneInfo* geometry,
                                                           const GeometrySceneInfo* geometry_deformed,
                                                           const GeometryObjectBundle* tessellation,
                                                           const GeometryObjectBundle* tessellation_deformed,
                                                           const GeometryObjectBundle* displacement_topology,
                                                           const CoreArray<ModuleDisplacement*>& displacements);
    static GeometryObjectBundle* create_displacement_back(GeometryResourceOverride& geometry_override,
                                                          const GeometrySceneInfo* geometry,
                                                          const GeometrySceneInfo* geometry_deformed,
                                                          const GeometryObjectBundle* tessellation,
                                                          const GeometryObjectBundle* tessellation_deformed,
                                                          const GeometryObjectBundle* displacement_topology,
                                                          const CoreArray<ModuleDisplacement*>& displacements);

    // Tag candidates of "subdivision_level_property": the geometries'
    // global property names, all offered.
    static void get_subdivision_level_property_tag_candidates(const OfObject& object, const OfAttr& attr,
                                                              CoreVector<CoreString>& names, CoreArray<bool>& flags);
    // "materials": an empty slot takes the default material's object.
    static void materials_validator(const OfAttr& attr, void* value, void* user_data);
};

// The attribute cache of a geometry pack, read by evaluation code. Each
// field holds value 0 of the attribute of its name; refresh reads them
// all and derives nothing.
class OdaGeometryPack : public ModuleOda {
public:
    typedef GeometryAttributeReads::Vec3 Vec3;

    OdaGeometryPack() = default;
    ~OdaGeometryPack() override = default;
    CORE_DECLARE_CLASS(OdaGeometryPack, ModuleOda)

    void refresh(OfObject& object) override;

    // The scene-object set (shared with the fur and volume caches).
    typedef GeometrySceneObjectSet SceneObject;

    OfObject* object = nullptr;
    SceneObject scene;
    // Shading assignment.
    CoreArray<CoreString> shading_groups, sg_shading_variables;
    CoreArray<OfObject*> materials, clip_maps, displacements;
    CoreArray<bool> visibles;
    bool merge_shading_groups = false;
    int32_t shading_groups_naming = 0, uv_map_count = 0, raytrace_quality = 0;
    double smoothing_approximation = 0.0;
    // Smoothing and subdivision.
    int32_t smoothing_mode = 0;
    double smoothing_angle = 0.0;
    int32_t subdivision_mode = 0, subdivision_mode_resolved = 0;
    bool display_bezier_cage = false;
    int32_t geometry_interpolation = 0, uv_interpolation = 0, raytrace_mode = 0, raytrace_tessellation_level = 0,
            boundary_interpolation = 0, property_interpolation = 0, subdivision_level_mode = 0;
    CoreString subdivision_level_property;
    int32_t property_driven_subdivision_offset = 0, property_driven_min_subdivision = 0,
            property_driven_max_subdivision = 0, crease_mode = 0;
    bool activate_crease_driven_subdivision = false;
    int32_t crease_driven_subdivision_offset = 0, crease_driven_min_subdivision = 0, crease_driven_max_subdivision = 0;
    // Tubes.
    double decimate = 0.0;
    int32_t shape = 0, segment_count = 0;
    double flatness = 0.0;
    int32_t radius_values = 0;
    double base_radius = 0.0, tip_radius = 0.0, radius_multiplier = 0.0;
    bool use_normal_map = false;
    int32_t tessellation_mode = 0, adaptive_subdivision_mode = 0;
    double adaptive_subdivision_quality = 0.0;
    // Displacement.
    int32_t displacement_mode = 0, displacement_storage_mode = 0, displacement_tessellation_mode = 0,
            displacement_adaptive_span_count = 0, displacement_uniform_span_count = 0,
            displacement_triangulation_mode = 0, displacement_stitching_mode = 0;
    // Animation.
    int32_t frame = 0, frame_offset = 0, motion_blur_mode = 0, animation_behavior = 0;
    bool force_animation_range = false;
    CoreArray<int32_t> animation_range;
    int32_t deformation_behavior = 0;
    bool force_deformation_range = false;
    CoreArray<int32_t> deformation_range;
};

// The class text, enciphered with the build's class-definition key.
const char* get_geometry_pack_class_text();
