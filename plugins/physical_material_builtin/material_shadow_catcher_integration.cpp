// The ShadowCatcher's integration half: the shadow's opacity and the caught
// light after integration, the scene behind traced where the shadow is
// thin, and the catcher's AOVs.
#include <memory>
#include <new>

#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_shadow_catcher.h"
#include "physical_material_builtin/pbr_shader_state.h"
#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_raytrace_pool.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_light_paths/lpe_accumulator.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_material.h"
#include "qd_of/of_app.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_integrator_output.h"
#include "qd_pbr_shading/pbr_shader_helpers.h"

typedef _ModulePhysicalMaterialShadowCatcherCallbacks_ Callbacks;

namespace {
typedef RUzuzVec3<float> VecF;

VecF mul(const VecF& a, const VecF& b) { return VecF(a.x * b.x, a.y * b.y, a.z * b.z); }
VecF one_minus(const VecF& v) { return VecF(1.0f - v.x, 1.0f - v.y, 1.0f - v.z); }

const OfChannelManager& channel_manager(const OfClass& cls)
{
    return cls.get_factory().get_objects().get_application().get_channel_manager();
}

// Holds the class evaluation data's records.
struct AovRecords {
    ShadowCatcherAovRecord m_records[Callbacks::s_aov_count];
};
} // namespace

void* Callbacks::create_class_eval_data(const OfClass& cls, const CtxEval&)
{
    std::unique_ptr<AovRecords> data;
    try {
        data = std::make_unique<AovRecords>();
    } catch (const std::bad_alloc&) {
        return nullptr;  // the catcher then writes no AOV
    }
    const OfChannelManager& channels = channel_manager(cls);
    for (unsigned int i = 0; i < s_aov_count; ++i) {
        ShadowCatcherAovRecord& record = data->m_records[i];
        record.m_layer = channels.get_layer_index(s_aov_names[i]);
        // The cast turns a negative index into a large one (-1 becomes 65535), so one comparison
        // rejects both a missing layer and one past the end. Such a record keeps count 0 and null
        // channels.
        if (static_cast<unsigned short>(record.m_layer) < channels.get_layer_count()) {
            record.m_channel_count = channels.get_channel_count(record.m_layer);
            record.m_channels = channels.get_channel_indices(record.m_layer);
        }
        // Ties the count to the pointer, so store_aovs can loop up to the count without testing
        // the pointer.
        if (!record.m_channels) record.m_channel_count = 0;
    }
    return data.release();
}

void Callbacks::destroy_class_eval_data(const OfClass&, const CtxEval&, void* data)
{
    // Takes back the ownership that create_class_eval_data released and frees the records on
    // return; null, from a failed allocation, is harmless.
    std::unique_ptr<AovRecords> owned(static_cast<AovRecords*>(data));
}

void Callbacks::get_aovs(OfObject& object, CoreVector<short>& layers)
{
    const OfChannelManager& channels = object.get_channel_manager();
    for (unsigned int i = 0; i < s_aov_count; ++i) {
        const short layer = channels.get_layer_index(s_aov_names[i]);
        if (static_cast<unsigned short>(layer) < channels.get_layer_count()) layers.add(layer);
    }
}

void Callbacks::pre_integrate(OfObject&, const CtxEval&, CtxShader& shader, PbrIntegratorOutput&)
{
    CtxPbrShader* pbr = get_pbr_shader(shader);
    if (!pbr || !pbr->m_child) return;
    // The mark goes to the child's values because configure reads it one level deeper and compares
    // it with its own depth minus 1: a catcher hit at depth 2 stores 2, which matches at depth 3.
    pbr->m_child->get_or_create_named_values().set(CoreString("hit_shadow_catcher"),
                                                   CoreVariant(static_cast<int>(shader.get_recursion_depth())));
}

