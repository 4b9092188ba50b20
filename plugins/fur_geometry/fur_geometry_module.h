#pragma once
// The fur plug-in: the "FurGeometry" class, a geometry whose curves (hair,
// fur) render as one ray-traced tube or ribbon. Its module is the module
// library's plain geometry module; the plug-in builds the tube surface and
// its deformed twin from the geometry stages (the geometry pack's tube
// builder, run directly on the calling thread), carries the curves'
// properties over to the tube, keeps the tube attributes' read-only rules,
// rewires the deformed surface when the object becomes deformed or
// animated, and answers nearest hits with a per-thread record of the
// adaptive tubes.

#include <cstdint>

#include "geometry_pack/geometry_pack_attribute_sets.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_oda.h"

class CtxEval;
class CtxShader;
class CurveMesh;
class GeometryPropertyCollection;
class GeometryRaytraceCtx;
class GeometryResourceOverride;
class GuiIcon;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;
class ResourceData;
class TubeMesh;

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);

class __attribute__((visibility("default"))) _ModuleFurGeometryCallbacks_ : public ModuleGeometryCallbacks {
public:
    _ModuleFurGeometryCallbacks_() = default;

    // The surface's attributes and input, the deformed surface shared with
    // the surface, the properties' inputs.
    static void init_class(OfClass& cls);

    static ModuleOda* create_oda();
    // Read-only flags of the tube attributes and the deformed surface's wiring.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& flags);
    static ResourceData* create_resource(OfObject& object, const int& id, void* data);
    static ResourceData* create_resource_override(OfObject& object, const int& id,
                                                  GeometryResourceOverride& geometry_override, void* data);
    // A thread's record of the adaptive tubes (null when the object has no
    // deformed surface yet: the nearest-hit test then makes it on first use).
    static void* create_thread_data(const OfObject& object, const CtxEval& ctx);
    static void destroy_thread_data(const OfObject& object, const CtxEval& ctx, void* data);
    // The nearest hits through the object's acceleration structure; nothing without one.
    static void ray_hit_nearest(OfObject& object, const CtxEval& ctx, CtxShader& shader, GeometryRaytraceCtx& raytrace);

    // The tube of the curves (null for none), built on the calling thread.
    // The same body serves the deformed surface.
    static TubeMesh* create_surface(OfObject& object, CurveMesh* curves);
    // One tube property per curve property of the collection, its values
    // loaded on first use; null without properties, tube or curve property.
    static GeometryPropertyCollection* create_surface_properties(OfObject& object,
                                                                 const GeometryPropertyCollection* properties,
                                                                 const TubeMesh* tube);
};

// The attribute cache of a fur object: the scene-object set, the geometry
// set, then the tube attributes, each value 0 of the attribute of its name.
class OdaFurGeometry : public ModuleOda {
public:
    OdaFurGeometry() = default;
    ~OdaFurGeometry() override = default;
    CORE_DECLARE_CLASS(OdaFurGeometry, ModuleOda)

    void refresh(OfObject& object) override;

    OfObject* object = nullptr;
    GeometrySceneObjectSet scene;
    GeometryObjectSet geometry;
    double decimate = 0.0;
    int32_t shape = 0, segment_count = 0;
    double flatness = 0.0;
    int32_t radius_values = 0;
    double base_radius = 0.0, tip_radius = 0.0, radius_multiplier = 0.0;
    bool use_normal_map = false;
    int32_t tessellation_mode = 0, adaptive_subdivision_mode = 0;
    double adaptive_subdivision_quality = 0.0;
};

const GuiIcon& get_fur_geometry_icon();
