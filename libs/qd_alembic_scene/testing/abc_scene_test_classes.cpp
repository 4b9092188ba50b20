/*
 * Joins string-literal macros into one class-definition text per Alembic-made kind and registers
 * the results with an object factory. The macros are layers: the common block goes into each text,
 * the deform block into all but the transform's, and the geometry block only into meshes, furs and
 * point clouds. The s_classes table ties a name to its text and module kind, and both public
 * functions loop over it, so lookup and registration cover the same set. Registration also points
 * each class at one of three process-wide callback tables, which decide the module its objects
 * get, so it has to run before objects of these classes are added.
 */
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"

#include "qd_modules/module_camera.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"

namespace abc_scene_test {

namespace {

// What every Alembic-made object carries: files, names, keys' file times,
// visibility, transform and pivots, animation and the wrappers' time state.
#define ABC_SCENE_COMMON_ATTRIBUTES                                                   \
    "string \"filename\" "                                                           \
    "string[] \"filename_sys\" "                                                     \
    "string \"object_name\" "                                                        \
    "long[] \"data_hash_key_timestamp\" "                                            \
    "long \"pivot_mode\" "                                                           \
    "long \"visibility_type\" "                                                      \
    "double[2] \"visibility_range\" "                                                \
    "long \"__visibility_mode__\" "                                                  \
    "bool \"valid_data\" "                                                           \
    "reference \"parent\" "                                                          \
    "double[3] \"translate\" "                                                       \
    "double[3] \"rotate\" "                                                          \
    "double[3] \"scale\" { value 1 1 1 } "                                         \
    "double[3] \"shear\" "                                                           \
    "long \"rotation_order\" "                                                       \
    "double[3] \"translate_offset\" "                                                \
    "double[3] \"rotate_offset\" "                                                   \
    "double[3] \"scale_offset\" { value 1 1 1 } "                                  \
    "long \"rotation_offset_order\" "                                                \
    "double[3] \"scale_pivot\" "                                                     \
    "double[3] \"scale_pivot_offset\" "                                              \
    "double[3] \"rotate_pivot\" "                                                    \
    "double[3] \"rotate_pivot_offset\" "                                             \
    "double[16] \"base_matrix\" { value 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 } "       \
    "bool \"inherit_transform\" { value 1 } "                                        \
    "long \"anim_frame_count\" "                                                     \
    "double[2] \"anim_range\" "                                                      \
    "double \"frame_offset\" "                                                       \
    "long \"frame\" "                                                                \
    "long \"pre_behavior\" "                                                         \
    "long \"post_behavior\" "                                                        \
    "long \"animation_behavior\" "                                                   \
    "double \"current_anim_time\" "                                                  \
    "bool \"display_visible\" { value 1 } "

// The shape's own samples (meshes, curves, points and cameras).
#define ABC_SCENE_DEFORM_ATTRIBUTES                                                   \
    "long \"deform_frame_count\" "                                                   \
    "double[2] \"deform_range\" "                                                    \
    "long \"deformation_behavior\" "                                                 \
    "double \"current_deform_time\" "

// Meshes, curves and points: keys, shading groups and render visibility.
#define ABC_SCENE_GEOMETRY_ATTRIBUTES                                                 \
    "long \"deformation_type\" "                                                     \
    "string \"base_data_hash_key\" "                                                 \
    "string \"data_hash_key\" "                                                      \
    "string \"properties_hash_key\" "                                                \
    "string[] \"shading_groups\" "                                                   \
    "string[] \"materials\" "                                                        \
    "bool[] \"visibles\" "                                                           \
    "string[] \"clip_maps\" "                                                        \
    "string[] \"displacements\" "                                                    \
    "string[] \"sg_shading_variables\" "                                             \
    "string[] \"uv_maps\" "                                                          \
    "bool \"uv_maps_loaded\" "                                                       \
    "bool \"unseen_by_renderer\" "

// Adjacent literals are merged by the compiler, with no separator added. Each attribute line in
// the macros therefore ends in a space, which keeps one attribute's closing quote or brace apart
// from the next one's type. A transform has no samples of its own shape, so it takes the common
// block alone.
const char* const s_xform_cid = "class \"AbcXform\" { " ABC_SCENE_COMMON_ATTRIBUTES "}";
// The last literal holds both the mesh-only attribute and the brace that closes the class, so a
// further attribute has to go before that brace.
const char* const s_mesh_cid = "class \"GeometryAbcMesh\" { " ABC_SCENE_COMMON_ATTRIBUTES ABC_SCENE_DEFORM_ATTRIBUTES
    ABC_SCENE_GEOMETRY_ATTRIBUTES "bool \"enable_subdivision_surface\" }";
// Apart from the class name this is the same text as the point cloud's; the name is part of the
// text, so the two can't share one string.
const char* const s_fur_cid = "class \"GeometryAbcFur\" { " ABC_SCENE_COMMON_ATTRIBUTES ABC_SCENE_DEFORM_ATTRIBUTES
    ABC_SCENE_GEOMETRY_ATTRIBUTES "}";
const char* const s_points_cid = "class \"GeometryAbcPointCloud\" { " ABC_SCENE_COMMON_ATTRIBUTES
    ABC_SCENE_DEFORM_ATTRIBUTES ABC_SCENE_GEOMETRY_ATTRIBUTES "}";
// Cameras have samples of their own and so take the deform block, but not the geometry block: they
// carry no hash keys, shading groups or materials. The default apertures give a width to height
// ratio of 0.036 / 0.024 = 1.5. Attributes without a value block, such as the overscan and the two
// fields of view, state no default here.
const char* const s_camera_cid = "class \"CameraAlembic\" { " ABC_SCENE_COMMON_ATTRIBUTES ABC_SCENE_DEFORM_ATTRIBUTES
    "double \"horizontal_aperture\" { value 0.036 } "
    "double \"vertical_aperture\" { value 0.024 } "
    "double \"focal_length\" { value 0.035 } "
    "double \"focus_distance\" { value 5 } "
    "double \"f_stop\" { value 5.6 } "
    "double \"lens_ratio\" { value 1 } "
    "double[4] \"overscan\" "
    "double[2] \"film_offset\" "
    "double \"horizontal_field_of_view\" "
    "double \"vertical_field_of_view\" "
    "long \"fit_mode\" { value 1 } "
    "}";

// The name here must equal the one quoted inside the text. Lookup compares this field, while
// registration passes on only the text, so a rename in one place would make get_class_cid return
// the text of a differently named class.
const struct {
    const char* name;
    const char* cid;
    // Used unchecked as the index into the three tables of add_classes, so a new module kind needs
    // a larger array there as well as a new number here.
    unsigned int table;  // 0 scene item, 1 geometry, 2 camera
} s_classes[] = {{"AbcXform", s_xform_cid, 0},
                 {"GeometryAbcMesh", s_mesh_cid, 1},
                 {"GeometryAbcFur", s_fur_cid, 1},
                 {"GeometryAbcPointCloud", s_points_cid, 1},
                 {"CameraAlembic", s_camera_cid, 2}};

} // namespace

// The result points at a string literal: it stays valid for the whole process and the caller must
// not free it.
const char* get_class_cid(const CoreString& name)
{
    for (const auto& entry : s_classes)
        if (name == entry.name) return entry.cid;
    return nullptr;
}

// May be called for several factories: the classes are added to each one, while the callback
// tables are shared between them. It stops at the first class that can't be made, and those added
// before it stay. If the third failed, for instance, the first two would remain registered with
// their callbacks set.
bool add_classes(OfObjectFactory& factory)
{
    // The classes keep pointers to their tables for the life of the process.
    static ModuleObjectCallbacks tables[3];
    // The initializer of a function-local static runs once, on the first call, and the language
    // makes concurrent first calls wait for it. The tables are therefore complete before
    // set_callbacks hands one out below, and later calls don't rewrite tables already in use. The
    // lambda needs no capture because tables is static too.
    static const bool filled = [] {
        tables[0].create_module = &ModuleObjectCallbacks::create_module_of<ModuleSceneItem>;
        tables[1].create_module = &ModuleObjectCallbacks::create_module_of<ModuleGeometry>;
        tables[2].create_module = &ModuleObjectCallbacks::create_module_of<ModuleCamera>;
        for (ModuleObjectCallbacks& table : tables) table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        return true;
    }();
    (void)filled;
    OfClassFactory& classes = factory.get_classes();
    for (const auto& entry : s_classes) {
        // Only the text is passed, so the class gets the name written inside it, not entry.name.
        OfClass* cls = classes.add_from_cid(entry.cid);
        if (!cls) return false;
        // Mesh, fur and point cloud all use tables[1], so a change to that table reaches all three
        // classes.
        cls->set_callbacks(tables[entry.table]);
    }
    return true;
}

} // namespace abc_scene_test
