// The properties of a geometry as one piece of resource data. The point
// collection hashes its content and has a byte record (little-endian):
//   i32 version (1); u32 N; N times: u64 S, point-property record (S bytes).
// The property bundle refers, per geometry of a bundle, to the shared item
// that holds that geometry's collection.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash.h"
#include "qd_geom/geometry_point_property.h"
#include "qd_resources/resource_bundle.h"
#include "qd_resources/resource_object.h"

#include <memory>
#include <vector>

class GeometryPropertyCollection : public ResourceData {
public:
    GeometryPropertyCollection() = default;
    // A collection owns its properties, whose classes it does not know: no copies.
    GeometryPropertyCollection(const GeometryPropertyCollection&) = delete;
    GeometryPropertyCollection& operator=(const GeometryPropertyCollection&) = delete;
    ~GeometryPropertyCollection() override;

    CORE_DECLARE_CLASS(GeometryPropertyCollection, ResourceData)
    unsigned long long get_memory_size() const override;

    virtual void clear();
    // Takes over the properties, in order.
    virtual void set(const CoreBasicArray<GeometryProperty*>& properties);

    const unsigned int& get_property_count() const { return m_count; }
    const GeometryProperty* get_property(const unsigned int& index) const
    {
        return index < m_count ? m_properties[index].get() : nullptr;
    }
    // The first property of that name, or 0xFFFFFFFF.
    unsigned int get_property_index(const CoreString& name) const;

protected:
    // Copies every property of another collection of point properties.
    void copy_point_properties(const GeometryPropertyCollection& other);

private:
    void remove_all();

    std::vector<std::unique_ptr<GeometryProperty>> m_properties;
    unsigned int m_count = 0;
};

class GeometryPointPropertyCollection : public GeometryPropertyCollection {
public:
    GeometryPointPropertyCollection() = default;
    // Deep: the copy owns copies of the properties.
    GeometryPointPropertyCollection(const GeometryPointPropertyCollection& other);
    GeometryPointPropertyCollection& operator=(const GeometryPointPropertyCollection& other);
    ~GeometryPointPropertyCollection() override = default;

    CORE_DECLARE_CLASS(GeometryPointPropertyCollection, GeometryPropertyCollection)

    Core128BitHashKey get_hash_key() const override { return m_hash_key; }
    void* serialize(unsigned long long& size) const override;
    bool deserialize(void* data, const unsigned long long& size) override;
    void clear() override;
    // Takes over the properties, which are all point properties.
    void set(const CoreBasicArray<GeometryPointProperty*>& properties);

private:
    // Keeps only the point properties of the list, in order.
    void set(const CoreBasicArray<GeometryProperty*>& properties) override;
    void compute_hash_key();

    Core128BitHashKey m_hash_key;
};

class GeometryPropertyBundle : public ResourceData {
public:
    explicit GeometryPropertyBundle(ResourceBundleManager* manager);
    // Copies take references of their own on the items.
    GeometryPropertyBundle(const GeometryPropertyBundle& other);
    GeometryPropertyBundle& operator=(const GeometryPropertyBundle& other);
    ~GeometryPropertyBundle() override;

    unsigned long long get_memory_size() const override;
    virtual unsigned int get_property_count() const { return m_items.get_count(); }

    void init_arrays(const unsigned int& count);
    // Takes over the caller's reference on item.
    void set_property(ResourceBundleItem* item, const unsigned int& index);
    const CoreArray<GeometryPropertyCollection*>& get_properties() const { return m_properties; }
    const CoreString& get_property_hash_key(const unsigned int& index) const;
    void clear();
    // Releases what the bundle held first.
    void copy_from(const GeometryPropertyBundle& other);

private:
    ResourceBundleManager* m_manager;
    CoreArray<ResourceBundleItem*> m_items;
    CoreArray<GeometryPropertyCollection*> m_properties;  // the items' data
};
