// The box volume and the density-texture filter.

#include "qd_volume/volume_geometry/volume_box.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "qd_anim_curves/f_curve.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_modules/module_texture.h"
#include "qd_modules/texture_output.h"

// ---- density-texture filter -------------------------------------------------

bool VolumeDensityTextureFilter::filter(const CtxEval& eval, const GeometryRaytraceCtx&, const unsigned int&,
                                        GeometryIntersection& hit, GeometryRaytraceCtx::FilterData& data)
{
    // push registers this record together with the filter function, which is what makes the
    // downcast valid.
    const VolumeDensityTextureFilter& self = static_cast<const VolumeDensityTextureFilter&>(data);
    CtxShader* shader = eval.get_shader_ctx();
    if (!shader || !self.texture) return false;
    // The early return comes before this push, so the pop below balances it on the one path that
    // gets here.
    shader->push(false);
    shader->m_fragment->set_intersection(&hit);
    TextureOutput output;
    self.texture->evaluate(eval, *shader, output);
    // A white texel (1, 1, 1) gives 0.999999, so it leaves the density very slightly lower.
    const float m = (output.m_color.x + output.m_color.y + output.m_color.z) * 0.333333f;
    const RUzuzVec3<float>& diff = hit.get_medium_density_diff();
    hit.set_medium_density(hit.get_medium_density() * m);
    hit.set_medium_density_diff(RUzuzVec3<float>(diff.x * m, diff.y * m, diff.z * m));
    shader->pop();
    // A NaN density is kept.
    return !(hit.get_medium_density() <= 0.0f);
}

// ---- box volume -------------------------------------------------------------

namespace {

// Has to stand above m_shading_group_names: statics of one source file are initialised in order,
// and that array is constructed from this storage.
CoreString s_default_group_name[1] = {CoreString("default")};

}  // namespace

CORE_IMPLEMENT_CLASS(VolumeBox, GeometryObject)

CoreBasicArray<CoreString> VolumeBox::m_shading_group_names(s_default_group_name, 1);

VolumeBox::VolumeBox(const RUzuzVec3<float>& size) : GeometryObject()
{
    m_size = m_half_size = m_inverse_size = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    set_size(size);
    // set_size fills in the reference length but no steps, so the constructor does it here. A box
    // of 2 x 2 x 1 has a diagonal of 3, and the minimum step and the step of each ray type start
    // at 3.
    m_settings.m_min_raytrace_step = m_settings.m_reference_length;
    for (unsigned i = 0; i < VOLUME_RAY_TYPE_COUNT; ++i) m_settings.m_step[i] = m_settings.m_reference_length;
}