void Callbacks::store_aovs(const CtxEval& eval, CtxShader& shader, const CtxPbrShader* pbr,
                           const PbrIntegratorOutput& output, OfObject& object)
{
    const ModuleMaterial* module = dynamic_cast<const ModuleMaterial*>(object.get_module());
    CoreArray<float>& aovs = shader.get_aov_list();
    if (!pbr || !shader.m_compute_aovs || !module || !module->is_aov_enabled() || shader.get_recursion_depth() != 0 ||
        aovs.get_count() == 0)
        return;
    const AovRecords* data = static_cast<const AovRecords*>(eval.get_class_eval_data(object.get_class()));
    if (!data) return;
    const VecF& w = pbr->m_aov_weight;
    // Takes the occluded light of category c out of the two tables' sum, leaving what was caught:
    // 0.4 + 0.2 - 0.5 gives 0.1. The difference can be negative, hence the clamp in d.
    auto raw = [&output](const unsigned int& c) {
        return output.m_first_table[c] + output.m_second_table[c] - output.m_occluded[c];
    };
    auto d = [&](const unsigned int& c) { return mul(max_vec3f_0(raw(c)), w); };
    auto write = [&](const unsigned int& index, const VecF& value) {
        const ShadowCatcherAovRecord& record = data->m_records[index];
        const float values[4] = {value.x, value.y, value.z, 0.0f};
        // Four values exist, the fourth being 0. Further channels of a wider layer stay unwritten,
        // and a record without a layer has count 0 and writes nothing.
        const unsigned int count = record.m_channel_count < 4 ? record.m_channel_count : 4;
        for (unsigned int i = 0; i < count; ++i) {
            const short channel = record.m_channels[i];
            // A channel outside the sample's list is not written.
            if (channel >= 0 && static_cast<unsigned int>(channel) < aovs.get_count()) aovs[channel] = values[i];
        }
    };
    const VecF d2 = d(PBR_LOBE_DIFFUSE_REFLECTION), d3 = d(PBR_LOBE_DIFFUSE_TRANSMISSION);
    const VecF d4 = d(PBR_LOBE_GLOSSY_REFLECTION), d5 = d(PBR_LOBE_GLOSSY_TRANSMISSION);
    const VecF d6 = d(PBR_LOBE_SPECULAR_REFLECTION), d7 = d(PBR_LOBE_SPECULAR_TRANSMISSION);
    write(2, d3);
    write(3, d2);
    // The sums use parts already clamped by d, so a negative part cannot eat into the other: with
    // weight 1 and raw values 0.3 and -0.1 the diffuse layer gets 0.3, not 0.2.
    write(1, d3 + d2);
    write(5, d5);
    write(6, d4);
    write(4, d5 + d4);
    write(8, d7);
    write(9, d6);
    write(7, d7 + d6);
    write(10, (d7 + d6) + (d5 + d4));
    write(11, d7 + d5);
    write(12, d6 + d4);
    write(13, mul(raw(PBR_LOBE_SUBSURFACE), w));
    write(14, raw(PBR_LOBE_VOLUME));
    write(0, output.m_opacity);
}

