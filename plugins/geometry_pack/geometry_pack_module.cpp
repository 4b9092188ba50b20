/*
 * Registers the geometry pack class with the application and supplies the callbacks through which
 * its modules live. Registration adds the class, fills one static callback table, declares the
 * resource stages and connects two application events. From then on the table creates and destroys
 * modules and per-thread tube data, and sets up each module's sub-box functions and resolved
 * subdivision mode. The attribute cache at the end copies an object's attributes into plain
 * members in one pass.
 */
#include "geometry_pack/geometry_pack_module.h"

#include <array>
#include <memory>
#include <mutex>
#include <new>

#include "geometry_pack/geometry_pack_attribute_sets.h"
#include "geometry_pack/geometry_pack_stages.h"
#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_curve/tube_mesh_nakamaru.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_material.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(OdaGeometryPack, ModuleOda)

namespace {

typedef _ModuleGeometryPackCallbacks_ C;

// ---- Icon --------------------------------------------------------------------------------------

constexpr int s_icon_sizes[] = {16, 24, 32, 48, 64, 128};
// Sizes the pixel table, and is checked against the size list at compile time so that the two
// can't drift apart.
constexpr int s_icon_size_count = 6;

// A ring of three stacked slabs: the stages one over the other.
template <int Side>
constexpr std::array<unsigned char, Side * Side * 4> make_icon_block()
{
    // Value initialisation starts all bytes at zero, and constexpr evaluation needs the array
    // initialised.
    std::array<unsigned char, Side * Side * 4> block{};
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            const int margin = Side / 8;
            const bool inside = x >= margin && y >= margin && x < Side - margin && y < Side - margin;
            // The inner square is split into three bands by integer division. For side 16 the
            // margin is 2 and the inner height 12, so rows 2 to 5 are slab 0, rows 6 to 9 slab 1
            // and rows 10 to 13 slab 2. Outside the square the value is -1, which the colour lines
            // below never use.
            const int slab = inside ? (y - margin) * 3 / (Side - 2 * margin) : -1;
            // Marks the first row of the second and third slabs. For side 16 the remainder is
            // below 3 at rows 2, 6 and 10, and y > margin drops row 2, so the top edge stays
            // solid.
            const bool gap = inside && ((y - margin) * 3) % (Side - 2 * margin) < 3 && y > margin;
            unsigned char* p = &block[(y * Side + x) * 4];
            // The colour shifts with the slab, from 70, 150, 200 at the top to 170, 110, 140 at
            // the bottom, which stays within a byte. Gap rows keep their colour and differ only in
            // alpha.
            p[0] = static_cast<unsigned char>(inside ? 70 + 50 * slab : 0);
            p[1] = static_cast<unsigned char>(inside ? 150 - 20 * slab : 0);
            p[2] = static_cast<unsigned char>(inside ? 200 - 30 * slab : 0);
            p[3] = inside && !gap ? 255 : 0;
        }
    }
    return block;
}

// These blocks are built at compile time and have static storage, so the pixel pointers taken from
// them stay valid for the whole run.
constexpr auto s_icon_16 = make_icon_block<16>();
constexpr auto s_icon_24 = make_icon_block<24>();
constexpr auto s_icon_32 = make_icon_block<32>();
constexpr auto s_icon_48 = make_icon_block<48>();
constexpr auto s_icon_64 = make_icon_block<64>();
constexpr auto s_icon_128 = make_icon_block<128>();

const GuiIcon& class_icon()
{
    static_assert(sizeof(s_icon_sizes) / sizeof(s_icon_sizes[0]) == s_icon_size_count);
    // One slot more than there are sizes, because the list ends with a null pointer.
    static const unsigned char* s_pixels[s_icon_size_count + 1] = {s_icon_16.data(), s_icon_24.data(),
                                                                   s_icon_32.data(), s_icon_48.data(),
                                                                   s_icon_64.data(), s_icon_128.data(), nullptr};
    static std::unique_ptr<GuiIcon> s_icon;
    static std::once_flag s_built;
    // The icon is built on first use, and call_once makes concurrent first callers wait for the
    // same one. Its address is handed to the class, so it has to outlive this function.
    std::call_once(s_built, [] { s_icon = std::make_unique<GuiIcon>(s_pixels); });
    return *s_icon;
}

} // namespace

