// The surface-bounded volume.

#include "qd_volume/volume_geometry/volume_surface.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qd_evalctx/ctx_raytrace_pool.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_modules/module_scene_object.h"

namespace {

// Has to stay above the definition of m_shading_group_names, which reads it during static
// initialisation: statics of one source file are constructed in order of definition.
CoreString s_default_group_name[1] = {CoreString("default")};

constexpr double FAR_AWAY = 1e308;

// Grows a list's room by doubling from 1, so that batches stop allocating
// once warm.
template <class T>
void reserve_doubling(std::vector<T>& list, const size_t& count)
{
    if (list.capacity() >= count) return;
    // Starts at 1 at least, because doubling 0 would never end. A capacity of 2 asked for 5
    // becomes 8.
    size_t capacity = std::max<size_t>(list.capacity(), 1);
    while (capacity < count) capacity *= 2;
    list.reserve(capacity);
}

}  // namespace

// ---- scratch records --------------------------------------------------------

void VolumeSurfaceScratch::reserve(const unsigned& count)
{
    // The lists never shrink, and each ray's inner list keeps its room between batches.
    if (count > crossings.size()) {
        reserve_doubling(crossings, count);
        crossings.resize(count);
    }
    if (count > ray_count) ray_count = count;
}

// Hands the record over entirely. If tracing the surface leads back into a volume using the same
// stack, that inner call gets a different record and cannot overwrite the crossings still in use
// here.
std::unique_ptr<VolumeSurfaceScratch> VolumeSurfaceScratchStack::take()
{
    if (records.empty()) return std::make_unique<VolumeSurfaceScratch>();
    std::unique_ptr<VolumeSurfaceScratch> scratch = std::move(records.back());
    records.pop_back();
    return scratch;
}

// Records are reused last in, first out, so the next take gets the one whose lists were grown most
// recently.
void VolumeSurfaceScratchStack::put_back(std::unique_ptr<VolumeSurfaceScratch> scratch)
{
    reserve_doubling(records, records.size() + 1);
    records.push_back(std::move(scratch));
}

// ---- surface volume ---------------------------------------------------------

CORE_IMPLEMENT_CLASS(VolumeSurface, GeometryObject)

CoreBasicArray<CoreString> VolumeSurface::m_shading_group_names(s_default_group_name, 1);

VolumeSurface::VolumeSurface() : GeometryObject()
{
    m_bbox = RUzuzBbox3<double>(RUzuzVec3<double>(0.0, 0.0, 0.0), RUzuzVec3<double>(0.0, 0.0, 0.0));
}

void VolumeSurface::set_surface(ModuleSceneObject* surface)
{
    m_surface = surface;
    if (surface) {
        m_bbox = surface->get_bbox(true, nullptr);
        const RUzuzVec3<double> extent = m_bbox.max - m_bbox.min;
        // The longest side of the box becomes the reference length, 5 for a box of 2 x 5 x 3. The
        // cached steps do not follow by themselves: a step, count or quality setter has to run
        // after this.
        m_settings.m_reference_length = std::max(extent.x, std::max(extent.y, extent.z));
    } else {
        m_bbox = RUzuzBbox3<double>(RUzuzVec3<double>(0.0, 0.0, 0.0), RUzuzVec3<double>(0.0, 0.0, 0.0));
        m_settings.m_reference_length = 0.0;
    }
}

