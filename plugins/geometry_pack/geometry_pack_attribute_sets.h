#pragma once
// The attribute sets that the caches of the geometry plug-ins share: the
// scene-object set (transform, display, visibility, shading of every scene
// object) and the geometry set (uv maps, shading groups, deformers,
// displacement of every plain geometry), each field value 0 of the live
// page of the attribute of its name (lists: every value), and the readers
// that fill them. The geometry pack, the fur plug-in and the volume
// plug-in compile this source in; nothing here is a registered class.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"

class OfObject;

namespace GeometryAttributeReads {

typedef double Vec3[3];

// A missing attribute leaves the field as it was.
void read(const OfObject& object, const char* name, bool& out);
void read(const OfObject& object, const char* name, int32_t& out);
void read(const OfObject& object, const char* name, double& out);
void read(const OfObject& object, const char* name, Vec3& out);
void read(const OfObject& object, const char* name, CoreString& out);
void read(const OfObject& object, const char* name, OfObject*& out);
void read_group(const OfObject& object, const char* name, OfObject*& out);
// Lists are emptied first.
void read(const OfObject& object, const char* name, CoreArray<CoreString>& out);
void read(const OfObject& object, const char* name, CoreArray<OfObject*>& out);
void read(const OfObject& object, const char* name, CoreArray<bool>& out);
void read(const OfObject& object, const char* name, CoreArray<int32_t>& out);

// The live value 0 of the named attribute; 0 (false) without one.
int32_t long_of(const OfObject& object, const char* name);
bool bool_of(const OfObject& object, const char* name);
// Nothing without the attribute.
void set_read_only(OfObject& object, const char* name, const bool& read_only);

} // namespace GeometryAttributeReads

struct GeometrySceneObjectSet {
    typedef GeometryAttributeReads::Vec3 Vec3;

    Vec3 translate = {}, rotate = {}, shear = {}, scale = {};
    int32_t rotation_order = 0;
    OfObject* parent = nullptr;
    CoreArray<OfObject*> constraints;
    bool inherit_transform = false;
    int32_t reference_frame = 0;
    Vec3 scale_pivot = {}, rotate_pivot = {}, scale_pivot_offset = {}, rotate_pivot_offset = {},
         translate_offset = {}, rotate_offset = {}, scale_offset = {};
    int32_t rotation_offset_order = 0;
    bool display_visible = false, display_pickable = false;
    int32_t display_color = 0;
    Vec3 display_custom_color = {};
    double aim_distance = 0.0;
    int32_t visibility_mode = 0, visibility_mode_resolved = 0;
    bool enable_motion_blur = false;
    int32_t require_motion_blur = 0;
    double raytrace_offset = 0.0;
    bool unseen_by_renderer = false, unseen_by_camera = false, unseen_by_rays = false,
         unseen_by_reflections = false, unseen_by_refractions = false, unseen_by_gi = false,
         unseen_by_sss = false, cast_shadows = false, receive_shadows = false, receive_self_shadows = false,
         is_emitter = false;
    OfObject* lights = nullptr;
    OfObject* override_material = nullptr;
    bool matte_object = false;
    Vec3 matte_color = {};
    double matte_alpha = 0.0;
    CoreString shading_variables;
    int32_t display_mode = 0, highlight_mode = 0, custom_id = 0;

    void read(const OfObject& object);
};

// What a plain geometry adds (the fur and volume caches hold it after the
// scene-object set).
struct GeometryObjectSet {
    CoreArray<CoreString> uv_maps;
    bool uv_maps_loaded = false;
    CoreArray<CoreString> shading_groups;
    CoreArray<OfObject*> materials, clip_maps, displacements;
    CoreArray<CoreString> sg_shading_variables;
    CoreArray<bool> visibles;
    bool is_geometry_animated = false;
    CoreArray<OfObject*> deformers;
    int32_t raytrace_quality = 0;
    int32_t displacement_mode = 0, displacement_storage_mode = 0, displacement_tessellation_mode = 0,
            displacement_adaptive_span_count = 0, displacement_uniform_span_count = 0,
            displacement_triangulation_mode = 0, displacement_stitching_mode = 0;
    double smoothing_approximation = 0.0;

    void read(const OfObject& object);
};