// ---- Registration ------------------------------------------------------------------------------

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    OfClassFactory& factory = app.get_factory().get_classes();
    OfClass* cls = factory.add(get_geometry_pack_class_text());
    // Every later step works on the class: a refused text registers nothing.
    if (!cls) {
        CORE_LOG_ERROR("GeometryPack: the class factory refused the class definition: the class is not registered.\n");
        return;
    }
    cls->set_icon(&class_icon());
    // The caller learns of the new class through this list, which stays untouched when the
    // definition was refused.
    classes.add(cls);

    // One table serves every registration; it lives as long as the process.
    static C s_table;
    C& table = s_table;
    cls->set_callbacks(table);
    // Runs before the slots are assigned, so the assignments that follow have the last word over
    // anything set up for the parent class.
    table.init_parent_callbacks(*cls);
    ModuleGeometryPackCallbacks& slots = table;  // the members, not the statics of the same names
    slots.create_oda = &C::create_oda;
    // init_class declares the stages and connects the events while registration is still under
    // way. It is called through C because it is a static function, not a slot of the table.
    C::init_class(*cls);
    slots.on_deserialize_object = &C::on_deserialize_object;
    slots.create_module = &C::declare_module;
    slots.destroy_module = &C::destroy_module;
    slots.create_module_data = &C::create_module_data;
    slots.destroy_module_data = &C::destroy_module_data;
    slots.module_constructor = &C::module_constructor;
    slots.module_destructor = &C::module_destructor;
    slots.on_attribute_change = &C::on_attribute_change;
    slots.create_resource = &C::create_resource;
    slots.create_resource_override = &C::create_resource_override;
    slots.get_geometry_override = &C::get_geometry_override;
    slots.ray_hit = &C::ray_hit;
    slots.ray_hit_nearest = &C::ray_hit_nearest;
    slots.frustum_hit = &C::frustum_hit;
    slots.create_thread_data = &C::create_thread_data;
    slots.destroy_thread_data = &C::destroy_thread_data;

    // The candidate list is attached only to an attribute without an enum and shown as a tag or
    // tag menu. An attribute that is missing or presented differently is left as declared.
    OfAttr* property = cls->get_proto().attribute_exists("subdivision_level_property");
    if (property && !property->get_enum() &&
        (property->get_visual_hint() == OfAttr::VISUAL_HINT_TAG ||
         property->get_visual_hint() == OfAttr::VISUAL_HINT_TAG_MENU))
        property->set_tag_candidate_callback(&C::get_subdivision_level_property_tag_candidates);
}

void _ModuleGeometryPackCallbacks_::init_class(OfClass& cls)
{
    // The resource stages are declared once on the class, not per object.
    geometry_pack_declare_stages(cls);
    // The validator gets no user data, as it finds the default material by itself. A class without
    // this attribute is left without a validator.
    if (OfAttr* materials = cls.get_attribute("materials")) materials->add_validator(&C::materials_validator, nullptr);
    OfApp& app = cls.get_factory().get_objects().get_application();
    // Both handlers receive the class as their user pointer, so it must stay alive while the
    // connections exist.
    EventObject::connect(app, AppBase::s_event_displacement_storage_mode_changed, &C::on_displacement_storage_mode_changed,
                         &cls);
    EventObject::connect(app, AppBase::s_event_geometry_subdivision_mode_changed, &C::on_geometry_subdivision_mode_changed,
                         &cls);
}

void _ModuleGeometryPackCallbacks_::materials_validator(const OfAttr& attr, void* value, void*)
{
    // The value points to the slot that holds the object pointer, so binding a reference lets the
    // validator replace the material in place.
    OfObject*& material = *static_cast<OfObject**>(value);
    if (material) return;
    // An empty material slot is filled with the default material's object. When there is no
    // default, or it has no object, the slot stays null, so readers must still allow for that.
    ModuleMaterial* fallback = ModuleGeometryPack::get_default_material();
    if (fallback && fallback->get_object()) material = fallback->get_object();
    (void)attr;
}

