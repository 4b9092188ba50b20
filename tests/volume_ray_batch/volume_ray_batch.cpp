/*
 * Test rays are gathered in parallel arrays and lent to a raytrace context, so that traversal code
 * can be run on them directly. Rays go in through add, ctx points the context at the arrays and
 * drops earlier results, and after the query map_hits or pushed returns what was found. The
 * context holds raw pointers into the arrays, so ctx must be called again once rays have been
 * added or cleared.
 */
#include "volume_ray_batch.h"

#include "qd_accel_base/gas_object.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_samplers/halton_sampler_nd.h"

namespace {

CtxRaytracePool& pools_of(CtxEvalShaders& eval) { return eval.get_shader(0).get_raytrace_pool(); }

}  // namespace

// m_map borrows pools that live in m_eval, so m_eval must be constructed first. The declaration
// order in the class decides that, not the order of this list.
VolumeRayBatch::VolumeRayBatch(const double& step_factor, const unsigned& dimension)
    : m_eval(1),
      m_dimension(dimension),
      m_map(pools_of(m_eval).get_intersection_pool(), pools_of(m_eval).get_matrix_pool(),
            pools_of(m_eval).get_custom_data_pool())
{
    // The sampler is shared by the whole process, so only the first batch creates it; jitter
    // relies on it being there.
    if (!HaltonSamplerNd::s_instance) {
        HaltonSamplerNd::create_instance();
        HaltonSamplerNd::get_instance().init_faure();
    }
    set_step_factor(step_factor);
    m_map.set_limits(0x7FFFFFFFu, 0.0f);
    // The traversal storage that tree queries borrow.
    GasObject::create_ctx(shader());
}

VolumeRayBatch::~VolumeRayBatch()
{
    // The map is emptied while the pools it borrows from m_eval still exist.
    m_map.clear();
    GasObject::destroy_ctx(shader());
}

void VolumeRayBatch::set_step_factor(const double& k) { shader().m_fragment->m_step_factor = k; }

unsigned VolumeRayBatch::add(const VolumeTestRay& ray)
{
    // Without a separate local ray, object space is taken to coincide with world space.
    return add(ray, RUzuzBasicRay(ray.origin, ray.direction));
}

// The six arrays must grow together, since one index addresses them all. That index is returned, 0
// for the first ray, and is what pushed and jitter expect.
unsigned VolumeRayBatch::add(const VolumeTestRay& ray, const RUzuzBasicRay& local)
{
    RUzuzRay world(ray.origin, ray.direction);
    world.set_type(ray.type);
    world.set_spot_size(ray.spot_size, ray.spot_size_diff);
    m_world.push_back(world);
    m_local.push_back(local);
    m_tnear.push_back(ray.tnear);
    m_tfar.push_back(ray.tfar);
    m_seeds.push_back(ray.seed);
    m_ids.push_back(ray.id);
    return static_cast<unsigned>(m_world.size() - 1);
}

void VolumeRayBatch::clear()
{
    m_world.clear();
    m_local.clear();
    m_tnear.clear();
    m_tfar.clear();
    m_seeds.clear();
    m_ids.clear();
    m_recorder.hits.clear();
    m_map.clear();
}

GeometryRaytraceCtx& VolumeRayBatch::ctx(const bool& with_map, const bool& recording)
{
    const unsigned n = get_count();
    // Flags and motion samples are not filled by add, so they are sized to the ray count and reset
    // here.
    m_flags.assign(n, 0);
    m_motion.assign(n, GeometryMotionBlurSample());
    m_recorder.hits.clear();
    m_map.clear();
    m_data.m_dimension = m_dimension;
    m_data.m_world_rays = m_world.data();
    m_data.m_tnear = m_tnear.data();
    m_data.m_tfar = m_tfar.data();
    m_data.m_flags = m_flags.data();
    m_data.m_seeds = m_seeds.data();
    m_data.m_ids = m_ids.data();
    m_data.m_ray_count = n;
    m_data.m_first_index = 0;
    // The last index is inclusive: three rays give 0 to 2, and no rays give -1, an empty range.
    m_data.m_last_index = static_cast<int32_t>(n) - 1;
    m_data.m_intersection_map = nullptr;
    if (with_map) {
        m_map.init(n, m_tfar.data());
        m_data.m_intersection_map = &m_map;
    }
    GeometryRaytraceCtx& c = m_data.get_ctx();
    // The context is reused between calls; without this, record would be pushed again each time
    // and hits would be recorded more than once.
    c.clear_filters();
    c.m_local_rays = m_local.data();
    c.m_local_ray_stride = sizeof(RUzuzBasicRay);
    c.m_motion_samples = m_motion.data();
    c.m_object_desc = &m_desc;
    c.m_tnear_bound = -1e308;
    if (recording) c.push_intersection_filter(&VolumeRayBatch::record, m_recorder);
    return c;
}

// The cast to Recorder holds because ctx registers this filter together with m_recorder. Fields
// are copied out, so the records do not depend on the hit object afterwards.
bool VolumeRayBatch::record(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int& ray,
                            GeometryIntersection& hit, GeometryRaytraceCtx::FilterData& data)
{
    VolumeTestHit h;
    h.ray = ray;
    h.primitive = hit.get_primitive_id();
    h.u = hit.get_u();
    h.v = hit.get_v();
    h.w = hit.get_w();
    h.sub_primitive = hit.get_sub_primitive_id();
    h.t = hit.m_t;
    h.medium = hit.get_medium_desc();
    static_cast<Recorder&>(data).hits.push_back(h);
    return true;
}

std::vector<VolumeTestHit> VolumeRayBatch::map_hits() const
{
    std::vector<VolumeTestHit> hits;
    // Null when the last ctx call asked for no map, which yields an empty list.
    if (!m_data.m_intersection_map) return hits;
    // Paths are numbered like the rays, so hits come out grouped by ray, in the order of each
    // path's linked list.
    for (unsigned i = 0; i < m_map.get_path_count(); ++i) {
        for (const GeometryIntersection* hit = m_map.get_path(i).m_first; hit; hit = hit->get_next()) {
            VolumeTestHit h;
            h.ray = i;
            h.primitive = hit->get_primitive_id();
            h.u = hit->get_u();
            h.v = hit->get_v();
            h.w = hit->get_w();
            h.sub_primitive = hit->get_sub_primitive_id();
            h.t = hit->m_t;
            h.medium = hit->get_medium_desc();
            hits.push_back(h);
        }
    }
    return hits;
}

std::vector<VolumeTestHit> VolumeRayBatch::pushed(const unsigned& ray) const
{
    std::vector<VolumeTestHit> hits;
    for (const VolumeTestHit& hit : m_recorder.hits)
        if (hit.ray == ray) hits.push_back(hit);
    return hits;
}

double VolumeRayBatch::jitter(const unsigned& ray) const
{
    // Only the sum of seed and id matters: seed 3 with id 4 and seed 5 with id 2 both sample index
    // 7 and get the same value.
    return HaltonSamplerNd::s_instance->sample(m_dimension, m_seeds[ray] + m_ids[ray]);
}
