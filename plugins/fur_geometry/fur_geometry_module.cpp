#include "fur_geometry/fur_geometry_module.h"

#include <memory>

#include "fur_geometry/fur_geometry_class_text.h"
#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "qd_accel_base/gas_object.h"
#include "qd_curve/tube_mesh_nakamaru.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(OdaFurGeometry, ModuleOda)

namespace {

typedef _ModuleFurGeometryCallbacks_ C;
typedef ModuleGeometry M;

// The tube attributes, in the order the class lists them as invalidating
// the surface, and in the order the deformed surface lists them.
const CoreVector<CoreString>& surface_attributes()
{
    static const CoreVector<CoreString> s_names = {
        "segment_count", "flatness", "radius_values", "base_radius", "tip_radius", "radius_multiplier",
        "decimate", "shape", "use_normal_map", "tessellation_mode", "adaptive_subdivision_mode",
        "adaptive_subdivision_quality"};
    return s_names;
}

const CoreVector<CoreString>& deformed_surface_attributes()
{
    static const CoreVector<CoreString> s_names = {
        "segment_count", "flatness", "radius_values", "tessellation_mode", "base_radius", "tip_radius",
        "radius_multiplier", "decimate", "shape", "use_normal_map", "adaptive_subdivision_mode",
        "adaptive_subdivision_quality"};
    return s_names;
}

using GeometryAttributeReads::bool_of;
using GeometryAttributeReads::long_of;
using GeometryAttributeReads::set_read_only;

// Fixed segments (tessellation mode 0 of shape 0) read the segment count;
// mode 1 the adaptive pair.
void tessellation_rule(OfObject& object, const int32_t& s, const int32_t& t)
{
    set_read_only(object, "segment_count", s == 0 && t == 1);
    set_read_only(object, "adaptive_subdivision_mode", s != 0 || t != 1);
    set_read_only(object, "adaptive_subdivision_quality", s != 0 || t != 1);
}

} // namespace

const GuiIcon& get_fur_geometry_icon()
{
    static GuiPluginIconRasters s_rasters(150, 110, 70, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

// ---- Registration ------------------------------------------------------------------------------

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    // A refused text registers nothing further.
    C* table = register_gui_plugin_class<C>(app, classes, get_fur_geometry_class_text(), get_fur_geometry_icon(),
                                            "FurGeometry");
    if (!table) return;
    ModuleSceneObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &C::create_oda;
    C::init_class(*classes[classes.get_count() - 1]);
    slots.on_attribute_change = &C::on_attribute_change;
    slots.create_resource = &C::create_resource;
    slots.create_resource_override = &C::create_resource_override;
    slots.create_thread_data = &C::create_thread_data;
    slots.destroy_thread_data = &C::destroy_thread_data;
    slots.ray_hit_nearest = &C::ray_hit_nearest;
}

void _ModuleFurGeometryCallbacks_::init_class(OfClass& cls)
{
    cls.set_resource_attrs(M::RESOURCE_ID_SURFACE, surface_attributes());
    cls.set_resource_deps(M::RESOURCE_ID_SURFACE, CoreVector<int>{M::RESOURCE_ID_GEOMETRY});
    // Until the object is deformed, its deformed surface is its surface.
    cls.share_resource(M::RESOURCE_ID_SURFACE_DEFORMED, M::RESOURCE_ID_SURFACE);
    cls.set_resource_deps(M::RESOURCE_ID_SURFACE_PROPERTIES,
                          CoreVector<int>{M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_GEOMETRY_PROPERTIES});
}

ModuleOda* _ModuleFurGeometryCallbacks_::create_oda()
{
    return std::make_unique<OdaFurGeometry>().release();
}  // the module system owns it

// ---- Attribute changes -------------------------------------------------------------------------

void _ModuleFurGeometryCallbacks_::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    const auto is = [&name](const char* text) { return name == text; };
    if (is("deformers") || is("is_geometry_animated")) {
        ModuleGeometry* module = dynamic_cast<ModuleGeometry*>(object.get_module());
        if (!module) return;
        if (module->is_deformed() || module->is_geometry_animated()) {
            module->set_resource_deps(M::RESOURCE_ID_SURFACE_DEFORMED, CoreVector<int>{M::RESOURCE_ID_GEOMETRY_DEFORMED});
            module->set_resource_attrs(M::RESOURCE_ID_SURFACE_DEFORMED, deformed_surface_attributes());
        } else {
            module->share_resource(M::RESOURCE_ID_SURFACE_DEFORMED, M::RESOURCE_ID_SURFACE);
        }
    } else if (is("radius_values")) {
        // 0 takes the curves' own radii, leaving the base and tip unused.
        const bool own_radii = attr.get_long(0, OfAttr::VALUE_PAGE_LIVE) == 0;
        set_read_only(object, "base_radius", own_radii);
        set_read_only(object, "tip_radius", own_radii);
    } else if (is("shape")) {
        const int32_t s = attr.get_long(0, OfAttr::VALUE_PAGE_LIVE);
        set_read_only(object, "use_normal_map", s != 0);
        set_read_only(object, "tessellation_mode", s != 0);
        tessellation_rule(object, s, long_of(object, "tessellation_mode"));
        set_read_only(object, "flatness", s != 0 || bool_of(object, "use_normal_map"));
    } else if (is("use_normal_map")) {
        set_read_only(object, "flatness", long_of(object, "shape") != 0 || attr.get_bool(0, OfAttr::VALUE_PAGE_LIVE));
    } else if (is("tessellation_mode")) {
        tessellation_rule(object, long_of(object, "shape"), attr.get_long(0, OfAttr::VALUE_PAGE_LIVE));
    }
}