namespace {
// The scene behind the catcher along the fragment's ray, from its eye-back
// position, composited under the catcher's own light S by its opacity op.
void trace_behind(const CtxEval& eval, CtxShader& shader, CtxPbrShader& pbr, const CtxSample& sample,
                  const VecF& caught, const VecF& rho, PbrIntegratorOutput& output)
{
    const VecF op = output.m_opacity;
    const RUzuzRay* fragment_ray = shader.m_fragment->get_ray();
    LpeAccumulator* accumulator = pbr.m_lpe_accumulator;
    // Without a ray or a path to continue, only the caught light remains, scaled by its opacity,
    // and m_opacity keeps the shadow's own value.
    if (!fragment_ray || !pbr.m_current || !pbr.m_child) {
        output.m_color = mul(caught, op);
        return;
    }
    RUzuzRay ray = *fragment_ray;
    ray.set_origin(sample.get_eye_back_geometric_position());
    pbr.m_child->copy_path(*pbr.m_current);
    const CtxPbrSampling& sampling = pbr.m_child->get_sampling();

    CtxRaytrace* first = nullptr;
    CtxRaytrace* second = nullptr;
    bool pushed = false;
    try {
        shader.push(true);
        // Set only after push has returned: if push itself throws, the cleanup below must not pop.
        pushed = true;
        first = shader.new_raytrace_ctx();
        second = first ? shader.new_raytrace_ctx() : nullptr;
    } catch (const std::bad_alloc&) {
    }
    if (!first || !second) {
        // No room to trace: what lies behind stays unseen.
        if (second) shader.free_raytrace_ctx(second);
        if (first) shader.free_raytrace_ctx(first);
        if (pushed) shader.pop();
        output.m_color = mul(caught, op);
        return;
    }
    first->init(1, sampling.get_seed(), sampling.get_first_index(), sampling.get_dimension());
    first->m_tnear[0] = 1e-8;
    first->m_tfar[0] = 1e308;
    first->m_world_rays[0] = ray;
    first->clear();
    // The light on the ray is looked for first because its distance bounds the second trace: with
    // a light at distance 12, an object at 15 must not be met in front of it.
    const PbrLightHit light = PbrShaderHelpers::raytrace_light(eval, shader, *first, pbr.m_lights, 0);

    second->init(1, sampling.get_seed(), sampling.get_first_index(), sampling.get_dimension());
    second->m_tnear[0] = 1e-8;
    second->m_tfar[0] = light.m_hit ? light.m_distance : 1e308;
    second->m_world_rays[0] = first->m_world_rays[0];
    second->clear();
    // A catcher with a medium is a closed volume the ray starts inside:
    // its own far side is not what lies behind it.
    CtxVisibilityNode inside;
    const GeometryIntersection* hit = shader.m_fragment->get_intersection();
    const bool in_medium = hit && hit->get_medium_thickness() > 0.0f;
    if (in_medium) {
        // A hit of no scene object lists nothing the trace could meet.
        if (hit->get_scene_object_count() > 0) inside.m_object = shader.m_fragment->get_first_visibility_object();
        second->push_visibility(inside);
    }

    if (accumulator) {
        accumulator->accumulate_emission(mul(caught, op), pbr.m_label);
        // rho equals 1 - op here, so light recorded while this entry is on the accumulator gets
        // the same weight as the traced colour does below. The entry is popped as soon as the
        // trace is done.
        accumulator->push_transparency(pbr.m_label, false, rho);
    }
    PbrRaytraceResult result;
    PbrShaderHelpers::raytrace(eval, shader, *second, light, 0, accumulator != nullptr, result);
    if (accumulator) accumulator->pop();
    if (in_medium) second->pop_visibility();

    const VecF through = one_minus(op);
    // For one channel with caught 0.2, op 0.25, traced colour 0.8 and transmittance 0, the colour
    // is 0.05 + 0.75 * 0.8 = 0.65 and the opacity 0.25 + 0.75 = 1. With transmittance 1 the
    // opacity stays 0.25.
    output.m_color = mul(caught, op) + mul(through, result.m_color);
    output.m_opacity = op + mul(through, one_minus(result.m_transmittance));

    // The contexts go back in reverse order of creation and before the pop that closes the push
    // they were made under, as on the failure path above.
    shader.free_raytrace_ctx(second);
    shader.free_raytrace_ctx(first);
    shader.pop();
}
} // namespace

