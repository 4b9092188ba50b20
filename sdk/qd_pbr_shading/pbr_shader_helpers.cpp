#include "qd_pbr_shading/pbr_shader_helpers.h"

#include "qd_accel_base/gas_object.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_material.h"

namespace {

typedef RUzuzVec3<float> Color;

// The distance just past a hit at t, where the next search starts.
double past(const double& t) { return t + (t > 0.0 ? t : -t) * 1e-9 + 1e-12; }

// A hit's scene object that decides visibility; null for a hit of no
// scene object.
const ModuleSceneObject* visibility_object(const GeometryIntersection& hit)
{
    return hit.get_scene_object_count() > 0 ? hit.get_first_visibility_object() : nullptr;
}

// How a search for the nearest hit ended.
enum class Search { HIT, NONE, GAVE_UP };

// The nearest hit of ray 0 in [tnear, tfar) whose scene object is not on
// the context's visibility list, into hit. At most s_max_surfaces listed
// surfaces are passed: a search that gives up there does not know what
// lies behind and says so (a caller takes it as blocked, never as open
// sky). The ray's near distance is given back as it came.
Search nearest_hit(const CtxEval& eval, CtxShader& shader, CtxRaytrace& ctx, const GasObject& gas,
                   const GeometryIntersection*& hit)
{
    const double saved_tnear = ctx.m_tnear ? ctx.m_tnear[0] : 0.0;
    Search found = Search::NONE;
    hit = nullptr;
    for (unsigned int passed = 0;; ++passed) {
        gas.ray_hit_nearest(eval, shader, ctx, true);
        const GeometryIntersectionMap& map = ctx.get_map();
        hit = map.get_path_count() > 0 ? map.get_path(0).m_first : nullptr;
        if (!hit) break;
        if (!ctx.m_tnear || !ctx.is_listed_visibility(visibility_object(*hit))) {
            found = Search::HIT;
            break;
        }
        if (passed == PbrShaderHelpers::s_max_surfaces) {
            hit = nullptr;
            found = Search::GAVE_UP;
            break;
        }
        ctx.m_tnear[0] = past(hit->m_t);
    }
    if (ctx.m_tnear) ctx.m_tnear[0] = saved_tnear;
    return found;
}

// What the material of a hit emits, shaded on a recursion level of its own
// whose fragment is the hit.
Color emission_of(const CtxEval& eval, CtxShader& shader, const GeometryIntersection* hit, ModuleMaterial* material)
{
    if (!material) return Color(0.0f, 0.0f, 0.0f);
    shader.push(true);
    if (hit) shader.m_fragment->set_intersection(hit);
    MaterialOutput& output = shader.get_material_output();
    output.clear();
    material->shade(eval, shader, output);
    const Color color = output.get_color();
    if (hit) shader.m_fragment->set_intersection(nullptr);
    shader.pop();
    return color;
}

float unit(const float& x)
{
    if (!(x > 0.0f)) return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

void widen(PbrRaytraceResult& result, const double& t)
{
    if (t < result.m_min_distance) result.m_min_distance = t;
    if (t > result.m_max_distance) result.m_max_distance = t;
}

} // namespace

PbrLightHit PbrShaderHelpers::raytrace_light(const CtxEval& eval, CtxShader& shader, CtxRaytrace& ctx,
                                             const GasObject* lights, const int&)
{
    PbrLightHit light;
    if (!lights || ctx.m_ray_count == 0) return light;
    const GeometryIntersection* hit = nullptr;
    // A search that gave up finds no light: none reaches the ray.
    if (nearest_hit(eval, shader, ctx, *lights, hit) == Search::HIT) {
        light.m_hit = true;
        light.m_distance = hit->m_t;
        light.m_material = hit->get_shading_material();
    }
    return light;
}

bool PbrShaderHelpers::raytrace(const CtxEval& eval, CtxShader& shader, CtxRaytrace& ctx, const PbrLightHit& light,
                                const int&, const bool&, PbrRaytraceResult& result)
{
    if (ctx.m_ray_count == 0 || !ctx.m_world_rays || !ctx.m_tnear || !ctx.m_tfar) return false;
    const GasObject* gas = shader.get_gas(ctx.m_world_rays[0].get_type());
    if (!gas) return false;
    const double saved_tnear = ctx.m_tnear[0], saved_tfar = ctx.m_tfar[0];
    if (light.m_hit && light.m_distance < ctx.m_tfar[0]) ctx.m_tfar[0] = light.m_distance;
    bool met = false;
    Color through(1.0f, 1.0f, 1.0f);
    bool blocked = false;
    for (unsigned int crossed = 0;; ++crossed) {
        const GeometryIntersection* hit = nullptr;
        const Search search = nearest_hit(eval, shader, ctx, *gas, hit);
        if (search == Search::NONE) break;
        // What lies behind a search that gave up (past too many listed
        // surfaces, or a surface more than the trace crosses) is unknown:
        // it blocks.
        if (search == Search::GAVE_UP || crossed == s_max_surfaces) {
            through = Color(0.0f, 0.0f, 0.0f);
            met = blocked = true;
            break;
        }
        met = true;
        ++result.m_surface_count;
        widen(result, hit->m_t);
        const float opacity = unit(hit->get_shading_opacity());
        result.m_color = result.m_color + emission_of(eval, shader, hit, hit->get_shading_material()) * through * opacity;
        through = through * (1.0f - opacity);
        if (through.max_component() <= 0.0f) {
            blocked = true;
            break;
        }
        // On past this surface.
        ctx.m_tnear[0] = past(hit->m_t);
    }
    if (light.m_hit && !blocked) {
        met = true;
        widen(result, light.m_distance);
        result.m_color = result.m_color + emission_of(eval, shader, nullptr, light.m_material) * through;
    }
    result.m_transmittance = result.m_transmittance * through;
    ctx.m_tnear[0] = saved_tnear;
    ctx.m_tfar[0] = saved_tfar;
    return met;
}
