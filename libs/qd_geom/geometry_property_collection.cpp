#include "qd_geom/geometry_property_collection.h"

#include "qd_geom/geometry_bundle_items.h"
#include "qd_geom/geometry_serial_log.h"

#include <cstdlib>
#include <new>

CORE_IMPLEMENT_CLASS(GeometryPropertyCollection, ResourceData)
CORE_IMPLEMENT_CLASS(GeometryPointPropertyCollection, GeometryPropertyCollection)

// ---------------------------------------------------------------- collection

GeometryPropertyCollection::~GeometryPropertyCollection() { remove_all(); }

void GeometryPropertyCollection::remove_all()
{
    m_properties.clear();
    m_count = 0;
}

void GeometryPropertyCollection::clear() { remove_all(); }

void GeometryPropertyCollection::set(const CoreBasicArray<GeometryProperty*>& properties)
{
    clear();
    m_properties.reserve(properties.get_count());
    for (GeometryProperty* p : properties) m_properties.emplace_back(p);
    m_count = properties.get_count();
}

unsigned int GeometryPropertyCollection::get_property_index(const CoreString& name) const
{
    for (unsigned int i = 0; i < m_count; ++i)
        if (m_properties[i] && m_properties[i]->get_name() == name) return i;
    return 0xFFFFFFFFu;
}

unsigned long long GeometryPropertyCollection::get_memory_size() const
{
    unsigned long long size = sizeof(*this) + (m_properties.capacity() ? 12 : 0) + 8ull * m_count;
    for (const std::unique_ptr<GeometryProperty>& p : m_properties)
        if (p) size += p->get_memory_size();
    return size;
}

void GeometryPropertyCollection::copy_point_properties(const GeometryPropertyCollection& other)
{
    CoreArray<GeometryProperty*> copies(other.m_count);
    for (unsigned int i = 0; i < other.m_count; ++i)
        copies[i] = other.m_properties[i] ? static_cast<const GeometryPointProperty&>(*other.m_properties[i]).get_copy()
                                          : nullptr;
    set(copies);
}

// ---------------------------------------------------------------- point collection

GeometryPointPropertyCollection::GeometryPointPropertyCollection(const GeometryPointPropertyCollection& other)
    : GeometryPropertyCollection()
{
    *this = other;
}

GeometryPointPropertyCollection& GeometryPointPropertyCollection::operator=(const GeometryPointPropertyCollection& other)
{
    if (this != &other) {
        ResourceData::operator=(other);
        copy_point_properties(other);
    }
    return *this;
}

void GeometryPointPropertyCollection::clear()
{
    GeometryPropertyCollection::clear();
    m_hash_key = CoreHash::null_key();
}

void GeometryPointPropertyCollection::set(const CoreBasicArray<GeometryProperty*>& properties)
{
    CoreArray<GeometryProperty*> kept;
    for (GeometryProperty* p : properties)
        if (p && p->is_kindof(GeometryPointProperty::class_info())) {
            kept.set_count(kept.get_count() + 1);
            kept.get_last() = p;
        }
    GeometryPropertyCollection::set(kept);
    compute_hash_key();
}

void GeometryPointPropertyCollection::set(const CoreBasicArray<GeometryPointProperty*>& properties)
{
    CoreArray<GeometryProperty*> list(properties.get_count());
    for (unsigned int i = 0; i < properties.get_count(); ++i) list[i] = properties[i];
    GeometryPropertyCollection::set(list);
    compute_hash_key();
}

void GeometryPointPropertyCollection::compute_hash_key()
{
    const unsigned int n = get_property_count();
    if (n == 0) {
        m_hash_key = CoreHash::null_key();
        return;
    }
    std::vector<Core128BitHashKey> keys(n);
    for (unsigned int i = 0; i < n; ++i)
        if (const GeometryProperty* p = get_property(i))
            keys[i] = static_cast<const GeometryPointProperty*>(p)->get_hash_key();
    CoreHash::generate_murmur3(keys.data(), 16ull * n, m_hash_key, 0);
}

