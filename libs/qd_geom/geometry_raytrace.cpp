/*
 * Carries a ray batch's hits from the geometry tests to the intersection map or to the rays' flag
 * words. A candidate passes the distance window first, then the intersection filters, then the
 * map's insertion, and only then sets the hit bit. The three filter stacks share one walker, which
 * uses a running marker per stack to tell a fresh pass from one started inside a filter. Copying a
 * context or a storage copies pointers, so both sides work on the same per-ray arrays, map and
 * filter records.
 */
#include "qd_geom/geometry_raytrace.h"

namespace {
// Has static storage because get_matrix and get_matrix_dt return references to it.
const RUzuzMatrix4x4<double> IDENTITY;

constexpr unsigned int WORLD_MATRIX_SET = GeometryFragment::FLAG_WORLD_MATRIX |
                                          GeometryFragment::FLAG_PRIMITIVE_AREA_DIRTY |
                                          GeometryFragment::FLAG_WORLD_SAMPLE_DIRTY;
} // namespace

GeometryRaytraceCtx& GeometryRaytraceCtx::operator=(const GeometryRaytraceCtx& other)
{
    // Assigning to itself must change nothing: going on would clear the running markers below,
    // even in the middle of a filter pass.
    if (this == &other) return *this;
    m_instance = other.m_instance;
    m_object_desc = other.m_object_desc;
    m_local_frustum = other.m_local_frustum;
    m_local_rays = other.m_local_rays;
    m_motion_samples = other.m_motion_samples;
    m_accel_value = other.m_accel_value;
    m_object_shading = other.m_object_shading;
    m_accel_pointer = other.m_accel_pointer;
    m_shading_material = other.m_shading_material;
    m_shading_variables = other.m_shading_variables;
    m_tnear_bound = other.m_tnear_bound;
    m_smoothing_factor = other.m_smoothing_factor;
    m_shading_opacity = other.m_shading_opacity;
    m_owner_value = other.m_owner_value;
    m_motion_mode = other.m_motion_mode;
    m_local_ray_stride = other.m_local_ray_stride;
    m_material_offset = other.m_material_offset;
    m_geometry_index = other.m_geometry_index;
    m_instance_value = other.m_instance_value;
    m_instance_level = other.m_instance_level;
    m_instance_tag = other.m_instance_tag;
    m_start_node = other.m_start_node;
    m_object_filters = other.m_object_filters;
    m_primitive_filters = other.m_primitive_filters;
    m_intersection_filters = other.m_intersection_filters;
    // The markers describe a pass on the source context. If a marker on record A were copied, the
    // first pass here would count as nested and run only the records newer than A.
    m_current_object_filter = nullptr;
    m_current_primitive_filter = nullptr;
    m_current_intersection_filter = nullptr;
    return *this;
}

const GeometryRaytraceCtx::Mat& GeometryRaytraceCtx::get_matrix(const unsigned int& ray) const
{
    return m_instance ? m_instance->get_world_matrix(ray) : IDENTITY;
}

const GeometryRaytraceCtx::Mat& GeometryRaytraceCtx::get_matrix_dt(const unsigned int& ray) const
{
    // Without motion both matrix getters return the same world matrix, so start and end of the
    // interval agree.
    if (!m_instance) return IDENTITY;
    return m_instance->has_motion() ? m_instance->get_world_matrix_dt(ray) : m_instance->get_world_matrix(ray);
}

// Sets only the times and the eye direction; ids and parameters are the caller's part. The
// direction is the local ray's, taken as it is, without normalizing.
void GeometryRaytraceCtx::fill_sample(GeometrySampleDescriptor& sample, const unsigned int& ray) const
{
    // With ray time 0.25 and a motion sample at 0.75, mode 0 gives 0 and 0, mode 1 gives 0.25 and
    // 0, mode 2 gives 0.25 and 0.5. Mode 2 and up reads m_motion_samples, which must then be set.
    compute_time(ray, sample.time, sample.time_delta);
    sample.local_eye_dir = get_local_ray(ray).get_direction();
}

