#pragma once
// Helpers of the shading library.
//
// Besides the colour helpers, the ray cast the views use to pick through a
// pixel of a 3D layer: create_shader_ctx prepares a thread's shading
// context for one layer, raycast casts one ray through a pixel of it, and
// cleanup_shader_ctx releases the context again. The stand-in traces no
// geometry: the hits come from ShaderRaycastScript (raycast_script.h).
// The calls may be made from any thread, each with its own shading context.

#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"

class CtxEval;
class CtxShader;
class GeometryIntersection;
class ModuleLayer;
class ModuleSceneItem;

class ShaderHelpers {
public:
    // The luminance of a linear colour: the Rec. 709 weights 0.2126 red,
    // 0.7152 green, 0.0722 blue, summed in float in that order (white
    // gives 1 within an ulp).
    static float luminance(const RUzuzVec3<float>& color);
    // The same of the first three components (an evaluated input); the
    // fourth is not read.
    static float luminance(const RUzuzVec4<float>& color);
    // The unpolarised reflectance of a smooth dielectric boundary of
    // relative index eta seen along V with normal N (unit vectors; the side
    // V comes from does not matter): the formula of the physically based
    // core (PbrFresnelHelpers::compute_dielectric_reflectance), 1 past the
    // critical angle.
    static double fresnel_dielectric(const RUzuzVec3<double>& V, const RUzuzVec3<double>& N, const double& eta);

    // Prepares shader for casting rays into layer: the shader's camera
    // rays run on the acceleration context of the layer's group
    // (ModuleGroup::get_shading_gas_ctx; an empty one without a group),
    // which reports the layer's scene objects (ModuleLayer3d::
    // get_scene_objects) by their index in that list, and the group
    // becomes the shader's camera group. False, and nothing prepared, when
    // the layer is null or no 3D layer, or when shader is still prepared
    // for a layer (it must be cleaned up first).
    static bool create_shader_ctx(const CtxEval& eval, CtxShader& shader, ModuleLayer* layer);
    // The nearest hit of the ray through pixel (x, y) of an image of width
    // x height into hit: false, hit untouched, when shader is not prepared,
    // the pixel is outside, or nothing is hit. A hit counts when its
    // shading opacity is at least opacity_threshold, with a non-empty
    // item list one of its scene objects is one of the items, and its
    // material (if any), shaded at the hit with shader, does not raise its
    // output's flag (the material's cut-out: it may read the shader's
    // picking flag). Lights are met through the shader's light acceleration
    // only. The three flags (cast, first: the casting mode, second and
    // third: what the hit records) are passed on as given.
    static bool raycast(const CtxEval& eval, CtxShader& shader, const int& x, const int& y, const int& width,
                        const int& height, const float& opacity_threshold,
                        const CoreVector<ModuleSceneItem*>* items, const bool& cast_flag, const bool& flag_a,
                        const bool& flag_b, GeometryIntersection& hit);
    // Releases what create_shader_ctx prepared (the camera acceleration
    // and group, and the light acceleration and picking flag set since,
    // back to none); nothing for a shader not prepared.
    static void cleanup_shader_ctx(CtxShader& shader);
};