void _ModuleGeometryPackCallbacks_::get_subdivision_level_property_tag_candidates(const OfObject&, const OfAttr&,
                                                                                   CoreVector<CoreString>& names,
                                                                                   CoreArray<bool>& flags)
{
    // Offers the same global names that compute_tessellation_level later indexes by property id.
    // The flags are resized to match and all set to true.
    ModuleGeometry::get_global_property_names(names);
    flags.set_count(names.get_count());
    flags.fill(true);
}

// ---- Module ------------------------------------------------------------------------------------

ModuleObject* _ModuleGeometryPackCallbacks_::declare_module(OfObject& object, OfObjectFactory& factory)
{
    return ModuleObjectCallbacks::create_module_of<ModuleGeometryPack>(object, factory);
}

bool _ModuleGeometryPackCallbacks_::destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module)
{
    return ModuleObjectCallbacks::destroy_module_object(object, factory, module);
}

void _ModuleGeometryPackCallbacks_::module_constructor(OfObject& object, ModuleObject* module)
{
    // The module's own sub-box table: the top nodes of its acceleration structure.
    if (auto* scene_object = dynamic_cast<ModuleSceneObject*>(module)) {
        // The functions are stored on this module rather than in the shared class table. The cast
        // skips a module that is not a scene object, and the subdivision step below still runs for
        // it.
        ModuleSceneObject::SubBoxCallbacks& boxes = scene_object->get_sub_box_callbacks();
        boxes.get_sub_bbox_indices = &C::get_sub_bbox_indices;
        boxes.get_sub_bboxes = &C::get_sub_bboxes;
        boxes.get_sub_bboxes_at = &C::get_sub_bboxes_at;
    }
    // Holds the resolved mode, separate from the "subdivision_mode" attribute the user sets.
    // Without it there is nowhere to store the result and construction ends here.
    OfAttr* resolved = object.attribute_exists("__subdivision_mode__");
    if (!resolved) return;
    // An instance keeps its source's resolution unless it holds its own.
    if (object.is_instance() && !resolved->is_local()) return;
    // The mode is worked out from the object and written back, so later readers of the attribute
    // find the resolved value.
    resolved->set_long(static_cast<int32_t>(get_subdivision_mode(object)));
}

void _ModuleGeometryPackCallbacks_::module_destructor(OfObject&, ModuleObject*) {}

// This class keeps no separate module data. The matching destroy function therefore has nothing to
// free and reports success.
void* _ModuleGeometryPackCallbacks_::create_module_data(const OfObject&) { return nullptr; }

bool _ModuleGeometryPackCallbacks_::destroy_module_data(const OfObject&, void*) { return true; }

// Allocation failure gives null instead of an exception, so the caller has to check the result.
ModuleOda* _ModuleGeometryPackCallbacks_::create_oda() { return new (std::nothrow) OdaGeometryPack(); }

void* _ModuleGeometryPackCallbacks_::create_thread_data(const OfObject&, const CtxEval&)
{
    // Each call returns fresh data from the tube code, and destroy_thread_data must hand it back
    // to the same class.
    return TubeMeshNakamaru::create_thread_data();
}

void _ModuleGeometryPackCallbacks_::destroy_thread_data(const OfObject&, const CtxEval&, void* data)
{
    // The pointer arrives untyped and is cast back to the type that create_thread_data obtained.
    // Null is accepted and ignored.
    if (data) TubeMeshNakamaru::destroy_thread_data(static_cast<TubeMeshNakamaruThreadData*>(data));
}

// ---- Attribute cache -----------------------------------------------------------------------------

