#pragma once
// The host's scene-object root classes and its "Geometry" class, which the
// geometry plug-ins derive from, and its "Displacement" class, whose
// objects the geometries link in "displacements" (the module is a
// ModuleDisplacement following the object's "enable" and "bound"). "SceneObject" carries the attribute set
// every scene object's cache reads; "Geometry" the attributes every
// geometry's cache reads, a module of the module library's plain geometry
// kind and the stages of a plain geometry (its curves or mesh, deformed and
// with properties; its surface, deformed and with properties; the
// acceleration structure over both surfaces), which classes derived from it
// inherit.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_geometry.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"

// "ProjectItem", "SceneItem" and "SceneObject", bases first; null-ended.
inline const char* const* get_scene_object_class_texts()
{
    static const char* const s_texts[] = {
        "class \"ProjectItem\" { }",
        "class \"SceneItem\" \"ProjectItem\" { }",
        "class \"SceneObject\" \"SceneItem\" {\n"
        "  double[3] \"translate\"\n"
        "  double[3] \"rotate\"\n"
        "  double[3] \"shear\"\n"
        "  double[3] \"scale\" { value 1.0 1.0 1.0 }\n"
        "  long \"rotation_order\"\n"
        "  reference \"parent\"\n"
        "  list<reference> \"constraints\"\n"
        "  bool \"inherit_transform\" { value yes }\n"
        "  long \"reference_frame\"\n"
        "  double[3] \"scale_pivot\"\n"
        "  double[3] \"rotate_pivot\"\n"
        "  double[3] \"scale_pivot_offset\"\n"
        "  double[3] \"rotate_pivot_offset\"\n"
        "  double[3] \"translate_offset\"\n"
        "  double[3] \"rotate_offset\"\n"
        "  double[3] \"scale_offset\" { value 1.0 1.0 1.0 }\n"
        "  long \"rotation_offset_order\"\n"
        "  bool \"display_visible\" { value yes }\n"
        "  bool \"display_pickable\" { value yes }\n"
        "  long \"display_color\"\n"
        "  double[3] \"display_custom_color\"\n"
        "  double \"aim_distance\" { value 1.0 }\n"
        "  long \"visibility_mode\"\n"
        "  long \"__visibility_mode__\" { hidden yes }\n"
        "  bool \"enable_motion_blur\" { value yes }\n"
        "  long \"require_motion_blur\"\n"
        "  double \"raytrace_offset\"\n"
        "  bool \"unseen_by_renderer\"\n"
        "  bool \"unseen_by_camera\"\n"
        "  bool \"unseen_by_rays\"\n"
        "  bool \"unseen_by_reflections\"\n"
        "  bool \"unseen_by_refractions\"\n"
        "  bool \"unseen_by_gi\"\n"
        "  bool \"unseen_by_sss\"\n"
        "  bool \"cast_shadows\" { value yes }\n"
        "  bool \"receive_shadows\" { value yes }\n"
        "  bool \"receive_self_shadows\" { value yes }\n"
        "  bool \"is_emitter\"\n"
        "  reference \"lights\"\n"
        "  reference \"override_material\"\n"
        "  bool \"matte_object\"\n"
        "  double[3] \"matte_color\"\n"
        "  double \"matte_alpha\" { value 1.0 }\n"
        "  string \"shading_variables\"\n"
        "  long \"display_mode\"\n"
        "  long \"highlight_mode\"\n"
        "  long \"custom_id\"\n"
        "}",
        nullptr};
    return s_texts;
}

inline const char* get_displacement_class_text()
{
    return "class \"Displacement\" \"ProjectItem\" {\n"
           "  bool \"enable\" { value yes }\n"
           "  double[3] \"bound\"\n"
           "}";
}

inline const char* get_geometry_class_text()
{
    return "class \"Geometry\" \"SceneObject\" {\n"
           "  list<string> \"uv_maps\"\n"
           "  bool \"uv_maps_loaded\"\n"
           "  list<string> \"shading_groups\"\n"
           "  list<reference> \"materials\"\n"
           "  list<reference> \"clip_maps\"\n"
           "  list<reference> \"displacements\"\n"
           "  list<string> \"sg_shading_variables\"\n"
           "  list<bool> \"visibles\"\n"
           "  bool \"is_geometry_animated\"\n"
           "  list<reference> \"deformers\"\n"
           "  long \"raytrace_quality\" { value 1 }\n"
           "  long \"displacement_mode\" { value 1 }\n"
           "  long \"displacement_storage_mode\"\n"
           "  long \"displacement_tessellation_mode\"\n"
           "  long \"displacement_adaptive_span_count\" { value 16 }\n"
           "  long \"displacement_uniform_span_count\" { value 4 }\n"
           "  long \"displacement_triangulation_mode\"\n"
           "  long \"displacement_stitching_mode\" { value 1 }\n"
           "  double \"smoothing_approximation\" { value 1.0 }\n"
           "}";
}

// Declares the root classes the factory lacks and "Displacement", then
// "Geometry"; the class
// (the one there already when the factory has it), or null when the
// factory refused it.
inline OfClass* declare_geometry_classes(OfClassFactory& classes)
{
    for (const char* const* text = get_scene_object_class_texts(); *text; ++text) {
        // The name is the text's first quoted word.
        const CoreString cid(*text);
        const unsigned int open = cid.find('"');
        const unsigned int close = cid.find('"', open + 1);
        if (!classes.exists(cid.sub_string(open + 1, close - open - 1))) classes.add_from_cid(cid);
    }
    if (!classes.exists("Displacement"))
        if (OfClass* displacement = classes.add_from_cid(get_displacement_class_text())) {
            static ModuleObjectCallbacks s_displacements = [] {
                ModuleObjectCallbacks table;
                table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleDisplacement>;
                table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
                return table;
            }();
            displacement->set_callbacks(s_displacements);
        }
    if (OfClass* existing = classes.exists("Geometry")) return existing;
    OfClass* cls = classes.add_from_cid(get_geometry_class_text());
    if (!cls) return nullptr;
    static ModuleGeometryCallbacks s_table = [] {
        ModuleGeometryCallbacks table;
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleGeometry>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        return table;
    }();
    cls->set_callbacks(s_table);
    typedef ModuleSceneObject M;
    const CoreVector<CoreString> none;
    for (const int id : {M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_DEFORMED, M::RESOURCE_ID_GEOMETRY_PROPERTIES,
                         M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_SURFACE_DEFORMED, M::RESOURCE_ID_SURFACE_PROPERTIES})
        cls->add_resource(id, none, CoreVector<int>());
    cls->add_resource(M::RESOURCE_ID_GAS, none, CoreVector<int>{M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_SURFACE_DEFORMED});
    return cls;
}