void Callbacks::post_integrate(OfObject& object, const CtxEval& eval, CtxShader& shader, PbrIntegratorOutput& output)
{
    using namespace lobe_material;
    CtxPbrShader* pbr = get_pbr_shader(shader);
    CtxFragment* fragment = shader.m_fragment;
    const OdaPhysicalMaterialShadowCatcher* oda =
        dynamic_cast<const OdaPhysicalMaterialShadowCatcher*>(eval.get_oda());
    if (!pbr || !pbr->m_current || !fragment || !oda) return;
    const CtxSample& sample = fragment->get_shading_sample(eval);
    if (!sample.is_facing()) return;

    const PbrRecursionData& path = *pbr->m_current;
    // When counter 5 and the sum of counters 0, 3 and 4 are both non-zero the path is not direct:
    // it gets the opaque plate whatever the mode, traces nothing behind and writes no AOV.
    const bool direct = path.get_path_counter(5) == 0 ||
                        path.get_path_counter(0) + path.get_path_counter(3) + path.get_path_counter(4) == 0;
    VecF unoccluded(0, 0, 0), occluded(0, 0, 0);
    for (unsigned int c = 0; c < PBR_LOBE_CATEGORY_COUNT; ++c) {
        unoccluded = unoccluded + output.m_unoccluded[c];
        occluded = occluded + output.m_occluded[c];
    }
    const float e = RUzuz<float>::s_epsilon;
    // rho is the share of light that still arrives, per colour channel. Unoccluded 0.8 and
    // occluded 0.2 give 0.25, hence opacity 0.75; equal sums give 1 and opacity 0. A channel with
    // next to no light counts as unshadowed, which also avoids dividing by zero.
    const VecF rho(unoccluded.x > e ? occluded.x / unoccluded.x : 1.0f,
                   unoccluded.y > e ? occluded.y / unoccluded.y : 1.0f,
                   unoccluded.z > e ? occluded.z / unoccluded.z : 1.0f);
    // A colour of 0.9 with third part 0.1 and occluded light 0.5 leaves 0.3 as caught. The clamp
    // keeps a negative remainder from darkening the result.
    const VecF caught = max_vec3f_0(output.m_color - output.m_third - occluded);
    LpeAccumulator* accumulator = pbr->m_lpe_accumulator;

    // Shows the catcher as an opaque surface: its emission colour darkened by the shadow, plus the
    // caught light. With k = 0.8, rho = 0.25 and caught = 0.1 the result is 0.3. The colour is
    // evaluated inside the lambda, so modes that do not call it skip that work.
    auto plate = [&]() {
        const VecF k = rgb(evaluate(oda->m_emission_color_source, eval, shader));
        output.m_color = mul(k, rho) + caught;
        output.m_opacity = VecF(1.0f, 1.0f, 1.0f);
        if (accumulator) accumulator->accumulate_emission(output.m_color, pbr->m_label);
    };
    if (!direct) {
        plate();
        return;
    }
    // The order matters: store_aovs writes m_opacity to layer 0, and plate and trace_behind
    // replace it afterwards. Stored later, the layer would no longer hold the shadow's own
    // opacity.
    output.m_opacity = one_minus(rho);
    store_aovs(eval, shader, pbr, output, object);
    switch (oda->m_opacity_mode) {
    case 0:
        output.m_color = caught;
        if (accumulator) accumulator->accumulate_emission(caught, pbr->m_label);
        break;
    case 1: {
        // With a threshold of 0.01, theta is 0.99: where all three channels reach it, the shadow
        // hides what lies behind and no ray is spent. One channel below it is enough to trace.
        const float theta = static_cast<float>(1.0 - shader.m_transparency_threshold);
        const VecF& op = output.m_opacity;
        if (op.x >= theta && op.y >= theta && op.z >= theta) {
            output.m_color = caught;
            if (accumulator) accumulator->accumulate_emission(caught, pbr->m_label);
        } else {
            trace_behind(eval, shader, *pbr, sample, caught, rho, output);
        }
        break;
    }
    case 2:
        plate();
        break;
    default:
        if (CoreLogHandler::s_main_log_handler.admits(CoreLogHandler::LEVEL_ERROR))
            CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_ERROR,
                                                   "Unexisting mode selected in the shadow catcher.\n");
        // An unknown mode gives black but keeps the opacity and AOVs set above, and adds nothing
        // to the accumulator.
        output.m_color = VecF(0.0f, 0.0f, 0.0f);
        break;
    }
}
