#pragma once
// A named list of typed properties, optionally derived from other
// interfaces. Interfaces are made and owned by their ComponentFactory; the
// id is the index of the interface's implementation table in the factory's
// handler.

#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_components/component_property.h"
#include "qd_components/component_proxy.h"

class ComponentFactory;
class ComponentImplementation;

class ComponentInterface : public CoreBaseObject {
public:
    ComponentInterface(const ComponentInterface& other) = default;
    ComponentInterface& operator=(const ComponentInterface& other) = default;
    ~ComponentInterface() override = default;

    CORE_DECLARE_CLASS(ComponentInterface, CoreBaseObject)

    const CoreString& get_name() const { return m_name; }
    const CoreString& get_doc() const { return m_doc; }
    const unsigned int& get_id() const { return m_id; }
    const ComponentFactory& get_factory() const { return *m_factory; }
    const CoreBasicArray<const ComponentInterface*>& get_interfaces() const { return m_interfaces; }
    const CoreVector<ComponentProperty>& get_properties() const { return m_properties; }

    // Fails (logged at level 1) when the name is already among the
    // properties, inherited ones included, whatever its type.
    bool add_property(const CoreString& name, const ComponentProperty::Type& type, const CoreString& doc);
    // First index at or after start whose name equals, or 0xFFFFFFFF.
    unsigned int find_property(const CoreString& name, const unsigned int& start = 0) const;
    // Unchecked: the index must be below the count, the name must exist.
    const ComponentProperty& get_property(const unsigned int& index) const { return m_properties[index]; }
    const ComponentProperty& get_property(const CoreString& name) const;

    using CoreBaseObject::is_kindof;
    // This interface or one of its direct or indirect bases.
    bool is_kindof(const ComponentInterface& other) const;
    // False for a name the factory does not know.
    bool is_kindof(const CoreString& name) const;

    // The implementation for the object's class (or the given class), walking
    // to base classes; a null proxy when there is none.
    ComponentProxy get_proxy(CoreBaseObject& object) const;
    ComponentProxy get_proxy(CoreBaseObject& object, const CoreClassInfo& class_info) const;

    // The handler owns the implementation once this returns true.
    bool set_implementation(const CoreClassInfo& class_info, ComponentImplementation* implementation);

private:
    friend class ComponentFactory;

    explicit ComponentInterface(ComponentFactory& factory);
    bool init(const CoreBasicArray<const ComponentInterface*>& bases, const CoreString& name, const CoreString& doc);

    ComponentFactory* m_factory;
    CoreVector<ComponentProperty> m_properties;
    CoreVector<const ComponentInterface*> m_interfaces;
    CoreString m_name;
    CoreString m_doc;
    unsigned int m_id;
};
