/*
 * Turns artist-facing material inputs into the numbers that glossy lobes and transparency handling
 * use. Roughness goes through compute_roughness_alpha and then compute_roughness_pair, while the
 * anisotropy direction is built in world space and can be turned about the normal. The two
 * conductor conversions are inverses of each other within the mapping's range and share its end
 * points. The transparency functions write their results to the object's physical material module
 * and do nothing without one.
 */
#include "qd_material_kit/material_lobe_setup.h"

#include <algorithm>
#include <cmath>

#include "qd_base/core_string.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_object.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_pbr_modules/module_physical_material.h"

namespace {
typedef RUzuzVec3<double> Vec;

constexpr double s_min_length = 1e-8;

Vec normalised_or_zero(const Vec& v)
{
    const double length = v.length();
    return length > s_min_length ? v / length : Vec(0.0, 0.0, 0.0);
}

Vec column(const RUzuzMatrix4x4<double>& m, const unsigned int& c) { return Vec(m(0, c), m(1, c), m(2, c)); }

// Past 0.999 the mapping's upper end divides by zero; below 0 its square
// roots are of negative numbers (a NaN tint is taken as 0).
double clamp_tint(const double& r) { return r > 0.0 ? std::min(r, s_max_conductor_tint) : 0.0; }

// The lowest and highest index of refraction that can give reflectance r. For r = 0.25 they are
// 0.75 / 1.25 = 0.6 and 1.5 / 0.5 = 3.
double n_min_of(const double& r) { return (1.0 - r) / (1.0 + r); }
double n_max_of(const double& r)
{
    const double s = std::sqrt(r);
    return (1.0 + s) / (1.0 - s);
}
} // namespace

bool MaterialRoughness::is_glossy() const { return m_u > RUzuz<float>::s_epsilon || m_v > RUzuz<float>::s_epsilon; }

float compute_roughness_alpha(const float& roughness, const float& minimum)
{
    float alpha = roughness * roughness;
    // The negated test is what catches NaN, which a plain alpha < minimum would let through.
    // Roughness 0.5 gives 0.25, raised to 0.3 when that is the minimum. The clamp after it also
    // holds a minimum above 1 down to 1.
    if (!(alpha >= minimum)) alpha = minimum;
    return std::clamp(alpha, 0.0f, 1.0f);
}

MaterialRoughness compute_roughness_pair(const float& alpha, const float& anisotropy, const int32_t& mode)
{
    MaterialRoughness pair;
    pair.m_u = pair.m_v = pair.m_mean = alpha;
    if (anisotropy != 0.0f) {
        // Mode 0 moves v from alpha towards 1, the other modes towards 0. With alpha 0.25 and
        // anisotropy 0.5, v is 0.125, or 0.625 in mode 0, where the mean becomes 0.4375.
        pair.m_v = (1.0f - anisotropy) * alpha;
        if (mode == 0) pair.m_v += anisotropy;
        pair.m_mean = (pair.m_u + pair.m_v) * 0.5f;
    }
    return pair;
}

double compute_anisotropy_rotation_angle(const double& rotation) { return M_PI * std::fmod(rotation, 2.0); }

float compute_anisotropy_rotation_angle(const float& rotation) { return std::fmod(rotation, 2.0f) * 3.1415927f; }

Vec rotate_about_normal(const Vec& direction, const Vec& normal, const double& theta)
{
    // This is the rotation formula without its term along the normal, so it is a true rotation
    // only for a unit normal and a direction perpendicular to it.
    return direction * std::cos(theta) + normal.cross(direction) * std::sin(theta);
}

