#pragma once
// The host's "Geometry" class, which the geometry plug-ins derive from, for
// the tests: the scene-object root classes, then "Geometry" with the
// attributes every geometry's cache reads, a module of the module
// library's geometry kind and the six stages of a plain geometry (its
// curves or mesh, deformed and with properties; its surface, deformed and
// with properties) plus its acceleration structure, which classes derived
// from it inherit.

#include "qd_modules/module_geometry.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "testing/scene_object_class_text.h"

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

// Declares the root classes and "Geometry"; the class, or null when the
// factory refused it.
inline OfClass* declare_geometry_class(OfApp& app)
{
    OfClassFactory& classes = app.get_factory().get_classes();
    for (const char* const* text = get_scene_object_class_texts(); *text; ++text) classes.add_from_cid(*text);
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
    cls->add_resource(M::RESOURCE_ID_GAS, none, CoreVector<int>{M::RESOURCE_ID_SURFACE_DEFORMED});
    return cls;
}
