// Local variables of objects: values that expressions read by name and that
// the object's module keeps filled.

#include "qd_base/core_hash.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_of/private/of_expression_state.h"

// Creates named values on first use, shares them among the expressions that read them, and deletes
// them when the last one lets go. The module, if there is one, is told of each new value and told
// to drop it before the value is deleted. Releasing the whole object runs the same steps for all
// values at once; the shading query is a separate walk over attributes and inputs.
OfObjectVariableValue* OfObject::bind_local_variable(const CoreString& name, OfExpression::Expression* expression)
{
    if (OfObjectVariableValue** found = m_local_variables.find(name)) {
        (*found)->attach_expression(expression);
        return *found;
    }
    const uint32_t key = CoreHash::generate_jenkins(name.get_data(), name.get_length());
    OfObjectVariableValue* value = new OfObjectVariableValue(name, key);
    m_local_variables.add(name, value);
    get_module();
    if (OfModule* module = get_module_base()) {
        CoreArray<OfObjectVariableValue*> values(1);
        values[0] = value;
        CoreVector<unsigned int> keys;
        module->register_variable(values, keys);
    }
    value->attach_expression(expression);
    return value;
}

void OfObject::unbind_local_variable(OfObjectVariableValue* value, OfExpression::Expression* expression)
{
    if (!value) return;
    OfObjectVariableValue** found = m_local_variables.find(value->get_variable_name());
    // Not ours: a value is only ever destroyed by the object that holds it.
    if (!found || *found != value) return;
    value->detach_expression(expression);
    // Other expressions still read the value: with two attached, the first unbind leaves a count
    // of 1 and stops here.
    if (value->get_attached_expression_count() > 0) return;
    m_local_variables.remove(value->get_variable_name());
    // The value was handed to the module when it was made; a module already
    // gone has nothing left to forget.
    if (OfModule* module = get_module_base()) {
        CoreArray<OfObjectVariableValue*> values(1);
        values[0] = value;
        module->unregister_variable(values);
    }
    delete value;
}

void OfObject::release_local_variables()
{
    if (m_local_variables.is_empty()) return;
    CoreVector<OfObjectVariableValue*> values;
    for (auto& entry : m_local_variables) values.add(entry.get_value());
    // The map is emptied before the first delete, so a lookup by name made during the loop cannot
    // find a value that is being destroyed.
    m_local_variables.remove_all();
    for (OfObjectVariableValue* value : values) {
        OfExpression::forget_variable(*value);
        if (OfModule* module = get_module_base()) {
            CoreArray<OfObjectVariableValue*> one(1);
            one[0] = value;
            module->unregister_variable(one);
        }
        delete value;
    }
}

bool OfObject::has_enabled_shading_variable(const bool& recursive) const
{
    for (const OfAttr* attr : m_attributes)
        if (attr->is_shading_variable_enabled()) return true;
    if (!recursive) return false;
    CoreVector<OfItem*> inputs;
    OfItem* self = const_cast<OfObject*>(this);
    CoreArray<OfItem*> items(1);
    items[0] = self;
    get_factory().get_items_inputs(items, inputs, true);
    for (OfItem* input : inputs) {
        if (!input->is_kindof(OfObject::class_info())) continue;
        // Passing false keeps an input from gathering inputs of its own; the walk is made once,
        // from the object first asked.
        if (static_cast<const OfObject*>(input)->has_enabled_shading_variable(false)) return true;
    }
    return false;
}
