/*
 * Buffers the depth samples a ray takes through one object and rebuilds a hit record from them
 * later. A record's init first returns everything from its last use, then draws groups from the
 * pool and copies the hit's state out of the raytrace context. Each group borrows a sample list
 * through alloc_data, fills it with add and reads it back through get_depth_order, while
 * prepare_intersection writes the stored hit into an intersection. Groups keep only a pointer to
 * their record and forward their queries to it. The pools are shared between records and must
 * outlive them, because the record's destructor still gives items back.
 */
#include "qd_geom/geometry_deferred_shading.h"

#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_raytrace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>

namespace {
constexpr unsigned long long MAX_BUFFER = static_cast<unsigned long long>(std::numeric_limits<ptrdiff_t>::max());

// Grows a malloc'ed buffer to bytes; false, and the buffer as it was, when
// the heap has no room.
template <typename T, typename Free>
bool grow_buffer(std::unique_ptr<T, Free>& buffer, const unsigned long long& bytes)
{
    // On failure realloc leaves the old block valid, so the buffer keeps its owner. On success the
    // old pointer is dead, which is why ownership is dropped with release() before the reset; a
    // plain reset would free the block a second time.
    void* grown = std::realloc(buffer.get(), static_cast<size_t>(bytes));
    if (!grown) return false;
    (void)buffer.release();
    buffer.reset(static_cast<T*>(grown));
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// Sample lists

GeometryDeferredShadingData::GeometryDeferredShadingData(const GeometryDeferredShadingData& other) { *this = other; }

GeometryDeferredShadingData& GeometryDeferredShadingData::operator=(const GeometryDeferredShadingData& other)
{
    // Without this test the init below would empty the source before it is copied.
    if (this == &other) return *this;
    // Emptying first means that either early return below leaves a valid empty list. Each capacity
    // is stored right after its own buffer has grown, so it stays true even if the second growth
    // fails.
    init(other.m_payload_size);
    const unsigned long long payload_bytes = other.m_payload_size * other.m_count;
    if (m_depth_capacity < other.m_count) {
        if (!grow_buffer(m_depths, 8ull * other.m_count)) return *this;
        m_depth_capacity = other.m_count;
    }
    if (m_payload_capacity < payload_bytes) {
        if (!grow_buffer(m_payload, payload_bytes)) return *this;
        m_payload_capacity = payload_bytes;
    }
    if (other.m_count) std::memcpy(m_depths.get(), other.m_depths.get(), 8ull * other.m_count);
    if (payload_bytes) std::memcpy(m_payload.get(), other.m_payload.get(), payload_bytes);
    // The count is raised only after both buffers are filled, so a nonzero count stands for copied
    // samples.
    m_count = other.m_count;
    m_min_depth = other.m_min_depth;
    m_max_depth = other.m_max_depth;
    return *this;
}

void GeometryDeferredShadingData::init(const unsigned long long& size)
{
    // The inverted range lets the first ordinary depth replace both ends; while the list is empty,
    // min is greater than max.
    m_min_depth = 1e308;
    m_max_depth = -1e308;
    m_count = 0;
    // The cached order is recognised as current by its count alone. Without this reset, a list
    // refilled to the same number of samples would return the indices sorted for the old depths.
    m_depth_order.set(m_order_storage.get(), 0);
    m_payload_size = size;
}

bool GeometryDeferredShadingData::grow_payload_capacity(const unsigned long long& capacity,
                                                        const unsigned long long& size, const uint32_t& count,
                                                        unsigned long long& grown)
{
    const unsigned long long max = MAX_BUFFER;
    const unsigned long long slots = static_cast<unsigned long long>(count) + 1;
    // Dividing instead of multiplying keeps the test itself from overflowing, and the product
    // below is then at most max. Size 0 skips the division; it needs 0 bytes, so any capacity
    // suffices.
    if (size && slots > max / size) return false;
    const unsigned long long needed = size * slots;
    if (capacity >= needed) {
        grown = capacity;
        return true;
    }
    // A growth step beyond the address space gives way to what is needed.
    const unsigned long long doubled = capacity <= max / 2 ? 2 * capacity : 0;
    const unsigned long long first = size <= max / 16 ? 16 * size : 0;
    // With size 24, an empty list gets max(0, 384, 24) = 384 bytes, which is 16 slots. The 17th
    // sample needs 408, so the capacity doubles to 768. The needed term decides when the other two
    // have dropped to 0 or are too small, as after a change to a larger payload size.
    grown = std::max({doubled, first, needed});
    return true;
}

// Both buffers are grown before the count or the depth range changes, so a failed growth adds no
// sample, though the payload buffer may already be larger. The returned slot is valid only until a
// later add grows the payload, since realloc may move it.
void* GeometryDeferredShadingData::add(const double& depth)
{
    if (m_count == std::numeric_limits<uint32_t>::max()) return nullptr;
    unsigned long long payload_capacity;
    if (!grow_payload_capacity(m_payload_capacity, m_payload_size, m_count, payload_capacity)) return nullptr;
    if (payload_capacity != m_payload_capacity) {
        if (!grow_buffer(m_payload, payload_capacity)) return nullptr;
        m_payload_capacity = payload_capacity;
    }
    if (m_count >= m_depth_capacity) {
        // Depth slots go 16, 32, 64 and so on, computed in 64 bits and capped at the largest
        // uint32_t. The count is below that cap here, so the new capacity always has room for this
        // sample.
        const unsigned long long slots =
            std::min<unsigned long long>(std::max(16ull, 2ull * m_depth_capacity), std::numeric_limits<uint32_t>::max());
        if (!grow_buffer(m_depths, 8ull * slots)) return nullptr;
        m_depth_capacity = static_cast<uint32_t>(slots);
    }
    // The argument order matters for NaN: std::min and std::max return their first argument when
    // the comparison is false, so a NaN depth leaves the range as it was.
    m_min_depth = std::min(m_min_depth, depth);
    m_max_depth = std::max(m_max_depth, depth);
    m_depths.get()[m_count] = depth;
    return m_payload.get() + m_payload_size * m_count++;
}

// The source must not point into this list's own payload, because the add inside may move that
// buffer before the copy is made.
void* GeometryDeferredShadingData::add(const double& depth, const void* source)
{
    void* slot = add(depth);
    if (slot && m_payload_size) std::memcpy(slot, source, static_cast<size_t>(m_payload_size));
    return slot;
}

// Comparing counts is enough to detect new samples because add only appends and init resets the
// order. The method is const but rewrites the cached order, so a list must not be read from two
// threads at once.
const CoreBasicArray<unsigned int>& GeometryDeferredShadingData::get_depth_order() const
{
    if (m_depth_order.get_count() == m_count) return m_depth_order;
    // The old indices need not be kept, as the whole order is rebuilt below.
    if (m_order_capacity < m_count) {
        m_order_storage = std::make_unique<unsigned int[]>(m_count);
        m_order_capacity = m_count;
    }
    unsigned int* order = m_order_storage.get();
    std::iota(order, order + m_count, 0u);
    const double* depths = m_depths.get();
    // NaN depths sort last, so the order stays a strict weak one.
    std::sort(order, order + m_count, [depths](unsigned int a, unsigned int b) {
        // The test x == x && y != y holds only for a number against a NaN, so depths {3, NaN, 1}
        // give the order {2, 0, 1}. A plain x < y would make NaN equivalent to every number and
        // break what std::sort requires. Samples of equal depth come out in no particular order.
        const double x = depths[a], y = depths[b];
        return x < y || (x == x && y != y);
    });
    m_depth_order.set(order, m_count);
    return m_depth_order;
}

unsigned long long GeometryDeferredShadingData::get_memory_size() const
{
    return sizeof(*this) + m_payload_capacity + 8ull * m_depth_capacity;
}

// ---------------------------------------------------------------------------
// Groups

GeometryDeferredShadingGroup::~GeometryDeferredShadingGroup()
{
    // Groups returned by clear_all have already lost their list, so destroying them with the pool
    // does not follow m_owner, whose record may be gone by then.
    if (m_data && m_owner) m_owner->get_pool().free_shading_data(m_data);
}

void GeometryDeferredShadingGroup::init(GeometryDeferredShading* owner, const uint32_t& index)
{
    // The owner must be set before free_data below, which reaches the pool through it. The shading
    // class, material, variables and opacity of a recycled group are not reset here, so the group
    // has to be configured before they are read.
    m_owner = owner;
    m_shading_group_index = index;
    m_next = nullptr;
    free_data();
}

GeometryDeferredShadingData* GeometryDeferredShadingGroup::alloc_data(const unsigned long long& size)
{
    // A second call reuses the attached list and discards the samples it held.
    if (!m_data) m_data = m_owner->get_pool().new_shading_data();
    m_data->init(size);
    return m_data;
}

// Does nothing on a group without a list, so it can be called repeatedly. Pointers obtained
// earlier from get_data must not be used afterwards: the pool may hand the same list to another
// group.
void GeometryDeferredShadingGroup::free_data()
{
    if (!m_data) return;
    m_owner->get_pool().free_shading_data(m_data);
    m_data = nullptr;
}

unsigned int GeometryDeferredShadingGroup::get_material_index() const
{
    // With a material offset of 12, group 2 gives 14, the same sum that prepare_intersection
    // writes into the descriptor.
    return m_owner->get_material_offset() + m_shading_group_index;
}

// This and the following getters read the owner's current state, so their results change when the
// record is initialised for another hit.
const unsigned int& GeometryDeferredShadingGroup::get_geometry_index() const { return m_owner->get_geometry_index(); }
const unsigned int& GeometryDeferredShadingGroup::get_local_geometry_index() const
{
    return m_owner->get_local_geometry_index();
}
const unsigned int& GeometryDeferredShadingGroup::get_visibility_index() const
{
    return m_owner->get_visibility_index();
}
const GeometrySourceHierarchy& GeometryDeferredShadingGroup::get_scene_objects() const
{
    return m_owner->get_scene_objects();
}
const unsigned int& GeometryDeferredShadingGroup::get_scene_object_count() const
{
    return m_owner->get_scene_object_count();
}
ModuleSceneObject* GeometryDeferredShadingGroup::get_scene_object(const unsigned int& i) const
{
    return m_owner->get_scene_object(i);
}
const unsigned int& GeometryDeferredShadingGroup::get_scene_object_index(const unsigned int& i) const
{
    return m_owner->get_scene_object_index(i);
}
ModuleSceneObject* GeometryDeferredShadingGroup::get_first_scene_object() const
{
    return m_owner->get_first_scene_object();
}
const unsigned int& GeometryDeferredShadingGroup::get_first_scene_object_index() const
{
    return m_owner->get_first_scene_object_index();
}
// The last entry is found at count - 1, so the chain must not be empty; the unsigned index would
// wrap at 0.
ModuleSceneObject* GeometryDeferredShadingGroup::get_last_scene_object() const
{
    return m_owner->get_last_scene_object();
}
const unsigned int& GeometryDeferredShadingGroup::get_last_scene_object_index() const
{
    return m_owner->get_last_scene_object_index();
}
// A visibility index of 0xFFFFFFFF selects entry 0, the same object as get_first_scene_object.
ModuleSceneObject* GeometryDeferredShadingGroup::get_first_visibility_object() const
{
    return m_owner->get_first_visibility_object();
}
const unsigned int& GeometryDeferredShadingGroup::get_first_visibility_object_index() const
{
    return m_owner->get_first_visibility_object_index();
}
const RUzuzMatrix4x4<double>& GeometryDeferredShadingGroup::get_world_matrix() const
{
    return m_owner->get_world_matrix();
}
// Null when the instance has no motion. The matrix belongs to the record and goes back to its pool
// at the next init.
RUzuzMatrix4x4<double>* GeometryDeferredShadingGroup::get_world_matrix_dt() const
{
    return m_owner->get_world_matrix_dt();
}
const RUzuzRay* GeometryDeferredShadingGroup::get_ray() const { return m_owner->get_ray(); }
const RUzuzVec3<double>& GeometryDeferredShadingGroup::get_local_eye_dir() const { return m_owner->get_local_eye_dir(); }
const double& GeometryDeferredShadingGroup::get_time() const { return m_owner->get_time(); }
const double& GeometryDeferredShadingGroup::get_time_delta() const { return m_owner->get_time_delta(); }

void GeometryDeferredShadingGroup::prepare_intersection(GeometryIntersection& record) const
{
    m_owner->prepare_intersection(*this, record);
}

// ---------------------------------------------------------------------------
// Pool

GeometryDeferredShadingPool& GeometryDeferredShadingPool::operator=(const GeometryDeferredShadingPool& other)
{
    if (this != &other) {
        m_free_data.release();
        m_free_groups.release();
    }
    return *this;
}

GeometryDeferredShadingData* GeometryDeferredShadingPool::new_shading_data()
{
    // A recycled list still holds its former samples and payload size until alloc_data calls init
    // on it. The caller takes over the raw pointer and has to return it through free_shading_data.
    if (auto data = m_free_data.pop()) return data.release();
    return new GeometryDeferredShadingData();
}

GeometryDeferredShadingGroup* GeometryDeferredShadingPool::new_shading_group()
{
    if (auto group = m_free_groups.pop()) return group.release();
    return new GeometryDeferredShadingGroup();
}

void GeometryDeferredShadingPool::free_shading_data(GeometryDeferredShadingData* data)
{
    // The stack owns the list from here on, so the same pointer must not be handed in twice.
    m_free_data.push(decltype(m_free_data)::Owned(data));
}

void GeometryDeferredShadingPool::free_shading_group(GeometryDeferredShadingGroup* group)
{
    m_free_groups.push(decltype(m_free_groups)::Owned(group));
}

unsigned long long GeometryDeferredShadingPool::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    if (m_free_data.has_array()) size += 12 + 8ull * m_free_data.get_capacity();
    if (m_free_groups.has_array()) size += 12 + 8ull * m_free_groups.get_capacity();
    // Lists keep their buffers while they are free and differ in size, so each is asked; a free
    // group counts as its fixed size. Items in use by records are not part of the sum.
    for (uint32_t i = 0; i < m_free_data.get_count(); ++i) size += m_free_data.get_item(i).get_memory_size();
    size += static_cast<unsigned long long>(m_free_groups.get_count()) * sizeof(GeometryDeferredShadingGroup);
    return size;
}

// ---------------------------------------------------------------------------
// Record

GeometryDeferredShading::GeometryDeferredShading(GeometryDeferredShadingPool& pool,
                                                 GeometryCustomDataPool& custom_data_pool, CorePool<Mat>& matrix_pool)
    : m_pool(&pool), m_custom_data_pool(&custom_data_pool), m_matrix_pool(&matrix_pool)
{
}

// Sharing the other record's groups or matrix would make both destructors return the same items.
GeometryDeferredShading::GeometryDeferredShading(const GeometryDeferredShading& other)
    : m_pool(other.m_pool), m_custom_data_pool(other.m_custom_data_pool), m_matrix_pool(other.m_matrix_pool)
{
}

GeometryDeferredShading::~GeometryDeferredShading() { clear_all(); }

void GeometryDeferredShading::clear_all()
{
    for (uint32_t i = 0; i < m_shading_group_count; ++i) {
        GeometryDeferredShadingGroup* group = m_groups[i];
        // The list has to leave before the group is pushed, since a free group must hold none.
        group->free_data();
        if (group->m_custom_data) {
            m_custom_data_pool->free_data(group->m_custom_data);
            // Group init does not touch this pointer, so a recycled group would otherwise carry a
            // block that has already been returned.
            group->m_custom_data = nullptr;
        }
        m_pool->free_shading_group(group);
        m_groups[i] = nullptr;
    }
    // With the count at 0 and the matrix pointer null, a second call does nothing. The group array
    // itself stays allocated for the next init.
    m_shading_group_count = 0;
    if (m_world_matrix_dt) {
        m_matrix_pool->delete_item(m_world_matrix_dt);
        m_world_matrix_dt = nullptr;
    }
}

void GeometryDeferredShading::init(const GeometryRaytraceCtx& ctx, const unsigned int& ray,
                                   const unsigned int& group_count)
{
    // This must come before the array is replaced, as m_groups holds the pointers through which
    // the old groups are returned.
    clear_all();
    if (m_group_capacity < group_count) {
        m_groups = std::make_unique<GeometryDeferredShadingGroup*[]>(group_count);
        m_group_capacity = group_count;
    }
    for (uint32_t i = 0; i < group_count; ++i) {
        GeometryDeferredShadingGroup* group = m_pool->new_shading_group();
        group->init(this, i);
        m_groups[i] = group;
    }
    m_shading_group_count = group_count;

    const GeometryObjectDescriptor& desc = *ctx.m_object_desc;
    m_scene_objects = desc.scene_objects;
    m_visibility_index = desc.first_visibility_entry;
    m_geometry_index = desc.geometry_index;
    m_local_geometry_index = desc.local_geometry_index;
    m_material_offset = desc.material_index;

    m_world_matrix = ctx.get_matrix(ray);
    if (ctx.m_instance && ctx.m_instance->has_motion()) {
        // Taken only with motion; otherwise the pointer stays null from clear_all, which is how
        // readers tell that there is no second matrix.
        m_world_matrix_dt = m_matrix_pool->new_item(ctx.m_instance->get_world_matrix_dt(ray));
    }
    // Only the address is kept, so the context's ray must stay alive and in place for as long as
    // hits are rebuilt from this record.
    m_ray = &ctx.get_world_ray(ray);
    ctx.compute_time(ray, m_time, m_time_delta);
    m_local_eye_dir = ctx.get_local_ray(ray).get_direction();
}

void GeometryDeferredShading::prepare_intersection(const GeometryDeferredShadingGroup& group,
                                                   GeometryIntersection& record) const
{
    GeometryObjectDescriptor& desc = record.m_object_desc;
    desc.scene_objects = m_scene_objects;
    desc.geometry_index = m_geometry_index;
    desc.first_visibility_entry = m_visibility_index;
    desc.local_geometry_index = m_local_geometry_index;
    desc.material_index = m_material_offset + group.m_shading_group_index;
    // Cleared so that a record used before for another hit does not keep that hit's geometry.
    desc.base_geometry = nullptr;
    desc.deformed_geometry = nullptr;
    record.m_world_matrix = m_world_matrix;
    // The intersection borrows this pointer; it must not be used after this record is initialised
    // again or destroyed.
    record.m_world_matrix_dt = m_world_matrix_dt;
    record.m_ray = m_ray;
    record.m_sample_desc.time = m_time;
    record.m_sample_desc.time_delta = m_time_delta;
    record.m_sample_desc.local_eye_dir = m_local_eye_dir;
    // The bits are added to the existing flags and none are cleared.
    record.m_flags |= GeometryFragment::FLAG_ALL_DIRTY | GeometryFragment::FLAG_WORLD_MATRIX;
    record.m_shading_material = group.m_shading_material;
    record.m_shading_variables = group.m_shading_variables;
    record.m_shading_opacity = group.m_shading_opacity;
}

unsigned long long GeometryDeferredShading::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    // Counts the array by capacity, so slots left from a larger earlier use are included. The
    // groups and their sample lists are not.
    if (m_groups) size += 12 + 8ull * m_group_capacity;
    return size;
}