void GeometryRaytraceCtx::fill_hit(GeometryIntersection& record, const unsigned int& ray) const
{
    // The record points into the world ray array, so the array must outlive it.
    record.m_ray = &m_data->m_world_rays[ray];
    // Adds to the flags already there, so this has to run after the record's flags were
    // initialized.
    record.m_flags |= GeometryFragment::FLAG_DIFFERENTIALS_DIRTY;
    record.m_smoothing_factor = m_smoothing_factor;
    record.m_shading_material = m_shading_material;
    record.m_shading_variables = m_shading_variables;
    record.m_shading_opacity = m_shading_opacity;
}

void GeometryRaytraceCtx::attach_world_matrices(GeometryIntersection& record, const unsigned int& ray,
                                                GeometryIntersectionMap* map) const
{
    record.m_world_matrix = get_matrix(ray);
    record.m_flags |= WORLD_MATRIX_SET;
    // The end matrix comes from the map's pool, so without a map or without motion the record
    // keeps the pointer it had.
    if (map && m_instance && m_instance->has_motion()) {
        record.m_world_matrix_dt = map->get_matrix_pool().new_item(m_instance->get_world_matrix_dt(ray));
    }
    // Level 0 goes with a matrix that is already the full world matrix; push_intersection's
    // unfiltered route stores the instance level beside an identity matrix instead.
    record.m_transform_level = 0;
}

bool GeometryRaytraceCtx::push_intersection(const CtxEval& eval, const unsigned int& ray, const unsigned int& primitive,
                                            const double& u, const double& v, const double& w,
                                            const unsigned int& sub_primitive, const double& sub_u,
                                            const double& sub_v, const double& sub_w, const double& t,
                                            const double& hit_radius, const GeometryMediumDescriptor& medium,
                                            GeometryCustomData* custom_data)
{
    GeometryIntersectionMap* map = m_data->m_intersection_map;
    // The window is half open: with near 0.1 and far 5, t = 0.1 passes and t = 5 is clipped.
    // Testing it first means a clipped hit costs no record.
    if (is_distance_clipped(ray, t)) {
        // No record holds the custom data yet, so it is returned on its own; later it is attached
        // to the record.
        if (map && custom_data) map->free_custom_data(custom_data);
        return false;
    }
    // With neither a map nor a filter nobody would read a record, so none is built and
    // m_object_desc is not touched.
    if (!map && !m_intersection_filters) {
        m_data->m_flags[ray] |= GeometryRaytraceData::FLAG_HIT;
        return true;
    }

    // Every field of the sample: a pooled record keeps nothing of its last use.
    auto fill_sample_of = [&](GeometrySampleDescriptor& sample) {
        sample.vertex_id = 0xFFFFFFFFu;
        sample.primitive_id = primitive;
        sample.sub_primitive_id = sub_primitive;
        sample.u = u;
        sample.v = v;
        sample.w = w;
        sample.sub_u = sub_u;
        sample.sub_v = sub_v;
        sample.sub_w = sub_w;
        fill_sample(sample, ray);
    };

    if (!map) {
        // Only the filters decide; the record lives for their verdict.
        GeometrySampleDescriptor sample;
        fill_sample_of(sample);
        GeometryIntersection record;
        record.init(*m_object_desc, sample, medium, get_matrix(ray), nullptr);
        fill_hit(record, ray);
        record.m_custom_data = custom_data;
        record.m_t = t;
        record.m_hit_radius = hit_radius;
        // The record is a local, so a filter must not keep its address. A rejection leaves the
        // flag word unchanged.
        if (!apply_intersection_filters(eval, ray, record)) return false;
        m_data->m_flags[ray] |= GeometryRaytraceData::FLAG_HIT;
        return true;
    }

    // From here on the record must end either in the ray's path or in free_record below.
    GeometryIntersection* record = map->new_intersection();
    // Filled in place as init would leave it, without a temporary sample
    // copied into the record.
    record->m_object_desc = *m_object_desc;
    fill_sample_of(record->m_sample_desc);
    record->m_medium_desc = medium;
    record->m_world_matrix.set_identity();
    record->m_world_matrix_dt = nullptr;
    record->m_custom_data = custom_data;
    // A plain assignment, to drop flags from the record's last use; it has to precede fill_hit,
    // which adds its own bit.
    record->m_flags = GeometryFragment::FLAG_ALL_DIRTY;
    fill_hit(*record, ray);
    record->m_t = t;
    record->m_hit_radius = hit_radius;

    bool recorded;
    if (m_intersection_filters) {
        // Filters see the hit in world space, so the matrices must be in place before they run.
        attach_world_matrices(*record, ray, map);
        // The order matters: a record the filters reject never reaches the map.
        recorded = apply_intersection_filters(eval, ray, *record) && map->insert_intersection(ray, record);
    } else {
        // The map composes the instance matrices level by level later.
        record->m_transform_level = m_instance_level;
        recorded = map->insert_intersection(ray, record);
    }
    if (recorded) {
        m_data->m_flags[ray] |= GeometryRaytraceData::FLAG_HIT;
        return true;
    }
    map->free_record(record);
    return false;
}