void OdaGeometryPack::refresh(OfObject& o)
{
    using GeometryAttributeReads::read;
    // The base class refreshes its own members first, before those declared at this level are
    // filled in.
    ModuleOda::refresh(o);
    // Stores the address only, so the cache must not be used after the object is gone.
    object = &o;
    scene.read(o);
    // Each string is an attribute name and must match the class definition. The members are
    // snapshots: a later attribute change shows up here only after another refresh.
    read(o, "shading_groups", shading_groups);
    read(o, "sg_shading_variables", sg_shading_variables);
    read(o, "materials", materials);
    read(o, "clip_maps", clip_maps);
    read(o, "displacements", displacements);
    read(o, "visibles", visibles);
    read(o, "merge_shading_groups", merge_shading_groups);
    read(o, "shading_groups_naming", shading_groups_naming);
    read(o, "uv_map_count", uv_map_count);
    read(o, "raytrace_quality", raytrace_quality);
    read(o, "smoothing_approximation", smoothing_approximation);
    read(o, "smoothing_mode", smoothing_mode);
    read(o, "smoothing_angle", smoothing_angle);
    // Both modes are cached: the one set by the user, and below it the resolved one that
    // module_constructor writes.
    read(o, "subdivision_mode", subdivision_mode);
    read(o, "__subdivision_mode__", subdivision_mode_resolved);
    read(o, "display_bezier_cage", display_bezier_cage);
    read(o, "geometry_interpolation", geometry_interpolation);
    read(o, "uv_interpolation", uv_interpolation);
    read(o, "raytrace_mode", raytrace_mode);
    read(o, "raytrace_tessellation_level", raytrace_tessellation_level);
    read(o, "boundary_interpolation", boundary_interpolation);
    read(o, "property_interpolation", property_interpolation);
    // The level attributes from here to the crease range are also read by name in the two level
    // settings readers. Renaming one means changing both places.
    read(o, "subdivision_level_mode", subdivision_level_mode);
    read(o, "subdivision_level_property", subdivision_level_property);
    read(o, "property_driven_subdivision_offset", property_driven_subdivision_offset);
    read(o, "property_driven_min_subdivision", property_driven_min_subdivision);
    read(o, "property_driven_max_subdivision", property_driven_max_subdivision);
    read(o, "crease_mode", crease_mode);
    read(o, "activate_crease_driven_subdivision", activate_crease_driven_subdivision);
    read(o, "crease_driven_subdivision_offset", crease_driven_subdivision_offset);
    read(o, "crease_driven_min_subdivision", crease_driven_min_subdivision);
    read(o, "crease_driven_max_subdivision", crease_driven_max_subdivision);
    read(o, "decimate", decimate);
    // Together with "tessellation_mode" this decides in create_gas whether curves get the tube
    // pre-hit function.
    read(o, "shape", shape);
    // From here to "adaptive_subdivision_quality" the names are the ones that also enter the fur
    // piece key.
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
    // create_gas reads this mode directly from the object, where 0 replaces the displacement list
    // by nulls.
    read(o, "displacement_mode", displacement_mode);
    read(o, "displacement_storage_mode", displacement_storage_mode);
    read(o, "displacement_tessellation_mode", displacement_tessellation_mode);
    read(o, "displacement_adaptive_span_count", displacement_adaptive_span_count);
    read(o, "displacement_uniform_span_count", displacement_uniform_span_count);
    read(o, "displacement_triangulation_mode", displacement_triangulation_mode);
    read(o, "displacement_stitching_mode", displacement_stitching_mode);
    // The remaining members cover the frame, motion blur, and the animation and deformation
    // ranges. Each range is stored beside its force flag, so both come from the same refresh.
    read(o, "frame", frame);
    read(o, "frame_offset", frame_offset);
    read(o, "motion_blur_mode", motion_blur_mode);
    read(o, "animation_behavior", animation_behavior);
    read(o, "force_animation_range", force_animation_range);
    read(o, "animation_range", animation_range);
    read(o, "deformation_behavior", deformation_behavior);
    read(o, "force_deformation_range", force_deformation_range);
    read(o, "deformation_range", deformation_range);
}