void compute_anisotropy_direction(CtxShader& shader, const CtxEval& eval, const int32_t& space,
                                  const TextureOutput& candidate1, const TextureOutput& candidate2,
                                  const TextureOutput& candidate3, const TextureOutput& candidate4,
                                  const TextureOutput& candidate5, const Vec& direction, Vec& result)
{
    // Cleared before anything is read, so every early return leaves zero. For the same reason
    // result must not be the same object as direction.
    result = Vec(0.0, 0.0, 0.0);
    CtxFragment* fragment = shader.m_fragment;
    if (!fragment || !fragment->get_intersection()) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    const CtxSample& sample = fragment->get_shading_sample(eval);
    const Vec& dpdu = sample.get_dpdu();
    const Vec& dpdv = sample.get_dpdv();
    Vec t, b, n;
    if (space == 0 || space == 1) {
        // In space 0 these serve as the fallback, kept when the texture frame below turns out
        // degenerate.
        t = normalised_or_zero(dpdu);
        b = normalised_or_zero(dpdv);
        if (space == 0) {
            Vec tu, tv;
            const TextureOutput* const candidates[] = {&candidate1, &candidate2, &candidate3, &candidate4,
                                                       &candidate5};
            const TextureOutput* framed = nullptr;
            for (const TextureOutput* c : candidates)
                if (c->m_has_frame) {
                    framed = c;
                    break;
                }
            if (framed) {
                // Along the surface parameters, as dPdu and dPdv are: the
                // screen's derivatives would tie the frame to the view.
                tu = framed->m_duv_ds;
                tv = framed->m_duv_dt;
            } else {
                const GeometryObject* geometry = hit.get_base_geometry();
                if (!geometry || geometry->get_uv_map_count() == 0) {
                    // Plain axes make the determinant 1, so the frame comes out as the normalised
                    // surface derivatives.
                    tu = Vec(1.0, 0.0, 0.0);
                    tv = Vec(0.0, 1.0, 0.0);
                } else {
                    Vec uvw;
                    geometry->compute_fragment_uvw(eval, hit, 0, uvw, tu, tv);
                }
            }
            // Inverts the 2x2 map from texture to surface parameters. Only the determinant's sign
            // is applied, since its size disappears in the normalisation. With tu = (0, 1) and tv
            // = (1, 0) it is -1, and the formulas give t along dpdv and b along dpdu, the expected
            // swap.
            const double det = tu.x * tv.y - tv.x * tu.y;
            if (std::fabs(det) >= s_min_length) {
                const double s = det >= 0.0 ? 1.0 : -1.0;
                t = normalised_or_zero((dpdu * tv.y - dpdv * tu.y) * s);
                b = normalised_or_zero((dpdv * tu.x - dpdu * tv.x) * s);
            }
        }
        // If t or b is zero, n is zero as well, and the direction's z component then adds nothing.
        n = normalised_or_zero(t.cross(b));
    } else {
        const RUzuzMatrix4x4<double>& world = hit.get_world_matrix();
        t = column(world, 0);
        b = column(world, 1);
        n = column(world, 2);
    }
    const Vec d = t * direction.x + b * direction.y + n * direction.z;
    const double length = d.length();
    if (length > 0.0) result = d / length;
}

void complex_ior_from_conductor_tints(const Vec& r, const Vec& g, Vec& n, Vec& k)
{
    for (unsigned int i = 0; i < 3; ++i) {
        const double ri = clamp_tint(r[i]);
        // An edge tint of 1 selects the low end of the range and 0 the high end. For r = 0.25 and
        // g = 0.5, n = 0.3 + 1.5 = 1.8, a = 7.84 x 0.25 - 0.64 = 1.32 and k = sqrt(1.76), about
        // 1.327.
        const double ni = g[i] * n_min_of(ri) + (1.0 - g[i]) * n_max_of(ri);
        const double a = (ni + 1.0) * (ni + 1.0) * ri - (ni - 1.0) * (ni - 1.0);
        n[i] = ni;
        // At g = 0 the value of a is zero up to rounding, and a g below 0 pushes n past the high
        // end and makes a negative. The max keeps the square root real.
        k[i] = std::sqrt(std::max(0.0, a / (1.0 - ri)));
    }
}