// ---- Thread records and nearest hits -------------------------------------------------------------

void* _ModuleFurGeometryCallbacks_::create_thread_data(const OfObject& object, const CtxEval&)
{
    ModuleObject* module = object.get_module();
    if (!module || !module->get_resource(M::RESOURCE_ID_SURFACE_DEFORMED, nullptr)) return nullptr;
    return TubeMeshNakamaru::create_thread_data();
}

void _ModuleFurGeometryCallbacks_::destroy_thread_data(const OfObject&, const CtxEval&, void* data)
{
    // A record goes whether or not the surface is still there: asking for
    // it here could build it again, and a record kept would leak.
    if (data) TubeMeshNakamaru::destroy_thread_data(static_cast<TubeMeshNakamaruThreadData*>(data));
}

void _ModuleFurGeometryCallbacks_::ray_hit_nearest(OfObject& object, const CtxEval& eval, CtxShader& shader,
                                                   GeometryRaytraceCtx& raytrace)
{
    ModuleGeometry* module = dynamic_cast<ModuleGeometry*>(object.get_module());
    GasObject* gas = module ? dynamic_cast<GasObject*>(module->get_gas_data(raytrace.m_accel_pointer)) : nullptr;
    if (!gas) return;
    if (!module->allows_motion()) raytrace.m_motion_mode = 0;
    raytrace.m_instance_value = module->get_raytrace_value32();
    raytrace.m_accel_value = module->get_raytrace_value64();

    // Records are kept per module and thread: the tubes find this object's
    // under a context naming its module.
    const CtxEval own(module, eval, false);
    const CtxEval& ctx = eval.get_module() == module ? eval : own;
    auto* record = static_cast<TubeMeshNakamaruThreadData*>(ctx.get_thread_data());
    if (!record) {
        // None made when the thread began (the object had no deformed
        // surface then): made now, and kept by the evaluation from here on.
        if (!ctx.get_object_factory()) return;
        std::unique_ptr<TubeMeshNakamaruThreadData> made(TubeMeshNakamaru::create_thread_data());
        ctx.set_thread_data(made.get());
        if (ctx.get_thread_data() != made.get()) return;  // not taken: no hit rather than a lost record
        record = made.release();
    }
    record->reset(raytrace.get_ray_count());
    if (raytrace.m_motion_mode != 0) gas->ray_hit_nearest_motion(ctx, shader, raytrace);
    else gas->ray_hit_nearest_static(ctx, shader, raytrace);
}

// ---- Attribute cache -----------------------------------------------------------------------------

void OdaFurGeometry::refresh(OfObject& o)
{
    using GeometryAttributeReads::read;
    ModuleOda::refresh(o);
    object = &o;
    scene.read(o);
    geometry.read(o);
    read(o, "decimate", decimate);
    read(o, "shape", shape);
    read(o, "segment_count", segment_count);
    read(o, "flatness", flatness);
    read(o, "radius_values", radius_values);
    read(o, "base_radius", base_radius);
    read(o, "tip_radius", tip_radius);
    read(o, "radius_multiplier", radius_multiplier);
    read(o, "use_normal_map", use_normal_map);
    read(o, "tessellation_mode", tessellation_mode);
    read(o, "adaptive_subdivision_mode", adaptive_subdivision_mode);
    read(o, "adaptive_subdivision_quality", adaptive_subdivision_quality);
}
