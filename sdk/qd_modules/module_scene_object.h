#pragma once
// The module of a renderable scene object, and its callbacks table.
//
// The render core's trees reach an object through its own queries (ray,
// nearest ray, frustum and ray-frustum: each pushes what it finds into the
// context), its counts, its box, and three sub-box slots of its class's
// table through which the object shows the scene tree a few nodes of its
// own tree: get_sub_bbox_indices names them, get_sub_bboxes and
// get_sub_bboxes_at give their boxes in the object's space. Without a table
// of this kind, or with the defaults, the object shows node 0 with its own
// box. The geometry, shading and acceleration types stay declared only:
// the plug-ins that give an object its behaviour know them.

#include <cstdint>

#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_modules/module_scene_item.h"

class CtxEval;
class CtxShader;
class GeometryFrustumCtx;
class GeometryOverride;
class GeometryOverrideConfig;
class GeometryResourceOverride;
class GeometryRayFrustumCtx;
class GeometryRaytraceCtx;
class ModuleDisplacement;
class ModuleMaterial;

class ModuleSceneObject : public ModuleSceneItem {
public:
    // How viewports draw the object and how the GPU view shades it; read
    // as plain integers.
    enum DisplayMode : int32_t {
        DISPLAY_MODE_WIREFRAME = 0,
        DISPLAY_MODE_CONSTANT = 1,
        DISPLAY_MODE_NORMAL_SMOOTH = 2,
        DISPLAY_MODE_SIMPLE_SHADING_SMOOTH = 3,
        DISPLAY_MODE_4 = 4,
        DISPLAY_MODE_5 = 5,
    };
    enum ShadingMode : int32_t {
        SHADING_MODE_WIREFRAME = 0,
        SHADING_MODE_CONSTANT = 1,
        SHADING_MODE_NORMAL = 2,
        SHADING_MODE_NORMAL_SMOOTH = 3,
        SHADING_MODE_SIMPLE_SHADING_FLAT = 4,
        SHADING_MODE_SIMPLE_SHADING_SMOOTH = 5,
    };

    // The stages of a geometry, resources of its module (get_resource), in
    // the order a geometry pack declares them.
    static constexpr int16_t RESOURCE_ID_LITE_MANAGER = 1;
    static constexpr int16_t RESOURCE_ID_GEOMETRY = 2;
    static constexpr int16_t RESOURCE_ID_GEOMETRY_ANIMATED = 3;
    static constexpr int16_t RESOURCE_ID_GEOMETRY_DEFORMED = 4;
    static constexpr int16_t RESOURCE_ID_GEOMETRY_PROPERTIES = 5;
    static constexpr int16_t RESOURCE_ID_FUR = 6;
    static constexpr int16_t RESOURCE_ID_FUR_DEFORMED = 7;
    static constexpr int16_t RESOURCE_ID_SURFACE_TOPOLOGY = 8;
    static constexpr int16_t RESOURCE_ID_SURFACE_MAPS = 9;
    static constexpr int16_t RESOURCE_ID_SURFACE_GEOMETRY = 10;
    static constexpr int16_t RESOURCE_ID_SURFACE = 11;
    static constexpr int16_t RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED = 12;
    static constexpr int16_t RESOURCE_ID_SURFACE_DEFORMED = 13;
    static constexpr int16_t RESOURCE_ID_SURFACE_PROPERTIES = 14;
    static constexpr int16_t RESOURCE_ID_TESSELLATION_TOPOLOGY = 15;
    static constexpr int16_t RESOURCE_ID_TESSELLATION_MAPS = 16;
    static constexpr int16_t RESOURCE_ID_TESSELLATION_GEOMETRY = 17;
    static constexpr int16_t RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED = 18;
    static constexpr int16_t RESOURCE_ID_TESSELLATION = 19;
    static constexpr int16_t RESOURCE_ID_TESSELLATION_DEFORMED = 20;
    static constexpr int16_t RESOURCE_ID_TESSELLATION_PROPERTIES = 21;
    static constexpr int16_t RESOURCE_ID_DISPLACEMENT_TOPOLOGY = 22;
    static constexpr int16_t RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT = 23;
    static constexpr int16_t RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK = 24;
    static constexpr int16_t RESOURCE_ID_GAS = 25;
    static constexpr unsigned int RESOURCE_ID_COUNT = 25;