// The caller owns the result and gives it back through destroy_thread_data. Null on allocation
// failure is acceptable, since intersect_primitive then works with a record of its own.
void* VolumeSurface::create_thread_data()
{
    try {
        return std::make_unique<VolumeSurfaceScratchStack>().release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void VolumeSurface::destroy_thread_data(void* data)
{
    // The cast must name the very type that create_thread_data made, as deletion through it runs
    // that type's destructor.
    std::unique_ptr<VolumeSurfaceScratchStack> owned(static_cast<VolumeSurfaceScratchStack*>(data));
}

GeometryObject* VolumeSurface::get_copy() const
{
    try {
        return std::make_unique<VolumeSurface>(*this).release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

RUzuzBbox3<double> VolumeSurface::get_bbox_at(const CtxEval& eval, const double& time) const
{
    if (!m_surface) return RUzuzBbox3<double>(RUzuzVec3<double>(0.0, 0.0, 0.0), RUzuzVec3<double>(0.0, 0.0, 0.0));
    const CtxShader* shader = eval.get_shader_ctx();
    const double base = shader ? shader->m_time_base : 0.0;
    // The given time is an offset from the shading context's time base: base 10 and time 0.5 query
    // the surface at 10.5. Without a shading context the base is 0.
    return m_surface->get_bbox_at(eval, base + time, true, nullptr);
}

bool VolumeSurface::is_animated() const { return m_surface && (m_surface->get_item_flags() & 4u) != 0; }

void VolumeSurface::compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& bbox) const
{
    // Answers with the stored box for whatever index is passed; only the timed variant queries the
    // surface again.
    bbox = m_bbox;
}

void VolumeSurface::compute_primitive_bbox_at(const CtxEval& eval, const unsigned int&, const double& time,
                                              RUzuzBbox3<double>& bbox) const
{
    bbox = get_bbox_at(eval, time);
}

void VolumeSurface::compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment,
                                            GeometrySample& sample) const
{
    typedef RUzuzVec3<double> V;
    const V p(fragment.get_u(), fragment.get_v(), fragment.get_w());
    const double ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
    unsigned axis;
    if (ax > ay && ax > az) axis = 0;
    else if (ax > ay) axis = 2;
    else if (ay > az) axis = 1;
    else axis = 2;
    V dpdu(0.0, 0.0, 0.0), dpdv(0.0, 0.0, 0.0);
    (&dpdu.x)[(axis + 1) % 3] = 1.0;
    (&dpdv.x)[(axis + 2) % 3] = 1.0;
    sample.init_surface(p, dpdu, dpdv, V(0.0, 0.0, 0.0), V(0.0, 0.0, 0.0));
}

bool VolumeSurface::crossing_filter(const CtxEval& eval, const GeometryRaytraceCtx& ctx, const unsigned int& ray,
                                    GeometryIntersection& hit, GeometryRaytraceCtx::FilterData& data)
{
    // Valid only because find_crossings registers this filter together with a scratch record.
    VolumeSurfaceScratch& scratch = static_cast<VolumeSurfaceScratch&>(data);
    // Volume hits (a thickness that is not exactly 0, NaN too) are no
    // crossings; neither is a hit that names no geometry to orient it by.
    if (!(hit.get_medium_thickness() == 0.0f)) return false;
    const GeometryObject* geometry = hit.get_deformed_geometry();
    if (!geometry || ray >= scratch.crossings.size()) return false;
    geometry->compute_fragment_sample(eval, hit, scratch.sample);
    const RUzuzVec3<double>& d = ctx.get_local_ray(ray).get_direction();
    const RUzuzVec3<double>& n = scratch.sample.get_geometric_normal();
    // Against the geometric normal means entering, so the surface's normals have to point outward
    // for its inside to be filled.
    const double dot = d.x * n.x + d.y * n.y + d.z * n.z;
    std::vector<VolumeSurfaceCrossing>& list = scratch.crossings[ray];
    reserve_doubling(list, list.size() + 1);
    // A NaN orientation counts as entering.
    list.push_back(VolumeSurfaceCrossing{hit.m_t, !(dot >= 0.0)});
    // Rejected, so that the search keeps its whole range and offers every
    // crossing.
    return false;
}

// Collects every crossing that the trace offers for each ray, in the order offered. The crossings
// arrive through crossing_filter; the hits of the inner context are not read. False means that no
// inner context was available, and the lists must not be used then.
bool VolumeSurface::find_crossings(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx,
                                   const RUzuzRay::Type& type, VolumeSurfaceScratch& scratch) const
{
    const unsigned n = ctx.get_ray_count();
    CtxRaytrace* inner_data = shader.new_raytrace_ctx(n);
    if (!inner_data) return false;
    GeometryRaytraceData& inner = *inner_data;
    GeometryIntersectionMap* map = inner.m_intersection_map;
    if (map) map->init(n, FAR_AWAY);
    inner.m_aux_flag = false;

    scratch.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        // The range is deliberately wider than the outer one, reaching behind the ray's start. A
        // ray that begins inside the surface needs the entry behind it: crossings at -1 and 3 with
        // a near limit of 0 give the interval 0 to 3 after clamping in intersect_primitive.
        inner.m_tnear[i] = -FAR_AWAY;
        inner.m_tfar[i] = FAR_AWAY;
        inner.m_flags[i] = 0;
        scratch.crossings[i].clear();
    }
    const GeometryRaytraceData& outer = *ctx.get_data();
    // The inner context uses the same ray indices as the outer one, so crossings[i] belongs to ray
    // i of both.
    inner.m_first_index = outer.m_first_index;
    inner.m_last_index = outer.m_last_index;
    inner.m_world_rays = outer.m_world_rays;
    inner.m_seeds = outer.m_seeds;
    inner.m_ids = outer.m_ids;

    GeometryRaytraceCtx& inner_ctx = inner.get_ctx();
    inner_ctx.m_local_rays = ctx.m_local_rays;
    inner_ctx.m_local_ray_stride = ctx.m_local_ray_stride;
    inner_ctx.m_motion_samples = ctx.m_motion_samples;
    inner_ctx.m_motion_mode = ctx.m_motion_mode;
    // The surface is traced in the outer context's space: no frame of its own.
    inner_ctx.m_instance = nullptr;
    inner_ctx.m_local_frustum = nullptr;
    inner_ctx.m_tnear_bound = -FAR_AWAY;
    inner_ctx.m_accel_value = 0;
    inner_ctx.m_object_shading = nullptr;
    inner_ctx.m_accel_pointer = nullptr;
    inner_ctx.m_shading_material = nullptr;
    inner_ctx.m_shading_variables = nullptr;
    inner_ctx.m_smoothing_factor = 0.0;
    inner_ctx.m_shading_opacity = 0.0f;
    inner_ctx.m_material_offset = 0;
    inner_ctx.m_geometry_index = 0;
    inner_ctx.m_instance_value = 0;
    inner_ctx.m_instance_level = 0;
    inner_ctx.m_instance_tag = 0;
    inner_ctx.m_start_node = 0;

    inner_ctx.push_intersection_filter(&VolumeSurface::crossing_filter, scratch);
    scratch.object_stack.scene_objects.set_count(0);
    scratch.object_stack.scene_objects.set_count(1);
    GeometrySourceEntry& entry = scratch.object_stack.scene_objects[0];
    // The record is reused between traces, so each field of the entry is written anew.
    entry.index = 0;
    entry.object = m_surface;
    entry.geometry_override = nullptr;
    inner_ctx.m_object_desc = &scratch.object_stack;

    // Traced without scene-object shading, so that nothing is shaded on
    // the way; the acceleration context is put back before returning.
    const CtxGas saved = shader.get_gas_ctx(type);
    shader.set_gas_ctx(type, saved.m_gas, nullptr);
    m_surface->ray_hit_nearest(eval, shader, inner_ctx);
    shader.set_gas_ctx(type, saved);

    // The filter refers to the scratch record, which another call may take later, so it is removed
    // before the context is given back.
    inner_ctx.clear_intersection_filters();
    shader.free_raytrace_ctx(inner_data);
    return true;
}

void VolumeSurface::intersect_primitive(const CtxEval& eval, const unsigned int& primitive,
                                        GeometryRaytraceCtx& ctx) const
{
    // Written as a negated comparison so that a NaN density is refused along with zero and
    // negative ones.
    if (!m_surface || !(m_density > 0.0)) return;
    CtxShader* shader = eval.get_shader_ctx();
    if (!shader) return;
    const RUzuzRay::Type& batch_type = ctx.get_world_ray(static_cast<unsigned>(ctx.get_first_index())).get_type();
    // A type outside the per-type tables uses their first entry.
    const RUzuzRay::Type type = static_cast<RUzuzRay::Type>(volume_ray_type_index(batch_type));

    // Without thread data a record of this call serves.
    VolumeSurfaceScratchStack* stack = static_cast<VolumeSurfaceScratchStack*>(eval.get_thread_data());
    std::unique_ptr<VolumeSurfaceScratch> scratch =
        stack ? stack->take() : std::make_unique<VolumeSurfaceScratch>();

    const double base_step = volume_batch_step(m_settings, ctx, *shader);
    const double& multiplier = m_settings.get_batch_multiplier(type);
    if (find_crossings(eval, *shader, ctx, type, *scratch)) {
        for (int32_t index = ctx.get_first_index(); index <= ctx.get_last_index(); ++index) {
            const unsigned i = static_cast<unsigned>(index);
            if (i >= scratch->crossings.size()) break;
            std::vector<VolumeSurfaceCrossing>& list = scratch->crossings[i];
            if (list.empty()) continue;

            const RUzuzBasicRay& ray = ctx.get_local_ray(i);
            VolumeFootprintStepper stepper;
            // One stepper serves all intervals of the ray. Its grid is counted from t = 0 and not
            // from each entry, so separate intervals sample the same grid.
            stepper.init(ctx, i, base_step, multiplier);
            const RUzuzVec3<double>& d = ray.get_direction();
            const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Thickness is measured in ray parameters. With compensation, a direction of length 2
            // turns density 3 into 6, so a parameter step of 0.5 weighs 3, the same as density 3
            // over its true length of 1.
            const float density = static_cast<float>((m_density_scale_compensation ? length : 1.0) * m_density);
            unsigned c = 0;
            unsigned interval = 0;
            double t = 0.0, dt = 0.0, last_end = 0.0;

            // Marches one inside interval and pushes a medium segment per step. The counter c runs
            // on across the ray's intervals, so the iteration limit applies to the whole ray; an
            // interval of three steps adds 4 to it. Empty or NaN ranges use neither a count nor an
            // interval number.
            auto march = [&](const double& from, const double& to) {
                last_end = to;
                if (!(from < to)) return;
                ++c;
                ++interval;
                stepper.first(from, t, dt);
                for (;;) {
                    // Cuts the last segment at the exit: t = 2.9 with dt = 0.5 and an exit at 3
                    // leaves 0.1. Remainders of 1e-8 or less push nothing but still count as a
                    // step.
                    const double length_here = std::min(dt, to - t);
                    if (length_here > 1e-8) {
                        const RUzuzVec3<double> p = ray.compute_position(t);
                        GeometryMediumDescriptor medium;
                        medium.opacity = 1.0f;
                        medium.thickness = static_cast<float>(length_here);
                        medium.density = density;
                        medium.density_diff = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
                        ctx.push_intersection(eval, i, primitive, p.x, p.y, p.z, interval, 0.0, 0.0, 0.0, t, 0.0,
                                              medium, nullptr);
                    }
                    stepper.advance(t, dt);
                    ++c;
                    // The far limit is read again after each push, so a hit that shortens it ends
                    // the march early. Once c has reached the limit, a later interval stops after
                    // its first step.
                    if (c >= VOLUME_RAYMARCH_MAX_ITERATIONS || t >= std::min(ctx.get_tfar(i), to)) break;
                }
            };

            // The pairing below depends on ascending distance, which the order of the filter calls
            // does not promise.
            std::sort(list.begin(), list.end(),
                      [](const VolumeSurfaceCrossing& a, const VolumeSurfaceCrossing& b) { return a.t < b.t; });
            const size_t none = list.size();
            // l and h index the open interval's entry and its latest exit. The value none lies
            // above every index, so an unset one fails the comparisons with j.
            size_t l = none, h = none;
            // An interval runs from the first of successive entries to the last of successive
            // exits, which merges overlapping shells: entries at 1 and 2 with exits at 3 and 4
            // give 1 to 4. It is marched only when the next entry shows that no further exit
            // follows. Exits before the first entry are ignored.
            for (size_t j = 0; j < list.size(); ++j) {
                if (list[j].entering) {
                    if (h < j) {
                        march(std::max(ctx.get_tnear(i), list[l].t), std::min(ctx.get_tfar(i), list[h].t));
                        l = j;
                        h = none;
                    } else {
                        l = std::min(l, j);
                    }
                } else if (l < j) {
                    h = j;
                }
            }
            // The last interval has no later entry to trigger it. An entry that never met an exit
            // leaves h unset and is not marched.
            if (h < none) march(std::max(list[l].t, ctx.get_tnear(i)), std::min(list[h].t, ctx.get_tfar(i)));
            if (c >= VOLUME_RAYMARCH_MAX_ITERATIONS) log_volume_raytrace_infinite_loop(*shader, ctx, i, t, dt, last_end);
        }
    }
    // Also reached when find_crossings failed, so a record taken from the stack goes back either
    // way. Without a stack the unique_ptr frees it.
    if (stack) stack->put_back(std::move(scratch));
}
