/*
 * Answers ray casts from hits scripted per layer and pixel, held in one process-wide state behind
 * one mutex. Preparing a shader enters its address in a map; a cast looks it up there, is
 * recorded, filters the pixel's records and takes the nearest one whose material does not let it
 * through; cleaning up removes the entry. Groups and materials are called with the mutex released,
 * as they may cast again. Since the key is an address, a shader must be cleaned up before it is
 * destroyed, or a later one at the same address would count as prepared.
 */
#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

#include "qd_evalctx/ctx_shader.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_group.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"
#include "qd_shading/raycast_script.h"
#include "qd_shading/shader_helpers.h"

namespace {

// The layer serves as a key by its address, while the records are held by value.
typedef std::map<std::tuple<const ModuleLayer*, int, int>, std::vector<GeometryIntersection>> ScriptedHits;

struct RaycastState {
    // Guards the four members below. It is not recursive, so code that holds it must not call a
    // function here that takes it again.
    std::mutex lock;
    std::map<const CtxShader*, const ModuleLayer*> prepared;
    ScriptedHits hits;
    ScriptedHits light_hits;
    std::vector<ShaderRaycastScript::Cast> casts;
};

RaycastState& state()
{
    // Built on the first call, which the language makes safe when several threads arrive at once.
    static RaycastState s;
    return s;
}

// One match anywhere in the hit's chain is enough, so listing an instancer also accepts what it
// instances: the chain {middle, instancer} passes for the list {instancer}. A null in the chain
// matches nothing, even when the list holds a null.
bool lists_one_of(const CoreVector<ModuleSceneItem*>& items, const GeometryIntersection& hit)
{
    for (unsigned int i = 0; i < hit.get_scene_object_count(); ++i) {
        const ModuleSceneItem* object = hit.get_scene_object(i);
        for (unsigned int j = 0; j < items.get_count(); ++j)
            if (object && items[j] == object) return true;
    }
    return false;
}

// Whether the hit's material, shaded at the hit on a level of its own,
// lets the cast through there (it raises its output's flag: a cut-out); a
// hit without a material stands.
bool lets_through(const CtxEval& eval, CtxShader& shader, const GeometryIntersection& hit)
{
    const ModuleMaterial* material = hit.get_shading_material();
    if (!material) return false;
    shader.push(true);
    shader.m_fragment->set_intersection(&hit);
    MaterialOutput& output = shader.get_material_output();
    // Cleared first so that the flag read below is the one this material sets.
    output.clear();
    material->shade(eval, shader, output);
    // Copied before the pop, since output is a reference obtained from the shader at the pushed
    // level.
    const bool through = output.get_flag();
    // The fragment holds a plain pointer to the hit, so it is taken back before the caller moves
    // or destroys the candidate.
    shader.m_fragment->set_intersection(nullptr);
    shader.pop();
    return through;
}

}  // namespace

bool ShaderHelpers::create_shader_ctx(const CtxEval& eval, CtxShader& shader, ModuleLayer* layer)
{
    // The class check is what makes the static_cast to ModuleLayer3d below valid.
    if (!layer || !layer->is_kindof(ModuleLayer3d::class_info())) return false;
    RaycastState& s = state();
    {
        const std::lock_guard<std::mutex> guard(s.lock);
        try {
            // emplace leaves an existing entry alone and reports false, so the first layer stays.
            // Looking and entering are one locked step, so of two calls for the same shader just
            // one goes on.
            if (!s.prepared.emplace(&shader, layer).second) return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Camera rays and frusta of the shader run on the layer's scene; the
    // group is asked outside the lock (it may cast rays of its own).
    CtxGas gas;
    ModuleGroup* group = static_cast<ModuleLayer3d*>(layer)->get_group();
    // Without a group gas stays as constructed and is still set below, replacing the camera
    // acceleration the shader had before.
    if (group) group->get_shading_gas_ctx(eval, shader, gas);
    shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, gas);
    shader.m_groups[RUzuzRay::TYPE_CAMERA] = group;
    return true;
}

void ShaderHelpers::cleanup_shader_ctx(CtxShader& shader)
{
    RaycastState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    // erase returns the number of entries removed; at 0 the shader is left as it is, with its
    // picking flag and light acceleration.
    if (s.prepared.erase(&shader) == 0) return;
    shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, CtxGas());
    shader.m_groups[RUzuzRay::TYPE_CAMERA] = nullptr;
    shader.m_light_accel = nullptr;
    shader.m_picking = false;
}

