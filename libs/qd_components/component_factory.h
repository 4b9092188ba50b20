#pragma once
// The registry of the component system: interfaces and root schemas by
// name, and through its handler which implementation provides an interface
// or schema for which class, and who monitors an implementation.
//
// The registry has no lock: declarations and registrations happen on one
// thread (the application's, at start-up); lookups change nothing and may
// then run on any thread.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_list.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_components/component_interface.h"
#include "qd_components/component_monitor.h"
#include "qd_components/component_proxy.h"
#include "qd_components/component_schema.h"

class ComponentImplementation;

class ComponentFactoryHandler {
public:
    typedef CoreHashTable<const CoreClassInfo*, ComponentImplementation*> ImplementationTable;

    ComponentFactoryHandler() = default;
    ComponentFactoryHandler(const ComponentFactoryHandler&) = delete;
    ComponentFactoryHandler& operator=(const ComponentFactoryHandler&) = delete;
    ~ComponentFactoryHandler();

    // A new empty implementation table; returns its index (the new id).
    unsigned int add_interface();
    unsigned int add_schema();

    // The nearest registration from the class up through its bases, or null.
    ComponentImplementation* get_implementation(const ComponentInterface& interface, const CoreClassInfo& class_info) const;
    ComponentImplementation* get_implementation(const ComponentSchema& schema, const CoreClassInfo& class_info) const;

    // False when exactly this class already has one (the caller keeps the
    // implementation); otherwise the handler takes it over.
    bool set_implementation(const ComponentInterface& interface, const CoreClassInfo& class_info,
                            ComponentImplementation* implementation);
    bool set_implementation(const ComponentSchema& schema, const CoreClassInfo& class_info,
                            ComponentImplementation* implementation);

    void register_class_interface(const CoreClassInfo* class_info, const ComponentInterface* interface);
    void register_class_schema(const CoreClassInfo* class_info, const ComponentSchema* schema);
    // The lists of exactly that class, or null.
    const CoreVector<const ComponentInterface*>* get_class_interfaces(const CoreClassInfo* class_info) const;
    const CoreVector<const ComponentSchema*>* get_class_schemas(const CoreClassInfo* class_info) const;

    const unsigned int& get_interface_count() const { return m_interface_tables.get_count(); }

    void add_monitor_to_implementation(const ComponentImplementation* implementation, Monitorable& monitorable);
    // Calls the live records of the implementation, then drops the retired ones.
    void notify_dirtiness(const ComponentImplementation* implementation);

private:
    static ComponentImplementation* walk(const CoreVector<ImplementationTable*>& tables, const unsigned int& id,
                                         const CoreClassInfo& class_info);

    CoreHashTable<const ComponentImplementation*, CoreList<ComponentMonitor*>> m_monitors;
    CoreVector<ImplementationTable*> m_interface_tables;
    CoreVector<ImplementationTable*> m_schema_tables;
    CoreHashTable<const CoreClassInfo*, CoreVector<const ComponentInterface*>> m_class_interfaces;
    CoreHashTable<const CoreClassInfo*, CoreVector<const ComponentSchema*>> m_class_schemas;
};

class ComponentFactory : public CoreBaseType {
public:
    enum ComponentStatus : int32_t {
        STATUS_OK = 0,
        STATUS_SYNTAX_ERROR = 1,
        STATUS_NOT_FOUND_ERROR = 2,
        STATUS_BOUND_ERROR = 3,
        STATUS_INDEX_ERROR = 4,
        STATUS_IMPLEMENTATION_ERROR = 5,
        STATUS_ITEM_NOT_FOUND_ERROR = 6
    };

    // Declares "Null" (id 0) and "Item" (id 1, property "name").
    ComponentFactory();
    ComponentFactory(const ComponentFactory&) = delete;
    ComponentFactory& operator=(const ComponentFactory&) = delete;
    virtual ~ComponentFactory();

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // Null when the name is in use or the bases shadow each other.
    ComponentInterface* add_interface(const CoreString& name, const CoreString& doc);
    ComponentInterface* add_interface(const CoreBasicArray<const ComponentInterface*>& bases, const CoreString& name,
                                      const CoreString& doc);
    const ComponentInterface* find_interface(const CoreString& name) const;
    const ComponentInterface* get_interface(const CoreString& name) const { return find_interface(name); }
    CoreArray<ComponentInterface*> get_interfaces() const;
    const unsigned int& get_interface_count() const { return m_interface_count; }

    // A name in use returns the schema already registered.
    ComponentSchema* add_schema(const ComponentInterface& interface, const CoreString& name, const CoreString& doc);
    const ComponentSchema* find_schema(const CoreString& name) const;
    const ComponentSchema* get_schema(const CoreString& name) const { return find_schema(name); }
    const unsigned int& get_schema_count() const { return m_schema_count; }

    bool set_implementation(const ComponentInterface& interface, const CoreClassInfo& class_info,
                            ComponentImplementation* implementation);
    bool set_implementation(const ComponentSchema& schema, const CoreClassInfo& class_info,
                            ComponentImplementation* implementation);
    bool has_implementation(const ComponentInterface& interface, const CoreClassInfo& class_info);

    // Through the class and its bases.
    bool get_class_has_interface(const CoreClassInfo& class_info, const ComponentInterface* interface);
    bool get_class_has_schema(const CoreClassInfo& class_info, const ComponentSchema* schema);
    // Appends what out does not hold yet, most derived class first.
    void get_class_interfaces(const CoreClassInfo& class_info, CoreVector<const ComponentInterface*>& out) const;
    void get_class_schemas(const CoreClassInfo& class_info, CoreVector<const ComponentSchema*>& out) const;

    ComponentProxy get_proxy(const ComponentInterface& interface, CoreBaseObject& object) const;
    ComponentProxy get_proxy(const ComponentInterface& interface, const CoreBaseObject& object) const;
    ComponentProxy get_proxy(const ComponentInterface& interface, CoreBaseObject& object,
                             const CoreClassInfo& class_info) const;
    ComponentProxy get_proxy(const ComponentSchema& schema, CoreBaseObject& object) const;

    // Runs the monitors of the implementation of the named interface for the
    // class (walking to bases); nothing for an unknown name.
    void notify_dirtiness(const CoreClassInfo& class_info, const char* interface_name);
    void notify_dirtiness(const ComponentImplementation* implementation) const;

    static const char* get_status_name(const ComponentStatus& status);
    static const char* get_status_message(const ComponentStatus& status);

private:
    friend class ComponentInterface;
    friend class ComponentSchema;
    friend class ComponentCollection;

    ComponentFactoryHandler* get_handler() const { return m_handler; }

    CoreHashTable<CoreString, ComponentInterface*> m_interfaces;
    CoreHashTable<CoreString, ComponentSchema*> m_schemas;
    ComponentFactoryHandler* m_handler;
    unsigned int m_interface_count = 0;
    unsigned int m_schema_count = 0;
};