void conductor_tints_from_complex_ior(const Vec& n, const Vec& k, Vec& r, Vec& g)
{
    for (unsigned int i = 0; i < 3; ++i) {
        const double k2 = k[i] * k[i];
        // Undoes the example above: n = 1.8 and k squared = 1.76 give 2.4 / 9.6 = 0.25, and then g
        // = (3 - 1.8) / (3 - 0.6) = 0.5.
        const double ri = ((n[i] - 1.0) * (n[i] - 1.0) + k2) / ((n[i] + 1.0) * (n[i] + 1.0) + k2);
        const double n_max = n_max_of(ri);
        r[i] = ri;
        // The order of the arguments matters. For n = 1 and k = 0 both ends are 1 and the quotient
        // is 0 / 0; std::max returns its first argument when the second is NaN, so g becomes 0.
        g[i] = std::max(0.0, (n_max - n[i]) / (n_max - n_min_of(ri)));
    }
}

namespace {
// [0, 1]; NaN counts 0.
double unit(const double& v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }
} // namespace

Vec unit_opacity(const Vec& opacity) { return Vec(unit(opacity.x), unit(opacity.y), unit(opacity.z)); }

void update_transparency_hint(OfObject& object, const OfAttr* color, const OfAttr* gain, ModuleObject* given)
{
    ModulePhysicalMaterial* module = dynamic_cast<ModulePhysicalMaterial*>(given ? given : object.get_module());
    if (!module) return;
    float passed = 0.0f;
    if (color && gain) {
        // A shading-dependent colour or gain has no single value to read here, so it counts as
        // passing everything.
        double m = 1.0;
        if (!color->is_shading_dependent()) {
            const Vec c = color->get_vec3d();
            m = std::max(c.x, std::max(c.y, c.z));
        }
        const double w = gain->is_shading_dependent() ? 1.0 : gain->get_double();
        // Colour (0.2, 0.8, 0.5) with gain 0.5 passes 0.4.
        passed = static_cast<float>(m * w);
    }
    float amount = passed > 0.0f ? std::min(passed, 1.0f) : 0.0f;
    int32_t hint = passed > 0.0f ? TRANSPARENCY_HINT_TRANSPARENT : TRANSPARENCY_HINT_OPAQUE;
    static const CoreString s_opacity("opacity");
    if (const OfAttr* opacity = object.attribute_exists(s_opacity)) {
        if (opacity->is_shading_dependent()) {
            amount = 1.0f;
            hint = TRANSPARENCY_HINT_UNKNOWN;
        } else {
            // Clamped as configure clamps it: the amount stays in [0, 1].
            const Vec o = unit_opacity(opacity->get_vec3d());
            if (o.x != 1.0 || o.y != 1.0 || o.z != 1.0) {
                // Whatever the opacity lets through is added to what the material passes. An
                // amount of 0.4 with smallest opacity channel 0.5 becomes 1 - 0.6 x 0.5 = 0.7.
                amount = static_cast<float>(1.0 - (1.0 - amount) * std::min(o.x, std::min(o.y, o.z)));
                hint = TRANSPARENCY_HINT_UNKNOWN;
            }
        }
    }
    module->set_transparency_hint(hint);
    module->set_transparency_amount(amount);
}

bool invalidate_transparency_hint(OfObject& object, const OfAttr& opacity)
{
    const Vec o = opacity.get_vec3d();
    // White leaves the module as it is, so a hint marked unknown earlier stays unknown until
    // update_transparency_hint runs.
    if (o.x == 1.0 && o.y == 1.0 && o.z == 1.0 && !opacity.is_shading_dependent()) return false;
    ModulePhysicalMaterial* module = dynamic_cast<ModulePhysicalMaterial*>(object.get_module());
    if (!module) return false;
    module->set_transparency_hint(TRANSPARENCY_HINT_UNKNOWN);
    return true;
}
