#pragma once
// Binds one object to the implementation that provides an interface (or a
// schema) for the object's class. A proxy is a value: it owns nothing.
// Every index is checked against the object's component count; failures
// return false and log nothing.

#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"

class ComponentCollection;
class ComponentFactoryHandler;
class ComponentImplementation;
class ComponentInterface;
class ComponentSchema;
class Monitorable;

class ComponentProxy : public CoreBaseObject {
public:
    ComponentProxy() : m_instance(nullptr), m_implementation(nullptr), m_handler(nullptr) {}
    ComponentProxy(CoreBaseObject* instance, const ComponentImplementation* implementation,
                   ComponentFactoryHandler* handler)
        : m_instance(instance), m_implementation(implementation), m_handler(handler)
    {
    }
    ComponentProxy(const ComponentProxy&) = default;
    ComponentProxy(ComponentProxy&&) noexcept = default;
    ComponentProxy& operator=(const ComponentProxy&) = default;
    ComponentProxy& operator=(ComponentProxy&&) noexcept = default;
    ~ComponentProxy() override = default;

    CORE_DECLARE_CLASS(ComponentProxy, CoreBaseObject)

    bool is_null() const { return m_implementation == nullptr || m_instance == nullptr; }
    CoreBaseObject* get_instance() { return m_instance; }
    const CoreBaseObject* get_instance() const { return m_instance; }
    const ComponentImplementation* get_implementation() const { return m_implementation; }
    // The implementation's; null without one.
    const ComponentInterface* get_interface() const;
    const ComponentSchema* get_schema() const;

    // 0 for a null proxy.
    unsigned int get_component_count() const;

    // Reads reset out to the implementation's interface and to the number
    // of components asked for; component indices[k] arrives in row k.
    bool get_component(const unsigned int& index, ComponentCollection& out) const;
    bool get_components(ComponentCollection& out) const;
    // Registers the monitor for the implementation first (even when the read fails).
    bool get_components(ComponentCollection& out, Monitorable& monitor) const;
    bool get_components(const CoreBasicArray<unsigned int>& indices, ComponentCollection& out) const;

    // Writes need in's interface to be a kind of the implementation's.
    bool set_component(const unsigned int& index, const ComponentCollection& in);
    bool set_components(const ComponentCollection& in);
    bool set_components(const CoreBasicArray<unsigned int>& indices, const ComponentCollection& in) const;

    // 0xFFFFFFFF without an implementation.
    unsigned int find_property(const CoreString& name, const unsigned int& start = 0) const;

private:
    bool check_component_indices(const CoreBasicArray<unsigned int>& indices) const;
    bool init_component_collection(ComponentCollection& out, const unsigned int& count) const;
    bool accepts(const ComponentCollection& in) const;

    CoreBaseObject* m_instance;
    const ComponentImplementation* m_implementation;
    ComponentFactoryHandler* m_handler;
};