    ModuleSceneObject() = default;
    ~ModuleSceneObject() override = default;
    CORE_DECLARE_CLASS(ModuleSceneObject, ModuleSceneItem)

    // The acceleration structure the rays meet: the GAS stage of the object
    // or, for an override record (a GeometryResourceOverride), the one the
    // class builds for that override. The typed form is for callers that
    // see the acceleration library (GasObject).
    ResourceData* get_gas_data(GeometryOverride* geometry_override = nullptr);
    template <class Gas>
    Gas* get_gas(GeometryOverride* geometry_override = nullptr)
    {
        return dynamic_cast<Gas*>(get_gas_data(geometry_override));
    }

    // The material and the name of a shading group; null and the empty
    // name for a group not set.
    virtual ModuleMaterial* get_material(const unsigned int& group) const;
    virtual const CoreString& get_shading_group(const unsigned int& group) const;
    // Group by group; the material is not owned.
    void set_shading_group(const unsigned int& group, const CoreString& name, ModuleMaterial* material);

    // The object's own queries, from the context's start node; nothing here.
    virtual void ray_hit(const CtxEval& ctx, CtxShader& shader, GeometryRaytraceCtx& raytrace) const;
    virtual void ray_hit_nearest(const CtxEval& ctx, CtxShader& shader, GeometryRaytraceCtx& raytrace) const;
    virtual void frustum_hit(const CtxEval& ctx, CtxShader& shader, GeometryFrustumCtx& frustum) const;
    virtual void ray_frustum_hit(const CtxEval& ctx, CtxShader& shader, GeometryRayFrustumCtx& frustum) const;

    // 0 here.
    virtual double get_geometry_count() const;
    virtual double get_primitive_count() const;
    virtual unsigned int get_shading_group_count() const;
    // The object's box in its own space (as rendered when evaluate is
    // true, under the override when there is one); empty here. The box at a
    // time is the box here.
    virtual RUzuzBbox3<double> get_bbox(const bool& evaluate, GeometryOverride* geometry_override) const;
    virtual RUzuzBbox3<double> get_bbox_at(const CtxEval& ctx, const double& time, const bool& evaluate,
                                           GeometryOverride* geometry_override) const;

    // 0: previz renders show the object as its wireframe; 1 when made.
    const int32_t& get_wireframe_flag() const { return m_wireframe_flag; }
    void set_wireframe_flag(const int32_t& flag) { m_wireframe_flag = flag; }
    // A matte object hides what lies behind it without being shaded; false when made.
    const bool& is_matte() const { return m_matte; }
    void set_matte(const bool& matte) { m_matte = matte; }
    // How much farther than its disk a subsurface probe entering the object
    // reaches on either side (room for displacement, say); 0 when made.
    const double& get_subsurface_probe_length() const { return m_subsurface_probe_length; }
    void set_subsurface_probe_length(const double& length) { m_subsurface_probe_length = length; }

    // The sub-box slots of the class's table (the defaults without one).
    void get_sub_bbox_indices(GeometryOverride* geometry_override, CoreVector<unsigned int>& nodes,
                              const float& threshold) const;
    void get_sub_bboxes(GeometryOverride* geometry_override, const CoreBasicArray<unsigned int>& nodes,
                        RUzuzBbox3<float>* boxes) const;
    void get_sub_bboxes_at(GeometryOverride* geometry_override, const CtxEval& ctx, const double& time,
                           const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* boxes) const;
    // The module's own sub-box table, which its module constructor may fill;
    // a filled member serves before the class's.
    struct SubBoxCallbacks {
        void (*get_sub_bbox_indices)(const ModuleSceneObject&, GeometryOverride*, CoreVector<unsigned int>&,
                                     const float&) = nullptr;
        void (*get_sub_bboxes)(const ModuleSceneObject&, GeometryOverride*, const CoreBasicArray<unsigned int>&,
                               RUzuzBbox3<float>*) = nullptr;
        void (*get_sub_bboxes_at)(const ModuleSceneObject&, GeometryOverride*, const CtxEval&, const double&,
                                  const CoreBasicArray<unsigned int>&, RUzuzBbox3<float>*) = nullptr;
    };
    SubBoxCallbacks& get_sub_box_callbacks() { return m_sub_boxes; }
    const SubBoxCallbacks& get_sub_box_callbacks() const { return m_sub_boxes; }

