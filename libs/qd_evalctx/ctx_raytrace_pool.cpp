/*
 * Hands out reusable query contexts and prepares them for a query. A caller takes a context with a
 * new_... method, calls its init() to bind the pointers of the base class to the context's own
 * storage, and gives it back with the matching free_... method, which puts it on a free list. The
 * map of a ray-trace context is built on pools owned by CtxRaytracePool, so contexts have to be
 * given back before the pool is destroyed.
 */
#include "qd_evalctx/ctx_raytrace_pool.h"

namespace {

template <typename T>
void delete_all(CoreVector<T*>& list)
{
    for (unsigned int i = 0; i < list.get_count(); ++i) delete list[i];
    list.remove_all();
}

template <typename T>
T* take_last(CoreVector<T*>& list)
{
    return list.get_count() ? list.pop() : nullptr;
}

}  // namespace

// ---- CtxRaytrace ---------------------------------------------------------

CtxRaytrace::CtxRaytrace(CtxRaytracePool& pool)
    : m_map(pool.get_intersection_pool(), pool.get_matrix_pool(), pool.get_custom_data_pool())
{
}

CtxRaytrace::~CtxRaytrace() = default;

// Rebinds the pointers on each call, since a reused context may still point at the arrays of a
// larger query or at the inline fields. m_map.clear() is not called here; that happens when the
// context is given back or its owner calls clear().
void CtxRaytrace::init(const unsigned int& ray_count, const unsigned int& seed, const unsigned int& first_id,
                       const unsigned int& dimension)
{
    GeometryRaytraceCtx& ctx = get_ctx();
    ctx.clear_filters();
    m_visibility = nullptr;

    if (ray_count < 2) {
        m_world_rays = &m_single_ray;
        m_seeds = &m_single_seed;
        m_ids = &m_single_id;
        m_tnear = &m_single_tnear;
        m_tfar = &m_single_tfar;
        m_flags = &m_single_flags;
        ctx.m_motion_samples = &m_single_motion_sample;
    } else {
        // The old arrays are released before the new ones are allocated, so nothing is carried
        // over. Growth is exact: after a query of 100 rays, 40 reuse the arrays and 101 replace
        // them.
        if (ray_count > m_capacity) {
            // The arrays only grow.
            m_rays.reset();
            m_motion_samples.reset();
            m_seeds_array.reset();
            m_ids_array.reset();
            m_tnear_array.reset();
            m_tfar_array.reset();
            m_flags_array.reset();
            m_rays = std::make_unique<RUzuzRay[]>(ray_count);
            m_motion_samples = std::make_unique<GeometryMotionBlurSample[]>(ray_count);
            m_seeds_array = std::make_unique<uint32_t[]>(ray_count);
            m_ids_array = std::make_unique<uint32_t[]>(ray_count);
            m_tnear_array = std::make_unique<double[]>(ray_count);
            m_tfar_array = std::make_unique<double[]>(ray_count);
            m_flags_array = std::make_unique<uint64_t[]>(ray_count);
            m_capacity = ray_count;
        }
        m_world_rays = m_rays.get();
        m_seeds = m_seeds_array.get();
        m_ids = m_ids_array.get();
        m_tnear = m_tnear_array.get();
        m_tfar = m_tfar_array.get();
        m_flags = m_flags_array.get();
        ctx.m_motion_samples = m_motion_samples.get();
    }
    m_intersection_map = &m_map;
    m_world_frustum = &m_frustum;
    ctx.m_instance = nullptr;
    ctx.m_object_desc = nullptr;
    // The triangle tests of the geometry read this once the query is set up.
    ctx.m_owner_value = 1;

    m_ray_count = ray_count;
    m_first_index = 0;
    // Widened before the subtraction so that zero rays give -1, an empty range, and not an
    // unsigned wrap; 8 rays give 7.
    m_last_index = static_cast<int32_t>(static_cast<int64_t>(ray_count) - 1);
    m_opacity_mode = 2;
    m_matte_mode = false;
    m_aux_flag = true;
    m_map.set_depth_offset(0);
    m_frustum.m_plane_count = 0;

    for (unsigned int i = 0; i < ray_count; ++i) {
        // One seed serves the whole query and the ids tell the rays apart: first_id 100 with three
        // rays gives 100, 101, 102.
        m_seeds[i] = seed;
        m_ids[i] = first_id + i;
    }
    m_dimension = dimension;
}

unsigned long long CtxRaytrace::get_memory_size() const
{
    // An array added to init() must be added to s_bytes_per_ray too, or this sum falls short.
    return sizeof(*this) + s_bytes_per_ray * m_capacity;
}

// ---- CtxFrustum ----------------------------------------------------------

void CtxFrustum::init(const RUzuzRay::Type& type, const GeometryFrustumData::GatherMode& mode)
{
    m_gather_mode = mode;
    m_ray_type = type;
    m_frustum_box.reset();
    m_world_frustum = &m_frustum_box;
    // One list is bound and the other pointer set to null, so a reused context does not expose the
    // list of an earlier mode. m_position_list is neither bound nor emptied here.
    if (mode == GATHER_MODE_OVERLAP || mode == GATHER_MODE_CONTAIN) {
        m_object_list.remove_all();
        m_objects = &m_object_list;
        m_points = nullptr;
    } else if (mode == GATHER_MODE_POINTS || mode == GATHER_MODE_POINT_CLOUD_VERTICES) {
        m_vertex_list.remove_all();
        m_points = &m_vertex_list;
        m_objects = nullptr;
    }
}

unsigned long long CtxFrustum::get_memory_size() const
{
    return 512ull + m_object_list.get_memory_size() + m_position_list.get_memory_size();
}