void VolumeBox::set_size(const RUzuzVec3<float>& size)
{
    m_size = size;
    m_half_size = RUzuzVec3<float>(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
    // A zero edge is accepted here and gives an infinite inverse; has_usable_size turns such a box
    // away before it is marched.
    m_inverse_size = RUzuzVec3<float>(1.0f / size.x, 1.0f / size.y, 1.0f / size.z);
    m_settings.m_reference_length = std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
}

void VolumeBox::set_density(const double& density, const ModuleTexture* texture)
{
    m_density = density;
    m_density_texture = texture;
}

void VolumeBox::set_density_falloff(const FCurve* x, const FCurve* y, const FCurve* z)
{
    m_density_falloff[0] = x;
    m_density_falloff[1] = y;
    m_density_falloff[2] = z;
}

GeometryObject* VolumeBox::get_copy() const
{
    // The copy points to the same texture and falloff curves, which neither box owns. The caller
    // takes over the returned object, or gets null when memory runs out.
    try {
        return std::make_unique<VolumeBox>(*this).release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

RUzuzBbox3<double> VolumeBox::get_bbox() const
{
    return RUzuzBbox3<double>(RUzuzVec3<double>(-m_half_size.x, -m_half_size.y, -m_half_size.z),
                              RUzuzVec3<double>(m_half_size.x, m_half_size.y, m_half_size.z));
}

void VolumeBox::compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& bbox) const
{
    bbox = get_bbox();
}

double VolumeBox::estimate_primitive_area(const CtxEval&, const unsigned int&, const RUzuzMatrix4x4<double>& m) const
{
    RUzuzVec3<double> t, x, y, z, h, s;
    decompose_matrix(m, t, x, y, z, h, s);
    // The absolute values keep a mirroring matrix from giving a negative result: edges (1, 2, 3)
    // under scales (2, 1, -1) give 2 x 2 x 3 = 12.
    return (std::fabs(s.x) * m_size.x) * (std::fabs(s.y) * m_size.y) * (std::fabs(s.z) * m_size.z);
}

void VolumeBox::compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment, GeometrySample& sample) const
{
    typedef RUzuzVec3<double> V;
    // Inverse of the mapping in intersect_primitive, which stores (position + half) / size: on an
    // edge of 4, a coordinate of 0.75 gives 4 x 0.75 - 2 = 1.
    const V p(m_size.x * fragment.get_u() - m_half_size.x, m_size.y * fragment.get_v() - m_half_size.y,
              m_size.z * fragment.get_w() - m_half_size.z);
    const double ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
    unsigned axis;
    // Ties go to the later axis: (1, 1, 0) picks axis 1, and the centre of the box picks axis 2.
    if (ax > ay && ax > az) axis = 0;
    else if (ax > ay) axis = 2;
    else if (ay > az) axis = 1;
    else axis = 2;
    const double size[3] = {m_size.x, m_size.y, m_size.z};
    V dpdu(0.0, 0.0, 0.0), dpdv(0.0, 0.0, 0.0);
    // Taking the next two axes in cyclic order makes dpdu cross dpdv point along the positive
    // chosen axis when the edges are positive: axis 1 uses z and x, and z cross x is +y.
    const unsigned u_axis = (axis + 1) % 3, v_axis = (axis + 2) % 3;
    (&dpdu.x)[u_axis] = size[u_axis];
    (&dpdv.x)[v_axis] = size[v_axis];
    sample.init_surface(p, dpdu, dpdv, V(0.0, 0.0, 0.0), V(0.0, 0.0, 0.0));
}

bool VolumeBox::has_usable_size() const
{
    // A zero or non-finite edge gives infinite inverses and NaN positions.
    const float* edges = &m_size.x;
    // The inverse is tested as well because a tiny edge can be finite and non-zero while its
    // inverse overflows a float, as 1e-39 does.
    for (unsigned a = 0; a < 3; ++a)
        if (!(edges[a] != 0.0f && std::isfinite(edges[a]) && std::isfinite((&m_inverse_size.x)[a]))) return false;
    return true;
}

bool VolumeBox::intersect(const RUzuzBasicRay& ray, double& tmin, double& tmax) const
{
    const double* origin = &ray.get_origin().x;
    const double* direction = &ray.get_direction().x;
    const double* inverse = &ray.get_inverse_direction().x;
    const float* half = &m_half_size.x;
    for (unsigned a = 0; a < 3; ++a) {
        const double h = half[a];
        if (direction[a] == 0.0) {
            // Parallel to the slab: inside it the axis does not narrow the
            // interval, outside it the ray misses.
            if (origin[a] < -h || origin[a] > h) {
                // Closing the interval matters because intersect_primitive ignores the returned
                // bool and compares only the two ends.
                tmax = tmin;
                return false;
            }
            continue;
        }
        if (std::isnan(direction[a])) continue;
        // The distances to the two faces may come in either order, depending on the sign of the
        // direction, hence the min and max below. With h = 1, origin -3 and direction 1 they are 2
        // and 4.
        const double t1 = (-h - origin[a]) * inverse[a];
        const double t2 = (h - origin[a]) * inverse[a];
        tmin = std::max(tmin, std::min(t1, t2));
        tmax = std::min(tmax, std::max(t1, t2));
    }
    return tmax > tmin;
}

void VolumeBox::intersect_primitive(const CtxEval& eval, const unsigned int& primitive, GeometryRaytraceCtx& ctx) const
{
    // The base density decides alone: at 0 or less nothing is pushed, even if the offset would
    // make the samples positive.
    if (m_density <= 0.0 || !has_usable_size()) return;
    CtxShader* shader = eval.get_shader_ctx();
    if (!shader) return;
    const double base_step = volume_batch_step(m_settings, ctx, *shader);
    // One ray type, that of the first ray, selects the multiplier for the whole batch.
    const RUzuzRay::Type& type = ctx.get_world_ray(static_cast<unsigned>(ctx.get_first_index())).get_type();
    const double& multiplier = m_settings.get_batch_multiplier(type);

    VolumeDensityTextureFilter texture_filter;
    if (m_density_texture) {
        texture_filter.texture = m_density_texture;
        // The context refers to this local record until the pop at the end of the function, so no
        // return may be added between the two.
        texture_filter.push(ctx);
    }
    const double half[3] = {m_half_size.x, m_half_size.y, m_half_size.z};
    const double inverse_size[3] = {m_inverse_size.x, m_inverse_size.y, m_inverse_size.z};
    for (int32_t index = ctx.get_first_index(); index <= ctx.get_last_index(); ++index) {
        const unsigned i = static_cast<unsigned>(index);
        const RUzuzBasicRay& ray = ctx.get_local_ray(i);
        double tnear = ctx.get_tnear(i), tfar = ctx.get_tfar(i);
        intersect(ray, tnear, tfar);
        if (tnear >= tfar) continue;

        VolumeFootprintStepper stepper;
        stepper.init(ctx, i, base_step, multiplier);
        const RUzuzVec3<double>& d = ray.get_direction();
        const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Thickness is measured in t, and one unit of t covers length local units. With length 2
        // and density 3, a step of 0.5 gives 0.5 x 6 = 3, the same as 1 local unit at density 3.
        const double density = (m_density_scale_compensation ? length : 1.0) * m_density;
        double t, dt;
        stepper.first(tnear, t, dt);
        unsigned c = 1;
        unsigned skipped = 0;
        for (;;) {
            // The last step is cut at the exit; a remainder of 1e-8 or less is neither pushed nor
            // counted as skipped.
            const double thickness = std::min(dt, tfar - t);
            if (thickness > 1e-8) {
                const RUzuzVec3<double> p = ray.compute_position(t);
                const double* pc = &p.x;
                float u[3];
                for (unsigned a = 0; a < 3; ++a) u[a] = static_cast<float>((pc[a] + half[a]) * inverse_size[a]);
                double value = density;
                for (unsigned a = 0; a < 3; ++a)
                    if (m_density_falloff[a]) value = m_density_falloff[a]->lut_eval(u[a]) * value;
                const float shaped = static_cast<float>(value);
                // The offset comes after the falloff, so the curves do not scale it: density 2,
                // falloff 0.5 and offset -0.25 give 0.75.
                const float sample_density = static_cast<float>(static_cast<double>(shaped) + m_density_offset);
                if (sample_density > 0.0f) {
                    GeometryMediumDescriptor medium;
                    medium.opacity = 1.0f;
                    medium.thickness = static_cast<float>(thickness);
                    medium.density = sample_density;
                    medium.density_diff = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
                    // skipped is not reset within a ray, so each sample carries the number of
                    // non-positive steps before it.
                    ctx.push_intersection(eval, i, primitive, u[0], u[1], u[2], skipped, 0.0, 0.0, 0.0, t, 0.0,
                                          medium, nullptr);
                    // The far end is read again after the push, so a nearer one ends the march
                    // early, while the min keeps the box's exit as the limit.
                    tfar = std::min(tfar, ctx.get_tfar(i));
                } else {
                    ++skipped;
                }
            }
            stepper.advance(t, dt);
            ++c;
            // Stops a march whose t no longer reaches tfar, for example when dt is too small to
            // change t. As c starts at 1, at most VOLUME_RAYMARCH_MAX_ITERATIONS - 1 steps run.
            if (c >= VOLUME_RAYMARCH_MAX_ITERATIONS) {
                log_volume_raytrace_infinite_loop(*shader, ctx, i, t, dt, tfar);
                break;
            }
            // Written as a negation so that a NaN in t or tfar also ends the loop.
            if (!(t < tfar)) break;
        }
    }
    if (m_density_texture) ctx.pop_intersection_filter();
}
