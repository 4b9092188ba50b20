// A fixed number of geometries held by key from a resource bundle manager,
// with the totals renderers ask first: all primitives, and the most UV maps.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_resources/resource_bundle.h"
#include "qd_resources/resource_object.h"

#include <atomic>

class GeometryObject;

class GeometryObjectBundle : public ResourceData {
public:
    explicit GeometryObjectBundle(ResourceBundleManager* manager);
    // Copies hold references of their own on the items.
    GeometryObjectBundle(const GeometryObjectBundle& other);
    GeometryObjectBundle& operator=(const GeometryObjectBundle& other);
    ~GeometryObjectBundle() override;

    unsigned long long get_memory_size() const override;
    virtual unsigned int get_primitive_count() const { return m_primitive_count.load(std::memory_order_relaxed); }
    virtual unsigned int get_geometry_count() const { return m_geometries.get_count(); }
    virtual unsigned int get_uv_map_count() const { return m_uv_map_count.load(std::memory_order_relaxed); }

    // clear(), then count empty slots.
    void init_arrays(const unsigned int& count);
    // Takes over the caller's reference on item; nothing for an index beyond
    // the slots. Calls for different slots may run at once.
    void set_geometry(ResourceBundleItem* item, const unsigned int& index);
    // Gives every reference back (only forgets them once the manager is
    // gone); the slots stay, empty, and the counts become 0.
    void clear();
    // Releases what this bundle held, then shares the other's items.
    void copy_from(const GeometryObjectBundle& other);

    // A slot whose item's data is no geometry holds null here.
    const CoreArray<GeometryObject*>& get_geometries() const { return m_geometries; }
    // The slot must hold an item.
    const CoreString& get_geometry_hash_key(const unsigned int& index) const { return m_items[index]->get_key(); }
    // The slot's item, null for an empty slot or an index beyond the slots.
    ResourceBundleItem* get_geometry_item(const unsigned int& index) const
    {
        return index < m_items.get_count() ? m_items[index] : nullptr;
    }
    ResourceBundleManager* get_manager() const { return m_manager; }

protected:
    void add_primitives(const unsigned int& count) { m_primitive_count.fetch_add(count, std::memory_order_relaxed); }

private:
    ResourceBundleManager* m_manager;
    CoreArray<ResourceBundleItem*> m_items;
    CoreArray<GeometryObject*> m_geometries;
    std::atomic<unsigned int> m_primitive_count{0};
    std::atomic<unsigned int> m_uv_map_count{0};
};
