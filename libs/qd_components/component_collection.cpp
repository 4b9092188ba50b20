/*
 * Stores property values in one flat array, row after row, and finds a value from its row, its
 * column and the interface's current property count. Names are first turned into columns by the
 * interface, with 0xFFFFFFFF meaning not found. Construction with a count, assignment and resizing
 * all go through set_count, which replaces the storage when it is too small. After set_interface
 * the rows must be set up again with set_count before use, since the new interface may need more
 * columns than the storage holds.
 */
#include "qd_components/component_collection.h"

#include "qd_components/component_factory.h"
#include "qd_components/component_interface.h"
#include "qd_components/component_schema.h"

const CoreClassInfo& ComponentCollection::class_info()
{
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "ComponentCollection", &ComponentCollection::___class_destructor__, &CoreBaseType::class_info());
    return *s_info;
}

CORE_IMPLEMENT_CLASS_DESTRUCTOR(ComponentCollection)

namespace {
// The getters return references, so a missing name needs an object that outlives the call; this
// one is shared by all such reads.
const CoreVariant& empty_value()
{
    static const CoreVariant s_empty;
    return s_empty;
}
} // namespace

// The null pointers and zero capacities must be in place before set_count, which compares the
// capacities and may delete the arrays.
ComponentCollection::ComponentCollection(const ComponentInterface& interface, const unsigned int& count)
    : m_interface(&interface), m_values(nullptr), m_proxies(nullptr), m_count(0), m_capacity(0), m_proxy_capacity(0)
{
    set_count(count);
}

// The factory's constructor adds "Null", so the lookup succeeds once that constructor has run.
// Nothing is allocated until a count is set.
ComponentCollection::ComponentCollection(const ComponentFactory& factory)
    : m_interface(factory.find_interface("Null")), m_values(nullptr), m_proxies(nullptr), m_count(0), m_capacity(0),
      m_proxy_capacity(0)
{
}

ComponentCollection::ComponentCollection(const ComponentCollection& other)
    : m_interface(other.m_interface), m_values(nullptr), m_proxies(nullptr), m_count(0), m_capacity(0),
      m_proxy_capacity(0)
{
    *this = other;
}

ComponentCollection& ComponentCollection::operator=(const ComponentCollection& other)
{
    // Without this test a self-assignment would set the count to 0 and then copy that 0 back,
    // losing all rows.
    if (this == &other) return *this;
    // The interface comes before set_count, because the property count it supplies decides how
    // much storage is needed.
    m_interface = other.m_interface;
    m_count = 0;
    set_count(other.m_count);
    const unsigned long long value_count = static_cast<unsigned long long>(m_count) * get_property_count();
    for (unsigned long long i = 0; i < value_count; ++i) m_values[i] = other.m_values[i];
    for (unsigned int i = 0; i < m_count; ++i) m_proxies[i] = other.m_proxies[i];
    return *this;
}

ComponentCollection::~ComponentCollection()
{
    release();
}

void ComponentCollection::set_interface(const ComponentInterface& interface)
{
    // Old rows were laid out for the old number of columns, so they are dropped before the
    // interface changes.
    m_count = 0;
    m_interface = &interface;
}

const ComponentFactory& ComponentCollection::get_factory() const
{
    return m_interface->get_factory();
}

unsigned int ComponentCollection::get_property_count() const
{
    return m_interface->get_properties().get_count();
}

unsigned int ComponentCollection::get_property_offset(const unsigned int& component, const unsigned int& property) const
{
    // With 3 properties, component 2 and property 1 give 2 * 3 + 1 = 7.
    return component * get_property_count() + property;
}

void ComponentCollection::release()
{
    delete[] m_values;
    delete[] m_proxies;
    m_values = nullptr;
    m_proxies = nullptr;
    // The capacities go to zero with the pointers; otherwise set_count would take the freed arrays
    // for usable room.
    m_capacity = 0;
    m_proxy_capacity = 0;
}

void ComponentCollection::allocate(const unsigned int& count, const unsigned long long& value_count)
{
    // An interface without properties gets no value array but still one proxy per row. The value
    // capacity counts single values, not rows.
    m_values = value_count ? new CoreVariant[value_count] : nullptr;
    m_proxies = count ? new ComponentProxy[count] : nullptr;
    m_capacity = static_cast<unsigned int>(value_count);
    m_proxy_capacity = count;
}

void ComponentCollection::set_count(const unsigned int& count)
{
    // Widening before the multiplication keeps the product from wrapping at 32 bits: 70000 rows of
    // 70000 properties are 4.9 billion values.
    const unsigned long long value_count = static_cast<unsigned long long>(count) * get_property_count();
    // Both capacities count. Room for 20 values serves 10 rows of 2 properties or 5 rows of 4, but
    // an interface without properties needs no values and can still run out of proxies.
    if (m_capacity < value_count || m_proxy_capacity < count) {
        release();
        allocate(count, value_count);
    }
    m_count = count;
}

void ComponentCollection::clear(const unsigned int& count)
{
    release();
    const unsigned long long value_count = static_cast<unsigned long long>(count) * get_property_count();
    // With no properties nothing is allocated here, not even proxies; the proxy capacity stays 0
    // and the next set_count with rows makes them.
    if (value_count != 0) allocate(count, value_count);
    m_capacity = static_cast<unsigned int>(value_count);
    m_count = 0;
}

const CoreVariant& ComponentCollection::get_value(const unsigned int& component, const unsigned int& property) const
{
    return m_values[get_property_offset(component, property)];
}

const CoreVariant& ComponentCollection::get_value(const unsigned int& component, const CoreString& name) const
{
    const unsigned int property = m_interface->find_property(name, 0);
    return property == 0xFFFFFFFFu ? empty_value() : get_value(component, property);
}

const CoreVariant& ComponentCollection::get_value(const unsigned int& index) const
{
    return m_values[index];
}

const CoreVariant& ComponentCollection::get_value(const CoreString& name) const
{
    return get_value(0, name);
}

void ComponentCollection::set_value(const unsigned int& component, const unsigned int& property, const CoreVariant& value)
{
    m_values[get_property_offset(component, property)] = value;
}

void ComponentCollection::set_value(const unsigned int& component, const CoreString& name, const CoreVariant& value)
{
    const unsigned int property = m_interface->find_property(name, 0);
    if (property != 0xFFFFFFFFu) set_value(component, property, value);
}

void ComponentCollection::set_value(const unsigned int& index, const CoreVariant& value)
{
    m_values[index] = value;
}

void ComponentCollection::set_value(const CoreString& name, const CoreVariant& value)
{
    set_value(0, name, value);
}

bool ComponentCollection::set_implementation(const unsigned int& component, CoreBaseObject& object,
                                             const ComponentInterface& interface)
{
    // The slot is overwritten even when the new proxy is null, so a failed call also loses the
    // proxy that was there before.
    m_proxies[component] = interface.get_proxy(object);
    return !m_proxies[component].is_null();
}

bool ComponentCollection::set_implementation(const unsigned int& component, CoreBaseObject& object,
                                             const ComponentSchema& schema)
{
    m_proxies[component] = schema.get_proxy(object);
    return !m_proxies[component].is_null();
}