bool ShaderHelpers::raycast(const CtxEval& eval, CtxShader& shader, const int& x, const int& y, const int& width,
                            const int& height, const float& opacity_threshold,
                            const CoreVector<ModuleSceneItem*>* items, const bool& cast_flag, const bool& flag_a,
                            const bool& flag_b, GeometryIntersection& hit)
{
    // The scripted records that pass the threshold and the items, copied
    // under the lock; their materials are shaded outside it (a material
    // may cast rays of its own).
    std::vector<GeometryIntersection> candidates;
    {
        RaycastState& s = state();
        const std::lock_guard<std::mutex> guard(s.lock);
        const auto prepared = s.prepared.find(&shader);
        // Comes before the recording, so a cast on an unprepared shader leaves no entry in casts.
        if (prepared == s.prepared.end()) return false;
        const ModuleLayer* layer = prepared->second;
        try {
            ShaderRaycastScript::Cast cast;
            cast.layer = layer;
            cast.x = x;
            cast.y = y;
            cast.width = width;
            cast.height = height;
            cast.opacity_threshold = opacity_threshold;
            cast.has_items = items != nullptr;
            // A null list and an empty one both give 0; has_items tells them apart.
            cast.item_count = items ? items->get_count() : 0;
            cast.cast_flag = cast_flag;
            cast.flag_a = flag_a;
            cast.flag_b = flag_b;
            cast.thread_index = eval.get_thread_index();
            cast.gas = shader.get_gas(RUzuzRay::TYPE_CAMERA);
            cast.picking = shader.m_picking;
            cast.light_accel = shader.m_light_accel;
            // Recorded before the bounds check, so casts outside the image appear in the record
            // too.
            s.casts.push_back(cast);

            if (x < 0 || y < 0 || x >= width || y >= height) return false;
            const auto gather = [&](const ScriptedHits& scripted) {
                const auto found = scripted.find(std::make_tuple(layer, x, y));
                if (found == scripted.end()) return;
                for (const GeometryIntersection& candidate : found->second) {
                    // Written as a negated >= so that a NaN opacity is dropped as well. An opacity
                    // of 0.25 passes a threshold of 0.25.
                    if (!(candidate.get_shading_opacity() >= opacity_threshold)) continue;
                    if (items && items->get_count() > 0 && !lists_one_of(*items, candidate)) continue;
                    candidates.push_back(candidate);
                }
            };
            gather(s.hits);
            // Lights are met only through a light acceleration.
            if (shader.m_light_accel) gather(s.light_hits);
        } catch (const std::bad_alloc&) {
            // Running out of memory counts as no hit; the cast may already be in the record by
            // then.
            return false;
        }
    }
    // Nearest first, the first given of equal distances (scene records
    // before lights).
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const GeometryIntersection& a, const GeometryIntersection& b) { return a.m_t < b.m_t; });
    // Materials are asked from the nearest on, so those behind the first hit that stands are not
    // shaded.
    for (GeometryIntersection& candidate : candidates) {
        if (lets_through(eval, shader, candidate)) continue;
        // The candidates are copies, so moving one out leaves the script intact for the next cast.
        // This is the one place that writes hit.
        hit = std::move(candidate);
        return true;
    }
    return false;
}

void ShaderRaycastScript::set_light_hits(const ModuleLayer* layer, const int& x, const int& y,
                                         const std::vector<GeometryIntersection>& hits)
{
    RaycastState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    if (hits.empty())
        s.light_hits.erase(std::make_tuple(layer, x, y));
    else
        s.light_hits[std::make_tuple(layer, x, y)] = hits;
}

void ShaderRaycastScript::set_hits(const ModuleLayer* layer, const int& x, const int& y,
                                   const std::vector<GeometryIntersection>& hits)
{
    RaycastState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    if (hits.empty())
        s.hits.erase(std::make_tuple(layer, x, y));
    else
        s.hits[std::make_tuple(layer, x, y)] = hits;
}

// The prepared map is left out, so a shader stays ready to cast and simply finds no records.
void ShaderRaycastScript::clear()
{
    RaycastState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    s.hits.clear();
    s.light_hits.clear();
    s.casts.clear();
}

std::vector<ShaderRaycastScript::Cast> ShaderRaycastScript::get_casts()
{
    RaycastState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    return s.casts;
}

const ModuleLayer* ShaderRaycastScript::get_prepared_layer(const CtxShader& shader)
{
    RaycastState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    const auto prepared = s.prepared.find(&shader);
    return prepared == s.prepared.end() ? nullptr : prepared->second;
}