// ---- CtxRayFrustum -------------------------------------------------------

void CtxRayFrustum::init(const unsigned int& ray_count, const unsigned int& display_pixels)
{
    // There is no inline storage here: a single ray uses the arrays too, and zero rays on a fresh
    // context leave the pointers null. Arrays that are large enough keep the values of the last
    // query.
    if (ray_count > m_capacity) {
        m_rays.reset();
        m_second_rays.reset();
        m_tnear_array.reset();
        m_tfar_array.reset();
        m_hits.reset();
        m_rays = std::make_unique<RUzuzRay[]>(ray_count);
        m_second_rays = std::make_unique<RUzuzRay[]>(ray_count);
        m_tnear_array = std::make_unique<double[]>(ray_count);
        m_tfar_array = std::make_unique<double[]>(ray_count);
        m_hits = std::make_unique<GeometryRayFrustumIntersection[]>(ray_count);
        m_capacity = ray_count;
    }
    m_world_rays = m_rays.get();
    m_tnear = m_tnear_array.get();
    m_tfar = m_tfar_array.get();
    m_intersections = m_hits.get();
    m_nb_display_pixels = static_cast<double>(display_pixels);
    m_nb_rays = ray_count;
}

unsigned long long CtxRayFrustum::get_memory_size() const
{
    return sizeof(*this) + s_bytes_per_ray * m_capacity;
}

// ---- CtxRaytracePool -----------------------------------------------------

CtxRaytracePool::CtxRaytracePool() : m_intersection_pool(128), m_matrix_pool(128) { m_free_raytrace.reserve(4); }

CtxRaytracePool::~CtxRaytracePool()
{
    // Contexts first: their maps give records back to the pools below.
    delete_all(m_free_raytrace);
    delete_all(m_free_frustum);
    delete_all(m_free_ray_frustum);
    // Shading data is built on the pools as well, so it is deleted here in the body, before the
    // pool members are destroyed.
    delete_all(m_free_shading_data);
}

CtxRaytrace* CtxRaytracePool::new_raytrace_ctx()
{
    CtxRaytrace* ctx = take_last(m_free_raytrace);
    if (!ctx) {
        ctx = new CtxRaytrace(*this);
        // Counts contexts built, not contexts in use; reuse leaves it unchanged.
        ++m_raytrace_count;
    }
    // init() repeats most of these resets, but release_all_flags() is called only here.
    ctx->m_opacity_mode = 2;
    ctx->m_matte_mode = false;
    ctx->m_aux_flag = true;
    ctx->m_dimension = 0;
    ctx->m_visibility = nullptr;
    ctx->release_all_flags();
    return ctx;
}

void CtxRaytracePool::free_raytrace_ctx(CtxRaytrace* ctx)
{
    // Clearing now keeps idle contexts from holding on to map records. ctx must not be null and
    // must be given back only once: listed twice, it would go to two callers.
    ctx->clear();
    m_free_raytrace.add(ctx);
}

CtxFrustum* CtxRaytracePool::new_frustum_ctx()
{
    CtxFrustum* ctx = take_last(m_free_frustum);
    if (!ctx) {
        ctx = new CtxFrustum();
        ++m_frustum_count;
    }
    // A reused context comes as its last user left it; the box, the mode and the bound list are
    // reset by init(), not here.
    return ctx;
}

void CtxRaytracePool::free_frustum_ctx(CtxFrustum* ctx) { m_free_frustum.add(ctx); }

CtxRayFrustum* CtxRaytracePool::new_ray_frustum_ctx()
{
    CtxRayFrustum* ctx = take_last(m_free_ray_frustum);
    if (!ctx) {
        ctx = new CtxRayFrustum();
        ++m_ray_frustum_count;
    }
    return ctx;
}

void CtxRaytracePool::free_ray_frustum_ctx(CtxRayFrustum* ctx) { m_free_ray_frustum.add(ctx); }

GeometryDeferredShading* CtxRaytracePool::new_shading_data()
{
    GeometryDeferredShading* data = take_last(m_free_shading_data);
    // Shading data has no build counter, unlike the three kinds of context, and a reused record is
    // handed out just as it was given back.
    return data ? data : new GeometryDeferredShading(m_deferred_shading_pool, m_custom_data_pool, m_matrix_pool);
}

void CtxRaytracePool::free_shading_data(GeometryDeferredShading* data) { m_free_shading_data.add(data); }

unsigned long long CtxRaytracePool::get_memory_size() const
{
    unsigned long long size = m_intersection_pool.get_memory_size() + m_matrix_pool.get_memory_size() +
                              m_custom_data_pool.get_memory_size() + m_deferred_shading_pool.get_memory_size();
    size += m_free_shading_data.get_memory_size() + m_free_raytrace.get_memory_size() +
            m_free_frustum.get_memory_size() + m_free_ray_frustum.get_memory_size() + 16;
    // Only idle objects are on these lists, so contexts and shading data that callers hold at the
    // moment are not in the sum.
    for (unsigned int i = 0; i < m_free_shading_data.get_count(); ++i)
        size += m_free_shading_data[i]->get_memory_size();
    for (unsigned int i = 0; i < m_free_raytrace.get_count(); ++i) size += m_free_raytrace[i]->get_memory_size();
    for (unsigned int i = 0; i < m_free_frustum.get_count(); ++i) size += m_free_frustum[i]->get_memory_size();
    for (unsigned int i = 0; i < m_free_ray_frustum.get_count(); ++i)
        size += m_free_ray_frustum[i]->get_memory_size();
    return size;
}