    // The displacements of the shading groups, one per group (null: none);
    // not owned: the modules of the objects the object's list of references
    // "displacements" links, read at each call, or, when the object has no
    // such list or it holds no value, the list set here.
    virtual void get_displacements(CoreArray<ModuleDisplacement*>& displacements) const;
    void set_displacements(const CoreBasicArray<ModuleDisplacement*>& displacements) { m_displacements = displacements; }
    // The resource of an id for an override of the object: the installed
    // stage source's when it supplies the id for overrides
    // (ModuleStageSource::supply_override), otherwise the class's
    // create_resource_override member (null without one). What is built is
    // kept in the override's resource handler, once per id even when many
    // threads ask at once, and goes with the override; a stage the source
    // only shares is handed out as it is. What the override keeps goes when
    // a stage of the object goes stale (an edit of the object), and is made
    // again at the next request. Without a resource manager the
    // override can keep nothing: what would be built is dropped and null
    // comes back.
    ResourceData* get_resource_override(const int& id, GeometryResourceOverride& geometry_override, void* data) const;

private:
    struct ShadingGroup {
        CoreString name;
        ModuleMaterial* material = nullptr;
    };
    std::vector<ShadingGroup> m_shading_groups;
    SubBoxCallbacks m_sub_boxes;
    CoreArray<ModuleDisplacement*> m_displacements;
    int32_t m_wireframe_flag = 1;
    bool m_matte = false;
    double m_subsurface_probe_length = 0.0;
};

class ModuleSceneObjectCallbacks : public ModuleSceneItemCallbacks {
public:
    // Nodes are appended to the list; the boxes are one per node given.
    typedef void (*GetSubBboxIndices)(const ModuleSceneObject& object, GeometryOverride* geometry_override,
                                      CoreVector<unsigned int>& nodes, const float& threshold);
    typedef void (*GetSubBboxes)(const ModuleSceneObject& object, GeometryOverride* geometry_override,
                                 const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* boxes);
    typedef void (*GetSubBboxesAt)(const ModuleSceneObject& object, GeometryOverride* geometry_override,
                                   const CtxEval& ctx, const double& time, const CoreBasicArray<unsigned int>& nodes,
                                   RUzuzBbox3<float>* boxes);

    // Intersections are pushed into the query context by the object's
    // acceleration structure.
    typedef void (*RayHit)(OfObject&, const CtxEval&, CtxShader&, GeometryRaytraceCtx&);
    typedef void (*FrustumHit)(OfObject&, const CtxEval&, CtxShader&, GeometryFrustumCtx&);
    // Null: no override needed. The caller owns what comes back.
    typedef GeometryOverride* (*GetGeometryOverride)(OfObject&, const GeometryOverrideConfig&);
    // The resource of an id for one override of the object.
    typedef ResourceData* (*CreateResourceOverride)(OfObject&, const int& id, GeometryResourceOverride&, void* data);

    ModuleSceneObjectCallbacks() = default;
    void init_callbacks(OfClassCallbacks& target) override;

    RayHit ray_hit = nullptr;                                    // 38
    RayHit ray_hit_nearest = nullptr;                            // 39
    FrustumHit frustum_hit = nullptr;                            // 40
    GetGeometryOverride get_geometry_override = nullptr;         // 41
    CreateResourceOverride create_resource_override = nullptr;   // 42

    // Node 0, whatever the threshold.
    static void default_sub_bbox_indices(const ModuleSceneObject& object, GeometryOverride* geometry_override,
                                         CoreVector<unsigned int>& nodes, const float& threshold);
    // The object's box (get_bbox with evaluate true, or get_bbox_at) for
    // every node, narrowed to float outward so that it holds the object.
    static void default_sub_bboxes(const ModuleSceneObject& object, GeometryOverride* geometry_override,
                                   const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* boxes);
    static void default_sub_bboxes_at(const ModuleSceneObject& object, GeometryOverride* geometry_override,
                                      const CtxEval& ctx, const double& time,
                                      const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* boxes);

    GetSubBboxIndices get_sub_bbox_indices = &default_sub_bbox_indices;  // 43
    GetSubBboxes get_sub_bboxes = &default_sub_bboxes;                    // 44
    GetSubBboxesAt get_sub_bboxes_at = &default_sub_bboxes_at;            // 45
};