void* GeometryPointPropertyCollection::serialize(unsigned long long& size) const
{
    const unsigned int n = get_property_count();
    std::vector<unsigned long long> lengths(n, 0);
    size = 8;
    for (unsigned int i = 0; i < n; ++i) {
        const GeometryProperty* p = get_property(i);
        lengths[i] = p ? static_cast<const GeometryPointProperty*>(p)->get_serial_size() : 0;
        size += 8 + lengths[i];
    }
    void* buffer = std::malloc(size);
    if (!buffer) throw std::bad_alloc();
    CoreSerial serial(buffer, size);
    bool ok = serial.write(int32_t(1)) && serial.write(uint32_t(n));
    for (unsigned int i = 0; ok && i < n; ++i) {
        ok = serial.write(uint64_t(lengths[i]));
        const GeometryProperty* p = get_property(i);
        if (ok && p) {
            CoreSerial sub = serial.sub(lengths[i]);
            ok = static_cast<const GeometryPointProperty*>(p)->serialize(sub);
        }
    }
    if (!ok) {
        std::free(buffer);
        geometry_log_serial_size("GeometryPropertyCollection.serialize", false, serial);
        return nullptr;
    }
    if (!serial.is_at_end()) geometry_log_serial_size("GeometryPropertyCollection.serialize", true, serial);
    return buffer;
}

bool GeometryPointPropertyCollection::deserialize(void* data, const unsigned long long& size)
{
    CoreSerial serial(data, size);
    int32_t version = 0;
    uint32_t n = 0;
    bool ok = serial.read(version) && version == 1 && serial.read(n);
    clear();
    std::vector<std::unique_ptr<GeometryPointProperty>> read;
    for (uint32_t i = 0; ok && i < n; ++i) {
        auto p = std::make_unique<GeometryPointProperty>();
        uint64_t length = 0;
        ok = serial.read(length);
        if (ok) {
            CoreSerial sub = serial.sub(length);
            ok = sub.get_size() == length && p->deserialize(sub);
        }
        read.push_back(std::move(p));
    }
    if (!ok) {
        geometry_log_serial_size("ResourcePropertyCollection.deserialize", false, serial);
        clear();
        return false;
    }
    if (!serial.is_at_end()) geometry_log_serial_size("ResourcePropertyCollection.deserialize", true, serial);
    CoreArray<GeometryProperty*> list(unsigned(read.size()));
    for (size_t i = 0; i < read.size(); ++i) list[unsigned(i)] = read[i].release();
    GeometryPropertyCollection::set(list);
    compute_hash_key();
    return true;
}

// ---------------------------------------------------------------- bundle

GeometryPropertyBundle::GeometryPropertyBundle(ResourceBundleManager* manager) : m_manager(manager) {}

GeometryPropertyBundle::GeometryPropertyBundle(const GeometryPropertyBundle& other)
    : ResourceData(other), m_manager(nullptr)
{
    copy_from(other);
}

GeometryPropertyBundle& GeometryPropertyBundle::operator=(const GeometryPropertyBundle& other)
{
    if (this != &other) {
        ResourceData::operator=(other);
        copy_from(other);
    }
    return *this;
}

GeometryPropertyBundle::~GeometryPropertyBundle() { clear(); }

void GeometryPropertyBundle::init_arrays(const unsigned int& count)
{
    clear();
    m_items.set_count(count);
    m_items.fill(nullptr);
    m_properties.set_count(count);
    m_properties.fill(nullptr);
}

void GeometryPropertyBundle::set_property(ResourceBundleItem* item, const unsigned int& index)
{
    if (index >= m_items.get_count()) return;
    m_items[index] = item;
    m_properties[index] = item ? static_cast<GeometryPropertyCollection*>(item->get_data()) : nullptr;
}

const CoreString& GeometryPropertyBundle::get_property_hash_key(const unsigned int& index) const
{
    if (index >= m_items.get_count() || !m_items[index]) return CoreString::get_null_string();
    return m_items[index]->get_key();
}

void GeometryPropertyBundle::clear()
{
    geometry_release_items(m_manager, m_items);
    m_properties.fill(nullptr);
}

void GeometryPropertyBundle::copy_from(const GeometryPropertyBundle& other)
{
    if (this == &other) return;
    clear();
    m_manager = other.m_manager;
    geometry_copy_items(m_manager, other.m_items, m_items);
    m_properties = other.m_properties;
    if (!m_manager) m_properties.fill(nullptr);
}

unsigned long long GeometryPropertyBundle::get_memory_size() const
{
    unsigned long long size = sizeof(*this) + (m_properties.get_capacity() ? 28 : 16) + 8ull * m_properties.get_count();
    for (const GeometryPropertyCollection* c : m_properties)
        if (c) size += c->get_memory_size();
    return size;
}
