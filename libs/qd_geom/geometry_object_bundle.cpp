/*
 * Holds bundle items and, at the same index, the geometry found in each, or null. init_arrays
 * sizes both arrays, set_geometry then fills the slots and keeps a running primitive total and the
 * largest UV map count, and clear releases the items through the manager.
 */
#include "qd_geom/geometry_object_bundle.h"

#include "qd_geom/geometry_bundle_items.h"
#include "qd_geom/geometry_object.h"

GeometryObjectBundle::GeometryObjectBundle(ResourceBundleManager* manager) : m_manager(manager) {}

GeometryObjectBundle::GeometryObjectBundle(const GeometryObjectBundle& other)
    : ResourceData(other), m_manager(nullptr)
{
    copy_from(other);
}

GeometryObjectBundle& GeometryObjectBundle::operator=(const GeometryObjectBundle& other)
{
    if (this != &other) {
        ResourceData::operator=(other);
        copy_from(other);
    }
    return *this;
}

GeometryObjectBundle::~GeometryObjectBundle() { clear(); }

unsigned long long GeometryObjectBundle::get_memory_size() const
{
    // Counts the arrays but not the geometries: 10 slots in each add 2 x (12 + 80) = 184 bytes to
    // the object.
    return sizeof(*this) + (m_items.get_capacity() ? 12 : 0) + 8ull * m_items.get_count() +
           (m_geometries.get_capacity() ? 12 : 0) + 8ull * m_geometries.get_count();
}

void GeometryObjectBundle::init_arrays(const unsigned int& count)
{
    // Releases the old items before their slots are overwritten with null.
    clear();
    m_items.set_count(count);
    m_items.fill(nullptr);
    m_geometries.set_count(count);
    m_geometries.fill(nullptr);
}

// Meant to be called once per slot after init_arrays, since the primitive count is only ever added
// to here.
void GeometryObjectBundle::set_geometry(ResourceBundleItem* item, const unsigned int& index)
{
    if (index >= m_items.get_count()) return;
    m_items[index] = item;
    ResourceData* data = item ? item->get_data() : nullptr;
    // An item without geometry data still stays in m_items, so clear releases it.
    GeometryObject* geometry =
        data && data->is_kindof(GeometryObject::class_info()) ? static_cast<GeometryObject*>(data) : nullptr;
    m_geometries[index] = geometry;
    if (!geometry) return;
    m_primitive_count.fetch_add(geometry->get_primitive_count(), std::memory_order_relaxed);
    const unsigned int uv_maps = geometry->get_uv_map_count();
    unsigned int seen = m_uv_map_count.load(std::memory_order_relaxed);
    // An atomic maximum: a failed exchange reloads seen. With 3 maps against a stored 1 it writes
    // 3, but stops if another thread has stored 4 meanwhile.
    while (uv_maps > seen && !m_uv_map_count.compare_exchange_weak(seen, uv_maps, std::memory_order_relaxed)) {
    }
}

void GeometryObjectBundle::clear()
{
    geometry_release_items(m_manager, m_items);
    m_geometries.fill(nullptr);
    m_primitive_count.store(0, std::memory_order_relaxed);
    m_uv_map_count.store(0, std::memory_order_relaxed);
}

void GeometryObjectBundle::copy_from(const GeometryObjectBundle& other)
{
    if (this == &other) return;
    // Must come before the manager is replaced, so that the old items are released through the
    // manager they were held with.
    clear();
    m_manager = other.m_manager;
    geometry_copy_items(m_manager, other.m_items, m_items);
    m_geometries = other.m_geometries;
    if (!m_manager) m_geometries.fill(nullptr);
    m_primitive_count.store(other.get_primitive_count(), std::memory_order_relaxed);
    m_uv_map_count.store(other.get_uv_map_count(), std::memory_order_relaxed);
}
