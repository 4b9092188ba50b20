/*
 * Builds the diffuse and subsurface parts of the standard material and registers its class.
 * OdaPhysicalMaterialStandard::refresh reads the attributes through one macro list, and the two
 * lobe builders evaluate the stored sources per sample. The diffuse builder runs first, because it
 * evaluates the subsurface mix that the other takes as input: one scales its lobes by 1 - mix, the
 * other shares the mix among up to three scatter lobes. Both place the Fresnel terms of the
 * specular layers over their lobes, so the specular records must be filled before either is
 * called. Lobes, kernels and Fresnel combiners live in the shader's scratchpad, and a failed
 * allocation there drops the lobe or the term.
 */
#include "physical_material_builtin/material_standard.h"

#include <cmath>
#include <memory>

#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_sss.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_kernel.h"
#include "qd_lobes/pbr_sss.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_material.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialStandard, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialStandardCallbacks_ Callbacks;

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// Registration modifies this one table in place, so it must live as long as the process.
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

// The smallest density scale the distances are divided by: a scale of 0
// (or below, or not a number) would give infinite radii.
constexpr float s_min_density_scale = 1e-6f;
} // namespace

// The caller receives ownership of the new object.
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialStandard>().release(); }

// The common block is read first, then the attribute list is expanded once with a reader for each
// kind of value.
void OdaPhysicalMaterialStandard::refresh(OfObject& object)
{
    using namespace lobe_material;
    OdaPhysicalMaterialCommon::refresh(object);
// A list entry x becomes the attribute string "x", the field m_x and the source m_x_source, so the
// three names must match exactly. Renaming a field therefore also changes which attribute is read.
#define QD_READ_COLOR(name) read_color(object, #name, m_##name, m_##name##_source);
#define QD_READ_SCALAR(name) read_scalar(object, #name, m_##name, m_##name##_source);
#define QD_READ_LONG(name) read_long(object, #name, m_##name);
#define QD_READ_BOOL(name) read_bool(object, #name, m_##name);
// A missing text attribute leaves the field with its earlier value.
#define QD_READ_TEXT(name) \
    if (const OfAttr* attr = find(object, #name)) m_##name = attr->get_string(0);
    QD_STANDARD_ATTRIBUTES(QD_READ_COLOR, QD_READ_SCALAR, QD_READ_LONG, QD_READ_BOOL, QD_READ_TEXT)
#undef QD_READ_COLOR
#undef QD_READ_SCALAR
#undef QD_READ_LONG
#undef QD_READ_BOOL
#undef QD_READ_TEXT
}

namespace {
// One channel beyond epsilon is enough, negative ones included; a colour whose channels are all
// NaN counts as absent.
bool is_present(const VecF& c)
{
    const float e = RUzuz<float>::s_epsilon;
    return std::fabs(c.x) > e || std::fabs(c.y) > e || std::fabs(c.z) > e;
}

// The diffuse normal when it is textured, else the common one; whether
// one was applied.
bool apply_standard_normal(const OdaPhysicalMaterialStandard& oda, const CtxEval& eval, CtxShader& shader,
                           const GeometryIntersection& hit, PbrMaterialConfig& config)
{
    // Only one normal is applied, never a blend: a textured diffuse normal hides the common one
    // completely, and its weight comes from the same attribute. Without a texture the
    // configuration's frame stays untouched and the result is false.
    const ShadingInput* input = nullptr;
    double weight = 0.0;
    if (oda.m_diffuse_normal_input_source.m_texture) {
        input = &oda.m_diffuse_normal_input_source;
        weight = oda.m_diffuse_normal_input;
    } else if (oda.m_common.m_normal_input_source.m_texture) {
        input = &oda.m_common.m_normal_input_source;
        weight = oda.m_common.m_normal_input;
    } else {
        return false;
    }
    TextureOutput output;
    const RUzuzVec4<float> n = lobe_material::evaluate(*input, eval, shader, output);
    apply_textured_normal(config, hit.get_world_matrix(), Vec(n.x, n.y, n.z), static_cast<float>(weight));
    return true;
}

// The specular layers' Fresnel terms over the diffuse lobes; null when
// no layer has one (or the scratchpad is full).
const PbrFresnel* make_layer_fresnel(CtxShader& shader, const StandardLobeRecord& specular_1,
                                     const StandardLobeRecord& specular_2)
{
    // Layers without a Fresnel term are skipped, and the first specular layer is added before the
    // second. An empty combiner is turned into null, so lobes then carry no Fresnel at all.
    PbrFresnelCombiner* combiner = new_scratchpad_objects<PbrFresnelCombiner>(*shader.m_scratchpad);
    if (!combiner) return nullptr;
    combiner->m_layer_bounds = false;
    for (const StandardLobeRecord* layer : {&specular_1, &specular_2})
        if (layer->m_fresnel) combiner->add_layer(layer->m_fresnel, layer->m_normal, layer->m_layer_weight);
    return combiner->get_layer_count() != 0 ? combiner : nullptr;
}

// The lobe is already in the material when it is returned, but not yet configured, so the caller
// must do that at once. The material pointer is not tested here; callers return earlier when it is
// null.
template <class Lobe>
Lobe* add_lobe(CtxShader& shader, PbrMaterialConfig& config, const float& weight)
{
    Lobe* lobe = new_scratchpad_objects<Lobe>(*shader.m_scratchpad);
    if (lobe) config.m_material->add_bxdf(lobe, weight);
    return lobe;
}
} // namespace

void add_standard_diffuse_lobes(OfObject&, const OdaPhysicalMaterialStandard& oda, const RUzuzVec3<float>& front,
                                const RUzuzVec3<float>& back, const CtxEval& eval, CtxShader& shader,
                                PbrMaterialConfig& config, float& sss_mix, const StandardLobeRecord& specular_1,
                                const StandardLobeRecord& specular_2, StandardLobeRecord& front_record,
                                StandardLobeRecord& back_record)
{
    using namespace lobe_material;
    // The mix is evaluated and handed out before any return, so the caller has a valid value for
    // add_standard_subsurface_lobes even when no diffuse lobe is added.
    const float m = luminance(oda.m_diffuse_sss_mix_source, eval, shader);
    sss_mix = m;
    const bool has_front = is_present(front);
    const bool has_back = is_present(back);
    CtxFragment* fragment = shader.m_fragment;
    // On this return, and for a side whose lobe cannot be allocated, the matching records stay as
    // the caller passed them.
    if ((!has_front && !has_back) || !fragment || !fragment->get_intersection() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    // Has to come before the normal and tangent are copied from the configuration below. The
    // result is not needed here because these lobes take no normal callback.
    apply_standard_normal(oda, eval, shader, hit, config);

    CtxSample& sample = fragment->get_shading_sample(eval);
    const Vec position = sample.get_fragment_sample().get_geometric_position();
    const Vec geometric_normal = sample.get_geometric_normal();
    const Vec normal = config.m_normal;
    const Vec tangent = config.m_tangent;
    const float roughness = luminance(oda.m_diffuse_roughness_source, eval, shader);
    // The lobes use the squared roughness, so 0.5 becomes 0.25. A square cannot be negative, so
    // the test below only catches NaN and turns it into 0.
    float r = roughness * roughness;
    if (!(r >= 0.0f)) r = 0.0f;
    const GeometryDifferential& differential = hit.get_differentials(eval);
    const PbrFresnel* fresnel = make_layer_fresnel(shader, specular_1, specular_2);
    // The share left over by subsurface: a mix of 0.25 at configuration weight 1 gives 0.75. Front
    // and back both get this full weight, as they cover different sides.
    const float w = (1.0f - m) * config.m_weight;
    const PbrBxdfLut* lut = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_OREN_NAYAR_0);

    // Called only for a lobe that exists. It attaches the shared Fresnel term and records the
    // normal, squared roughness and albedo table the lobe goes with.
    auto fill = [&](StandardLobeRecord& record, PbrBxdf* lobe) {
        lobe->m_fresnel = fresnel;
        record.m_lobe = lobe;
        record.m_albedo_lut = lut;
        record.m_normal = normal;
        record.m_roughness = r;
    };
    if (has_front)
        if (PbrOrenNayar<0, 1>* lobe = add_lobe<PbrOrenNayar<0, 1>>(shader, config, w)) {
            lobe->configure(position, geometric_normal, &differential, sample.get_eye_front_smoothed_position(),
                            normal, tangent, front, true, r);
            fill(front_record, lobe);
        }
    // Differs from the front in the template argument, the eye position and the colour; each side
    // is added independently of the other.
    if (has_back)
        if (PbrOrenNayar<0, 0>* lobe = add_lobe<PbrOrenNayar<0, 0>>(shader, config, w)) {
            lobe->configure(position, geometric_normal, &differential, sample.get_eye_back_smoothed_position(),
                            normal, tangent, back, true, r);
            fill(back_record, lobe);
        }
}

// Returns without adding anything when the mix is exactly zero, the front colour is absent or the
// three weights sum to zero. The front colour is used for every lobe, while the per-lobe colours
// only shape the radii.
void add_standard_subsurface_lobes(OfObject& object, const OdaPhysicalMaterialStandard& oda, const CtxEval& eval,
                                   CtxShader& shader, const PbrRecursionData& recursion, const float& sss_mix,
                                   const RUzuzVec3<float>& front, PbrMaterialConfig& config,
                                   const StandardLobeRecord& specular_1, const StandardLobeRecord& specular_2)
{
    using namespace lobe_material;
    const float m = sss_mix;
    if (m == 0.0f || !is_present(front)) return;
    float w[3] = {luminance(oda.m_diffuse_sss_weight_1_source, eval, shader),
                  luminance(oda.m_diffuse_sss_weight_2_source, eval, shader),
                  luminance(oda.m_diffuse_sss_weight_3_source, eval, shader)};
    const float sum = w[0] + w[1] + w[2];
    if (sum == 0.0f) return;
    // Only the proportions of the weights count, and the results add up to the mix: weights 1, 1,
    // 2 with a mix of 0.5 become 0.125, 0.125, 0.25. The zero test above protects this division.
    for (float& wk : w) wk = wk * m / sum;
    CtxFragment* fragment = shader.m_fragment;
    if (!fragment || !fragment->get_intersection() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    // The result is kept because the scatter lobes need the normal callback and module data only
    // when a texture was applied. The place below copies the frame, so this call goes first.
    const bool textured_normal = apply_standard_normal(oda, eval, shader, hit, config);

    CtxSample& sample = fragment->get_shading_sample(eval);
    const SssScatterPlace place = {sample.get_fragment_sample().get_geometric_position(), sample.get_geometric_normal(),
                                   sample.get_eye_front_smoothed_position(), config.m_normal, config.m_tangent};
    const PbrFresnel* fresnel = make_layer_fresnel(shader, specular_1, specular_2);
    const VecF white(1.0f, 1.0f, 1.0f);

    // Deeper in a path one Lambert lobe with the whole mix stands in for the scatter lobes, whose
    // weights would add up to the same value. No kernel or distance is evaluated then.
    if (recursion.get_path_counter(0) != 0) {
        PbrMaterialConfig child;
        make_child_config(config, child, m, white);
        const GeometryDifferential& differential = hit.get_differentials(eval);
        if (PbrLambert<1>* lobe = add_lobe<PbrLambert<1>>(shader, child, child.m_weight)) {
            lobe->configure(place.position, place.geometric_normal, &differential, place.eye, place.normal,
                            place.tangent, front, true);
            lobe->m_fresnel = fresnel;
        }
        return;
    }

    const float scale = luminance(oda.m_diffuse_sss_density_scale_source, eval, shader);
    // Distances are divided by the density scale: a scale of 2 gives 0.5, and a scale of 0 gives a
    // large but finite factor of about a million. Written this way round, the comparison sends NaN
    // to the minimum too.
    float d = 1.0f / (scale > s_min_density_scale ? scale : s_min_density_scale);
    float factor = 1.0f;
    const PbrKernel2DRadial* kernel = new_sss_kernel(*shader.m_scratchpad, oda.m_diffuse_sss_mode, factor);
    if (!kernel) return;
    // Modes other than Gaussian and cubic shorten the radius to a seventh. With density scale 2
    // and distance 0.4, mode 1 gives 0.2 per unit of colour and mode 0 about 0.0286.
    if (oda.m_diffuse_sss_mode != 1 && oda.m_diffuse_sss_mode != 2) d *= 0.14285715f;
    const ShadingInput* colors[3] = {&oda.m_diffuse_sss_color_1_source, &oda.m_diffuse_sss_color_2_source,
                                     &oda.m_diffuse_sss_color_3_source};
    const ShadingInput* distances[3] = {&oda.m_diffuse_sss_distance_1_source, &oda.m_diffuse_sss_distance_2_source,
                                        &oda.m_diffuse_sss_distance_3_source};
    for (int k = 0; k < 3; ++k) {
        // An unused lobe is skipped before its colour and distance are evaluated and before it
        // takes scratchpad space.
        if (w[k] == 0.0f) continue;
        PbrMaterialConfig child;
        // The child already carries this lobe's share, which is why add_sss_scatter_lobe gets a
        // weight of 1; passing w[k] there as well would count it twice.
        make_child_config(config, child, w[k], white);
        // The colour tints the radius per channel, so a red-heavy colour spreads red further than
        // blue.
        const VecF radius = rgb(evaluate(*colors[k], eval, shader)) * (luminance(*distances[k], eval, shader) * d);
        PbrSssScatter* lobe = add_sss_scatter_lobe(new_sss_scatter_lobes(*shader.m_scratchpad, 1), child, 1.0f,
                                                   kernel, radius, place, front,
                                                   textured_normal ? &evaluate_normal : nullptr,
                                                   textured_normal ? object.get_module_data() : nullptr);
        // A null lobe only loses its own share; the loop goes on with the others, which use the
        // same kernel and Fresnel term.
        if (lobe) lobe->m_fresnel = fresnel;
    }
}

void register_standard_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_standard_material_class(app, classes, get_standard_material_class_text());
}

void register_standard_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Standard)", table);
    // A refused text leaves the callback slots unchanged.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
    slots.on_pre_deserialize_object = &Callbacks::on_pre_deserialize_object;
    // Names the diffuse normal first, the same preference that apply_standard_normal follows; the
    // builders pass this data to evaluate_normal.
    slots.create_module_data = [](const OfObject& object) {
        return create_normal_module_data(object, "diffuse_normal_input", "normal_input");
    };
    slots.destroy_module_data = &destroy_normal_module_data;
    // Brings the transparency hint and the subsurface group id in line with the object's
    // attributes as soon as its module is constructed.
    slots.module_constructor = [](OfObject& object, ModuleObject* module) {
        update_transparency_hint(object, lobe_material::find(object, "transmission_color"),
                                 lobe_material::find(object, "transmission_strength"), module);
        update_sss_group_id(object, "diffuse_sss_group", module);
    };
    install_sss_group_tag_candidates(*cls, "diffuse_sss_group");
}
