/*
 * Shades the legacy surface materials, adding normal handling to the legacy AOV path. Four
 * attributes are mirrored in members, first by module_constructor and then by on_attribute_change,
 * so shade reads no attributes. In shade the fragment's normal is configured and, where the
 * requested channels call for it, blended with a texture before the class's callbacks run; the AOV
 * records follow. The texture result is kept in the evaluation context's cache, so later blends in
 * that context can reuse it.
 */
#include "qd_legacy/module_legacy_material_surface.h"

#include <cmath>
#include <cstring>

#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_legacy/module_light_legacy.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_texture.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

const CoreClassInfo& ModuleLegacyMaterialSurface::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("ModuleLegacyMaterialSurface", &ModuleLightLegacy::___class_destructor__,
                                 &ModuleLegacyMaterial::class_info(), nullptr);
    return *s_info;
}
void ModuleLegacyMaterialSurface::___class_destructor__(void* object, const bool& is_array)
{
    ModuleLightLegacy::___class_destructor__(object, is_array);
}

namespace {

// Forces the class record to be made during static initialisation.
const bool s_descriptor_made = (ModuleLegacyMaterialSurface::class_info(), true);

bool named(const OfAttr& attr, const char* name) { return std::strcmp(attr.get_name().get_data(), name) == 0; }

const OfAttr* find(const OfObject& object, const char* name) { return object.attribute_exists(CoreString(name)); }

// The texture cache holds a whole evaluation when these bits are set.
constexpr uint32_t s_cached_bits = 2 | 4 | 8 | 16;

} // namespace

void ModuleLegacyMaterialSurface::read_normal_input(const OfAttr& attr)
{
    m_normal_input = attr.get_double(0, OfAttr::VALUE_PAGE_LIVE);
    OfObject* texture = attr.get_texture(true);
    // Null when there is no texture or its module is not a ModuleTexture; shade then skips the
    // blend.
    m_normal_texture = texture ? dynamic_cast<const ModuleTexture*>(texture->get_module()) : nullptr;
}

void ModuleLegacyMaterialSurface::module_constructor(OfObject& object)
{
    ModuleLegacyMaterial::module_constructor(object);
    const OfAttr* double_sided = find(object, "double_sided");
    const OfAttr* normal_mode = find(object, "normal_mode");
    const OfAttr* normal_input = find(object, "normal_input");
    const OfAttr* mask = find(object, "normal_channel_mask");
    // Each attribute is optional: a missing one gives false, a mask of 0 or, for the normal input,
    // the member's initial value.
    m_double_sided = double_sided && double_sided->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
    m_normal_shading = normal_mode && normal_mode->get_long(0, OfAttr::VALUE_PAGE_LIVE) == 1;
    if (normal_input) read_normal_input(*normal_input);
    m_normal_channel_mask = mask ? static_cast<unsigned int>(mask->get_long(0, OfAttr::VALUE_PAGE_LIVE)) : 0u;
}

void ModuleLegacyMaterialSurface::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    // The base goes first and judges dirtiness as it came in, so setting it to 0 further down does
    // not take back the channel dirtiness set there.
    ModuleLegacyMaterial::on_attribute_change(attr, dirtiness, flags);
    if (named(attr, "double_sided")) {
        set_channel_dirtiness(-1);
        m_double_sided = attr.get_bool(0, OfAttr::VALUE_PAGE_LIVE);
    } else if (named(attr, "normal_mode")) {
        set_channel_dirtiness(-1);
        m_normal_shading = attr.get_long(0, OfAttr::VALUE_PAGE_LIVE) == 1;
    } else if (named(attr, "normal_input")) {
        // A texture event, or a change on an attribute that is textured, can alter the normal and
        // dirties all channels. The members are read again in either case.
        if (attr.get_event_info().m_type == OfAttrEvent::TYPE_TEXTURE || attr.is_textured(true))
            set_channel_dirtiness(-1);
        else
            dirtiness = 0;  // the weight alone has no effect
        read_normal_input(attr);
    } else if (named(attr, "normal_channel_mask")) {
        m_normal_channel_mask = static_cast<unsigned int>(attr.get_long(0, OfAttr::VALUE_PAGE_LIVE));
    }
}

