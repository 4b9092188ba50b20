#pragma once
// The provider of an interface (or a schema) for a class of objects.
// Subclasses live in the libraries that own the object classes; once
// registered, an implementation belongs to the factory's handler.

#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class ComponentCollection;
class ComponentFactory;
class ComponentFactoryHandler;
class ComponentInterface;
class ComponentSchema;

class ComponentImplementation : public CoreBaseObject {
public:
    explicit ComponentImplementation(ComponentFactory* factory = nullptr);
    ComponentImplementation(const ComponentImplementation&) = delete;
    ComponentImplementation& operator=(const ComponentImplementation&) = delete;
    // Tells the factory's monitors of this implementation, when a factory is set.
    ~ComponentImplementation() override;

    CORE_DECLARE_CLASS(ComponentImplementation, CoreBaseObject)

    // Fills component k of out (already set to the interface and to as many
    // components as there are indices) with the object's component indices[k].
    virtual bool get_components(const CoreBaseObject& object, const CoreBasicArray<unsigned int>& indices,
                                ComponentCollection& out) const = 0;
    // Applies component k of in to the object's component indices[k].
    virtual bool set_components(CoreBaseObject& object, const CoreBasicArray<unsigned int>& indices,
                                const ComponentCollection& in) const;
    virtual unsigned int get_component_count(const CoreBaseObject& object) const;
    virtual bool get_modified_components(const CoreBaseObject& object, CoreVector<unsigned int>& out) const;

    // Null until registered.
    const ComponentInterface* get_interface() const { return m_interface; }
    const ComponentSchema* get_schema() const { return m_schema; }
    // The interface's find_property; 0xFFFFFFFF before registration.
    unsigned int find_property(const CoreString& name, const unsigned int& start = 0) const;

private:
    friend class ComponentFactoryHandler;

    const ComponentInterface* m_interface;
    const ComponentSchema* m_schema;
    ComponentFactory* m_factory;
};
