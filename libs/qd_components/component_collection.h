#pragma once
// A table of CoreVariant values, one row per component and one column per
// property of the collection's interface (a property listed twice counts
// twice), plus one proxy slot per row through which a row can refer to
// another object's component. All values are one allocation; the storage
// never shrinks until clear() or destruction, so a collection reused across
// reads allocates only when it must grow.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_components/component_proxy.h"

class ComponentFactory;
class ComponentInterface;

class ComponentCollection : public CoreBaseType {
public:
    ComponentCollection(const ComponentInterface& interface, const unsigned int& count);
    // Over the factory's "Null" interface, no component.
    explicit ComponentCollection(const ComponentFactory& factory);
    ComponentCollection(const ComponentCollection& other);
    ComponentCollection& operator=(const ComponentCollection& other);
    virtual ~ComponentCollection();

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    const ComponentInterface& get_interface() const { return *m_interface; }
    // Count 0; the storage is kept for the next set_count to measure.
    void set_interface(const ComponentInterface& interface);
    const ComponentFactory& get_factory() const;

    const unsigned int& get_count() const { return m_count; }
    // Reallocates (default values, values not carried over) only when the
    // storage is too small; otherwise rows keep what they held.
    void set_count(const unsigned int& count);
    bool is_empty() const { return m_count == 0; }
    void remove_all() { m_count = 0; }
    // Frees the storage and allocates room for count rows; the count becomes 0.
    void clear(const unsigned int& count = 0);

    // Rows and flat indices are the caller's to check against the count. A
    // name the interface does not declare reads an empty value and writes
    // nothing.
    const CoreVariant& get_value(const unsigned int& component, const unsigned int& property) const;
    const CoreVariant& get_value(const unsigned int& component, const CoreString& name) const;
    const CoreVariant& get_value(const unsigned int& index) const;
    const CoreVariant& get_value(const CoreString& name) const;
    void set_value(const unsigned int& component, const unsigned int& property, const CoreVariant& value);
    void set_value(const unsigned int& component, const CoreString& name, const CoreVariant& value);
    void set_value(const unsigned int& index, const CoreVariant& value);
    void set_value(const CoreString& name, const CoreVariant& value);

    ComponentProxy get_proxy(const unsigned int& component) const { return m_proxies[component]; }
    // The slot becomes the interface's (schema's) proxy for the object; true
    // when that proxy is not null.
    bool set_implementation(const unsigned int& component, CoreBaseObject& object, const ComponentInterface& interface);
    bool set_implementation(const unsigned int& component, CoreBaseObject& object, const ComponentSchema& schema);

private:
    unsigned int get_property_count() const;
    unsigned int get_property_offset(const unsigned int& component, const unsigned int& property) const;
    void release();
    void allocate(const unsigned int& count, const unsigned long long& value_count);

    const ComponentInterface* m_interface;
    CoreVariant* m_values;
    ComponentProxy* m_proxies;
    unsigned int m_count;
    unsigned int m_capacity;
    unsigned int m_proxy_capacity;
};