void ModuleLegacyMaterialSurface::set_normal_channel_mask(const unsigned int& mask)
{
    OfObject* object = get_object();
    OfAttr* attr = object ? object->attribute_exists(CoreString("normal_channel_mask")) : nullptr;
    OfAttr* source = attr ? attr->get_source() : nullptr;
    // Writes the attribute's source, not the member, which follows when on_attribute_change is
    // called for this attribute. The casts keep the bits: 0xFFFFFFFF is stored as -1 and read back
    // as 0xFFFFFFFF.
    if (source) source->set_long(static_cast<int32_t>(mask), 0, nullptr);
}

// Needs a non-null m_normal_texture, which the caller checks.
void ModuleLegacyMaterialSurface::blend_normal(const CtxEval& ctx, CtxShader& shader, CtxSample& sample) const
{
    CtxEvalTextureCache& cache = ctx.get_texture_cache(*m_normal_texture);
    RUzuzVec4<float> color;
    // All four bits must be set for a hit: flags of 6 hold only two of them, so the texture is
    // evaluated.
    if ((cache.m_flags & s_cached_bits) == s_cached_bits) {
        color = cache.m_color;
    } else {
        TextureOutput output;
        // On failure the sample's normal and the cache flags stay untouched, so the next call
        // tries again.
        if (!m_normal_texture->evaluate(ctx, shader, output)) return;
        cache.m_color = output.m_color;
        cache.m_output = output;
        cache.m_flags |= 1 | s_cached_bits;
        color = output.m_color;
    }
    const double w = m_normal_input;
    const RUzuzVec3<double>& normal = sample.get_normal();
    // A linear mix by weight, then a normalisation. With w = 0.25, color (1, 0, 0) and normal (0,
    // 0, 1) the sum is (0.25, 0, 0.75), which becomes about (0.316, 0, 0.949).
    RUzuzVec3<double> n(w * color.x + (1.0 - w) * normal.x, w * color.y + (1.0 - w) * normal.y,
                        w * color.z + (1.0 - w) * normal.z);
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Opposite inputs can cancel out; the threshold avoids a division by a length near zero.
    n = length > 1e-8 ? RUzuzVec3<double>(n.x / length, n.y / length, n.z / length) : RUzuzVec3<double>();
    sample.set_normal(n);
}

void ModuleLegacyMaterialSurface::shade(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output) const
{
    output.clear();
    output.get_color() = RUzuzVec3<float>(1.0f);
    const CtxEval child(this, ctx, true);
    pre_shade(child, shader);
    CoreArray<float>& aovs = shader.get_aov_list();
    // Here the list is cleared after pre_shade, so whatever a pre_shade callback wrote to it is
    // dropped.
    for (unsigned int i = 0; i < aovs.get_count(); ++i) aovs[i] = 0.0f;

    CtxFragment* fragment = shader.m_fragment;
    if (fragment) {
        fragment->configure_normal(
            m_double_sided ? CtxFragment::NORMAL_DIRECTION_FACE_FORWARD : CtxFragment::NORMAL_DIRECTION_GEOMETRY,
            m_normal_shading ? CtxFragment::NORMAL_SHADING_SMOOTHED : CtxFragment::NORMAL_SHADING_GEOMETRIC);
        const RUzuzRay* ray = fragment->get_ray();
        const bool gi = ray && ray->get_type() == RUzuzRay::TYPE_GI;
        // A reference, so the blended normal is stored in the fragment's own sample before the
        // class's callbacks run.
        CtxSample& sample = fragment->get_shading_sample(ctx);
        const unsigned int mask = static_cast<unsigned int>(shader.m_legacy_channel_mask);
        // The bits of CHANNEL_ID_NORMAL (4352) always count, and the attribute's mask adds more. A
        // requested mask of 1 asks for the blend only if the attribute's mask contains 1 too.
        const bool wanted = (mask & (m_normal_channel_mask | static_cast<unsigned int>(CHANNEL_ID_NORMAL))) != 0;
        // Rays of type GI keep the configured normal and skip the texture evaluation.
        if (wanted && m_normal_texture && !gi) blend_normal(ctx, shader, sample);
    }

    OfObject* object = get_object();
    const ModuleLegacyMaterialCallbacks* table = get_callbacks<ModuleLegacyMaterialCallbacks>();
    // Without a callbacks table the output stays white, and the AOV steps below still run.
    if (object && table) {
        table->shade(*object, child, shader, output);
        table->post_shade(*object, child, shader, output);
    }
    compute_material_aovs(child, shader, output);
    aov_depot(child, shader, aovs);
}