void GeometryRaytraceCtx::setup_intersection(GeometryIntersection& record, const unsigned int& ray) const
{
    GeometrySampleDescriptor sample;
    sample.vertex_id = sample.primitive_id = sample.sub_primitive_id = 0xFFFFFFFFu;
    fill_sample(sample, ray);
    // Initializes only the GeometryFragment part of the record. The two calls after it add flags
    // and matrices on top, so they must stay behind it.
    record.GeometryFragment::init(*m_object_desc, sample, GeometryMediumDescriptor());
    fill_hit(record, ray);
    attach_world_matrices(record, ray, m_data->m_intersection_map);
}

void GeometryRaytraceCtx::clamp_path(const unsigned int& ray, const double& t, const bool& remove)
{
    if (GeometryIntersectionMap* map = m_data->m_intersection_map) map->clamp_path(ray, t, remove);
    // The bit is set without testing t. Without a map the storage's far distance is not lowered,
    // so later hits are still tested against the old one.
    m_data->m_flags[ray] |= GeometryRaytraceData::FLAG_HIT;
}

void GeometryRaytraceCtx::enable_flags(const uint64_t& mask)
{
    // The 64-bit counter can step past a last index of INT32_MAX, where a 32-bit one would
    // overflow.
    for (int64_t i = m_data->m_first_index; i <= m_data->m_last_index; ++i) m_data->m_flags[i] |= mask;
}

void GeometryRaytraceCtx::disable_flags(const uint64_t& mask)
{
    // A mask containing bit 0 also clears the rays' hit marks, which live in the same words.
    for (int64_t i = m_data->m_first_index; i <= m_data->m_last_index; ++i) m_data->m_flags[i] &= ~mask;
}

// Runs the records above stop in push order, oldest first, each only while
// the older ones accept. A record that moves the running marker on has run
// the newer ones itself: its verdict ends the pass.
template <typename Call>
bool GeometryRaytraceCtx::run(FilterData* record, FilterData* stop, FilterData*& running, const Call& call,
                              bool& taken_over)
{
    if (!record || record == stop) return true;
    // The list links newest to oldest, so recursing before the call gives push order: for C, B, A
    // from the top, A runs first. The depth equals the number of records walked.
    const bool older = run(record->m_next, stop, running, call, taken_over);
    if (taken_over || !older) return older;
    // Set before the call, so that an apply from inside the filter knows where to resume.
    running = record;
    const bool verdict = call(*record);
    // Example with A, B, C in push order: B calls apply, which runs C and leaves the marker on C.
    // Back here the marker is no longer B, so the outer walk skips C, which would otherwise run
    // twice, and returns B's verdict.
    if (running != record) taken_over = true;
    return verdict;
}

// An empty stack accepts. A null marker means a fresh pass over the whole stack; otherwise the
// call comes from inside a filter.
template <typename Call>
bool GeometryRaytraceCtx::apply(FilterData* top, FilterData*& running, const Call& call)
{
    if (!top) return true;
    FilterData* const current = running;
    bool taken_over = false;
    if (!current) {
        const bool verdict = run(top, nullptr, running, call, taken_over);
        // Without this reset the next pass would be taken for a nested one and skip the older
        // filters.
        running = nullptr;
        return verdict;
    }
    // Called from inside the running filter: only the newer ones run.
    if (current == top) return true;
    // The marker is deliberately not restored: its new position is what tells the outer run that
    // the newer filters are done.
    return run(top, current, running, call, taken_over);
}

