#pragma once
// The module library's module object and callbacks: the base of the
// per-object implementations that plug-ins supply, and the callback table
// that creates them.

#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_module.h"
#include "qd_resources/resource_object.h"

class OfClass;
class OfObject;
class OfObjectFactory;
class OfObjectVariableValue;
class ResourceManager;

class ModuleObject : public OfModule {
public:
    ModuleObject() = default;
    ~ModuleObject() override;
    ModuleObject(const ModuleObject&) = delete;
    ModuleObject& operator=(const ModuleObject&) = delete;
    CORE_DECLARE_CLASS(ModuleObject, OfModule)

    bool on_new_time(const double& time) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;
    void on_send_event(const CoreString& name) override;
    void module_constructor(OfObject& object) override;
    void module_destructor() override;
    void update_resource_keys() override;

    // Links the key's resource, one per id, and gives it the data only when
    // it has none: a resource handed its own data back keeps it. Takes the
    // data over; returns the data the resource holds.
    ResourceData* set_resource_data(const int& id, ResourceData* data, const CoreString& key) override;
    // Rebuilds the data from its serial buffer (create_resource_data) and sets it.
    ResourceData* set_resource_data(const int& id, void* buffer, const unsigned long long& size,
                                    const CoreString& key) override;
    unsigned int get_project_resource_count() const override;
    int get_project_resource_id(const unsigned int& index) const override;
    ResourceObject* get_project_resource(const unsigned int& index) const override;
    void get_attr_preset_hints(CoreArray<bool>& hints, const OfAttr& attr) override;
    void register_variable(CoreBasicArray<OfObjectVariableValue*>& variables, CoreVector<unsigned int>& keys) override;
    void unregister_variable(CoreBasicArray<OfObjectVariableValue*>& variables) override;

    const CoreVector<OfObjectVariableValue*>& get_variables() const { return m_variables; }
    const CoreVector<unsigned int>& get_variable_keys() const { return m_variable_keys; }

protected:
    // Makes a resource's data from its serial buffer; null here.
    virtual ResourceData* create_resource_data(const int& id, void* buffer, const unsigned long long& size);

private:
    struct Link {
        int id;
        ResourceConnection connection;
    };
    ResourceManager* get_resource_manager() const;
    void unlink(Link& link);

    std::vector<Link> m_links;
    CoreVector<OfObjectVariableValue*> m_variables;
    CoreVector<unsigned int> m_variable_keys;
};

class ModuleObjectCallbacks : public OfClassCallbacks {
public:
    ModuleObjectCallbacks() = default;
    // Takes the base class's module slots through its init_callbacks.
    void init_parent_callbacks(OfClass& cls) override;

    // Slot functions for a plug-in's module kind.
    template <class Module>
    static ModuleObject* create_module_of(OfObject& object, OfObjectFactory&)
    {
        Module* module = new Module();
        module->set_object(object);
        return module;
    }
    static bool destroy_module_object(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
};
