/*
 * Declares the base through which an object drives its plug-in code. set_object ties the module to
 * one object and then runs module_constructor; the remaining virtual calls deliver time,
 * attribute, event and resource work to the derived class. Operations with a default body describe
 * a module that has no project resources and nothing to do on deserialization.
 */
#pragma once
// The per-object module object: the plug-in's implementation of one object.
// The module library's ModuleObject implements the abstract operations.

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_base/core_version.h"
#include "qd_resources/resource_object.h"

class OfAttr;
class OfObject;
class OfObjectVariableValue;
struct OfSerialOptions;
class ParserGroup;
class ResourceData;
class ResourceObject;

class OfModule : public ResourceUser {
public:
    OfModule() = default;
    ~OfModule() override = default;
    CORE_DECLARE_CLASS(OfModule, ResourceUser)
    unsigned long long get_memory_size() const override;

    bool is_protected() const override;
    virtual bool on_new_time(const double& time) = 0;
    virtual void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) = 0;
    virtual void on_send_event(const CoreString& name) = 0;
    // Runs inside set_object, when get_object() already returns the object.
    virtual void module_constructor(OfObject& object) = 0;
    virtual void module_destructor() = 0;
    virtual void update_resource_keys() = 0;
    // Rebuilds a resource's data from its serial buffer; null here.
    virtual ResourceData* set_resource_data(const int& id, void* buffer, const unsigned long long& size,
                                            const CoreString& key);
    virtual ResourceData* set_resource_data(const int& id, ResourceData* data, const CoreString& key) = 0;
    // A module that overrides this must also override the two getters below, whose defaults answer
    // -1 and null for any index.
    virtual unsigned int get_project_resource_count() const { return 0; }
    virtual int get_project_resource_id(const unsigned int& index) const;
    virtual ResourceObject* get_project_resource(const unsigned int& index) const;
    virtual void get_attr_preset_hints(CoreArray<bool>& hints, const OfAttr& attr) = 0;
    virtual void on_deserialize(const CoreVersion& version, const ParserGroup& group, const OfSerialOptions& options);
    virtual void register_variable(CoreBasicArray<OfObjectVariableValue*>& variables, CoreVector<unsigned int>& keys) = 0;
    virtual void unregister_variable(CoreBasicArray<OfObjectVariableValue*>& variables) = 0;

    // Binds the module to its object, once, and runs module_constructor.
    void set_object(OfObject& object);
    // Null until set_object has run.
    OfObject* get_object() const { return m_object; }
    CoreString get_object_name() const;

protected:
    void protect_object(const bool& flag) const;

private:
    // Not owned: the destructor leaves the object alone. It also serves as the mark that
    // set_object has already run.
    OfObject* m_object = nullptr;
};