// Each kind of stack has its own marker, so an object filter can start a complete primitive or
// intersection pass.
bool GeometryRaytraceCtx::apply_object_filters(const CtxEval& eval) const
{
    return apply(m_object_filters, m_current_object_filter,
                 [&](FilterData& data) { return data.m_callback.object(eval, *this, data); });
}

bool GeometryRaytraceCtx::apply_primitive_filters(const CtxEval& eval, const unsigned int& primitive) const
{
    return apply(m_primitive_filters, m_current_primitive_filter,
                 [&](FilterData& data) { return data.m_callback.primitive(eval, *this, primitive, data); });
}

// All filters get the same mutable record, so a change made by an older one is seen by the newer
// ones.
bool GeometryRaytraceCtx::apply_intersection_filters(const CtxEval& eval, const unsigned int& ray,
                                                     GeometryIntersection& record) const
{
    return apply(m_intersection_filters, m_current_intersection_filter,
                 [&](FilterData& data) { return data.m_callback.intersection(eval, *this, ray, record, data); });
}

// Compares the callback only; records with the same callback but different data count as equal.
bool GeometryRaytraceCtx::has_object_filter(ObjectFilterCallback callback) const
{
    for (const FilterData* d = m_object_filters; d; d = d->m_next)
        if (d->m_callback.object == callback) return true;
    return false;
}

bool GeometryRaytraceCtx::has_primitive_filter(PrimitiveFilterCallback callback) const
{
    for (const FilterData* d = m_primitive_filters; d; d = d->m_next)
        if (d->m_callback.primitive == callback) return true;
    return false;
}

bool GeometryRaytraceCtx::has_intersection_filter(IntersectionFilterCallback callback) const
{
    for (const FilterData* d = m_intersection_filters; d; d = d->m_next)
        if (d->m_callback.intersection == callback) return true;
    return false;
}

GeometryRaytraceData::GeometryRaytraceData(const GeometryRaytraceData& other) : m_ctx(this)
{
    copy_members(other);
    // The context's assignment leaves its storage pointer alone, so m_ctx stays bound to this
    // object.
    m_ctx = other.m_ctx;
}

GeometryRaytraceData& GeometryRaytraceData::operator=(const GeometryRaytraceData& other)
{
    if (this == &other) return *this;
    copy_members(other);
    m_ctx = other.m_ctx;
    return *this;
}

// The copy shares flag words and map with the source, so a hit marked through one shows in the
// other. The index range and the reserved bits are separate from then on. A new member has to be
// added here, or copies keep its default.
void GeometryRaytraceData::copy_members(const GeometryRaytraceData& other)
{
    m_opacity_mode = other.m_opacity_mode;
    m_matte_mode = other.m_matte_mode;
    m_aux_flag = other.m_aux_flag;
    m_dimension = other.m_dimension;
    m_world_frustum = other.m_world_frustum;
    m_world_rays = other.m_world_rays;
    m_seeds = other.m_seeds;
    m_ids = other.m_ids;
    m_tnear = other.m_tnear;
    m_tfar = other.m_tfar;
    m_intersection_map = other.m_intersection_map;
    m_flags = other.m_flags;
    m_ray_count = other.m_ray_count;
    m_first_index = other.m_first_index;
    m_last_index = other.m_last_index;
    m_reserved_flags = other.m_reserved_flags;
}

// With bits 0, 1 and 3 reserved (binary 1011) this returns 4 and leaves 1111. It does not touch
// the rays' flag words, so the bit may still be set there from earlier use.
uint64_t GeometryRaytraceData::get_available_flag()
{
    for (unsigned int bit = 1; bit < 64; ++bit) {
        // The 64-bit operand is needed because bit runs up to 63, beyond the width of an int.
        const uint64_t flag = uint64_t(1) << bit;
        if (!(m_reserved_flags & flag)) {
            m_reserved_flags |= flag;
            return flag;
        }
    }
    return 0;
}
