#include "qd_modules/module_object.h"

#include "qd_base/core_log.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_resources/resource_manager.h"

CORE_IMPLEMENT_CLASS(ModuleObject, OfModule)

ModuleObject::~ModuleObject()
{
    for (Link& link : m_links) unlink(link);
}

bool ModuleObject::on_new_time(const double&) { return false; }
void ModuleObject::on_attribute_change(const OfAttr&, int&, const int&) {}
void ModuleObject::on_send_event(const CoreString&) {}
void ModuleObject::module_constructor(OfObject&) {}
void ModuleObject::module_destructor() {}
void ModuleObject::update_resource_keys() {}

ResourceManager* ModuleObject::get_resource_manager() const
{
    OfObject* object = get_object();
    return object ? object->get_factory().get_resource_manager() : nullptr;
}

void ModuleObject::unlink(Link& link)
{
    if (!link.connection.is_valid()) return;
    if (ResourceManager* manager = get_resource_manager()) manager->unlink(link.connection, false);
    link.connection = ResourceConnection();
}

ResourceData* ModuleObject::set_resource_data(const int& id, ResourceData* data, const CoreString& key)
{
    std::unique_ptr<ResourceData> owned(data);
    ResourceManager* manager = get_resource_manager();
    if (!manager) {
        CORE_LOG_WARNING("ModuleObject.set_resource_data: '" << get_object_name() << "' has no resource manager.\n");
        return nullptr;
    }
    Link* link = nullptr;
    for (Link& l : m_links)
        if (l.id == id) link = &l;
    if (link && link->connection.is_valid() && link->connection.get_resource()->get_key() != key) unlink(*link);
    if (!link) {
        m_links.push_back({id, ResourceConnection()});
        link = &m_links.back();
    }
    if (!link->connection.is_valid()) link->connection = manager->link(*this, key, CoreBasicArray<CoreString>());
    ResourceObject* resource = link->connection.get_resource();
    if (!resource) return nullptr;
    ResourceData* current = resource->get_data();
    if (current == owned.get()) {
        owned.release();  // the resource's own data, handed back
        return current;
    }
    if (current) return current;
    resource->set_data(owned.release());
    return resource->get_data();
}

ResourceData* ModuleObject::create_resource_data(const int&, void*, const unsigned long long&) { return nullptr; }

ResourceData* ModuleObject::set_resource_data(const int& id, void* buffer, const unsigned long long& size,
                                              const CoreString& key)
{
    ResourceData* data = create_resource_data(id, buffer, size);
    return data ? set_resource_data(id, data, key) : nullptr;
}

unsigned int ModuleObject::get_project_resource_count() const { return static_cast<unsigned int>(m_links.size()); }

int ModuleObject::get_project_resource_id(const unsigned int& index) const
{
    return index < m_links.size() ? m_links[index].id : -1;
}

ResourceObject* ModuleObject::get_project_resource(const unsigned int& index) const
{
    return index < m_links.size() ? m_links[index].connection.get_resource() : nullptr;
}

void ModuleObject::get_attr_preset_hints(CoreArray<bool>& hints, const OfAttr& attr)
{
    hints.set_count(attr.get_preset_count());
    for (unsigned int i = 0; i < hints.get_count(); ++i) hints[i] = false;
}

void ModuleObject::register_variable(CoreBasicArray<OfObjectVariableValue*>& variables, CoreVector<unsigned int>& keys)
{
    for (unsigned int i = 0; i < variables.get_count(); ++i) {
        if (m_variables.exists(variables[i])) continue;
        m_variables.add(variables[i]);
        m_variable_keys.add(i < keys.get_count() ? keys[i] : 0u);
    }
}

void ModuleObject::unregister_variable(CoreBasicArray<OfObjectVariableValue*>& variables)
{
    for (OfObjectVariableValue* variable : variables) {
        const unsigned int index = m_variables.find(variable);
        if (index == CoreVector<OfObjectVariableValue*>::npos) continue;
        m_variables.remove(index);
        m_variable_keys.remove(index);
    }
}

OfApp* ModuleObject::get_application() const
{
    OfObject* object = get_object();
    return object ? &object->get_factory().get_application() : nullptr;
}

OfClassCallbacks* ModuleObject::get_class_callbacks() const
{
    OfObject* object = get_object();
    return object ? object->get_class().get_callbacks_or_null() : nullptr;
}

bool ModuleObject::pre_evaluate_begin(const CtxEval& ctx) const { return ctx.pre_evaluate_begin(*this, m_pre_evaluated); }

void ModuleObject::pre_evaluate_end(const CtxEval& ctx) const { ctx.pre_evaluate_end(*this, m_pre_evaluated); }

void ModuleObject::post_evaluate(const CtxEval&) const {}

void ModuleObjectCallbacks::init_callbacks(OfClassCallbacks& target)
{
    OfClassCallbacks::init_callbacks(target);
    ModuleObjectCallbacks* table = dynamic_cast<ModuleObjectCallbacks*>(&target);
    if (!table) return;
    table->create_resource = create_resource;
    table->create_oda = create_oda;
    table->create_class_eval_data = create_class_eval_data;
    table->destroy_class_eval_data = destroy_class_eval_data;
    table->create_eval_data = create_eval_data;
    table->destroy_eval_data = destroy_eval_data;
    table->create_thread_data = create_thread_data;
    table->destroy_thread_data = destroy_thread_data;
}

void ModuleObjectCallbacks::init_parent_callbacks(OfClass& cls)
{
    OfClass* base = cls.get_base_class();
    if (base && base->has_callbacks()) base->get_callbacks().init_callbacks(*this);
}

bool ModuleObjectCallbacks::destroy_module_object(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    delete module;
    return true;
}

GuiWidget* ModuleObject::declare_custom_ui(const CoreVector<OfAttr*>&, GuiWidget&, void*) { return nullptr; }

void ModuleObject::udpate_variables_status(const CoreBasicArray<unsigned int>&, const CoreBasicArray<unsigned int>&) {}

OfAttr* ModuleObject::named_attribute(const CoreString& name) const
{
    OfObject* object = get_object();
    return object && !name.is_empty() ? object->attribute_exists(name) : nullptr;
}

OfAttr* ModuleObject::get_pass_through() const { return named_attribute(m_pass_through_names[0]); }
OfAttr* ModuleObject::get_master_input() const { return named_attribute(m_pass_through_names[1]); }
OfAttr* ModuleObject::get_master_input_value() const { return named_attribute(m_pass_through_names[2]); }

void ModuleObject::set_pass_through_names(const CoreString& pass_through, const CoreString& master_input,
                                          const CoreString& master_input_value)
{
    m_pass_through_names[0] = pass_through;
    m_pass_through_names[1] = master_input;
    m_pass_through_names[2] = master_input_value;
}
