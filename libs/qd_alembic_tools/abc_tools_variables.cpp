// The object variables bound to scalar properties of the object's Alembic
// object, and the readers of a property by name.

#include <cmath>
#include <cstdint>

#include "qd_alembic_tools/abc_tools_object_wrapper.h"
#include "qd_base/core_log.h"
#include "qd_base/core_variant.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_object.h"
#include "qd_of/of_vars.h"

namespace {

// The cast is unchecked, so a record's user_data must be null or point to an
// OfObjectVariableValue. Callers test the result for null before using it.
OfObjectVariableValue* bound_value(const AbcInput::AbcVariable& variable)
{
    return static_cast<OfObjectVariableValue*>(variable.user_data);
}

// A value as a 64-bit integer by its own type; floating values truncate
// toward zero, and a NaN or a value out of the 64-bit range is refused
// (false, 0).
bool to_64_bits(const CoreVariant& value, long long& out)
{
    // Cleared before any test, so each refusal leaves 0 in the caller's array slot; the 64-bit
    // reader passes its output elements straight in.
    out = 0;
    switch (value.get_type()) {
    case CoreVariant::TYPE_ULONG_LONG: {
        const unsigned long long v = value.to_ulong_long();
        // Without this test the cast would turn a large unsigned value negative: 2^63 would become
        // -2^63. The largest value accepted is 2^63 - 1.
        if (v > static_cast<unsigned long long>(INT64_MAX)) return false;
        out = static_cast<long long>(v);
        return true;
    }
    case CoreVariant::TYPE_DOUBLE: {
        const double v = value.to_double();
        // 2^63 is exact as a double; below -2^63 or from 2^63 on it does not fit.
        if (std::isnan(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) return false;
        // The range test has to come first, because converting a double that does not fit is
        // undefined behaviour. Truncation gives -2 for -2.7.
        out = static_cast<long long>(std::trunc(v));
        return true;
    }
    // Other types take the variant's own conversion and are accepted as they come, so a refusal
    // arises just from the two cases above.
    default: out = value.to_long_long(); return true;
    }
}

}  // namespace

// Reads the records at the object's current animation time and hands the values to the bound
// variables. A true result does not mean that each property exists: is_found tells that per
// record, and a variable whose property is missing keeps its former value. On false no bound
// variable is written.
bool AbcToolsObjectWrapper::load_variables(CoreBasicArray<AbcInput::AbcVariable>& variables)
{
    // The handle pointer is dereferenced on the next line without a null test, so it must be built
    // first.
    build_handle();
    if (!get_abc_handle()->load_scalar_properties(variables, get_animation_current_time())) return false;
    for (AbcInput::AbcVariable& variable : variables)
        if (variable.is_found && bound_value(variable)) bound_value(variable)->set_variable_value(variable.values);
    return true;
}

// Replaces the registered records with the given ones, even when the load fails. The load runs on
// the caller's array before the copy, so the stored records carry the is_found flags that
// update_variables later compares against.
bool AbcToolsObjectWrapper::set_and_load_variables(CoreArray<AbcInput::AbcVariable>& variables,
                                                   CoreVector<unsigned int>& not_loaded)
{
    const bool ok = load_variables(variables);
    m_variables.remove_all();
    m_variables.add_array(variables);
    // Positions in the list are appended, not name keys, and earlier entries of not_loaded stay.
    // With "answer" found and "question" missing, 1 is added.
    for (unsigned int i = 0; i < variables.get_count(); ++i)
        if (!variables[i].is_found) not_loaded.add(i);
    return ok;
}

// Loads the registered records again and tells the module which bound variables appeared or
// vanished since the last load. Without records it succeeds and builds no handle.
bool AbcToolsObjectWrapper::update_variables()
{
    if (m_variables.is_empty()) return true;
    CoreArray<bool> was_found(m_variables.get_count());
    for (unsigned int i = 0; i < m_variables.get_count(); ++i) {
        // The old flag is saved before the load can overwrite it; it is the one trace of the
        // former state.
        was_found[i] = m_variables[i].is_found;
        m_variables[i].is_resolved = false;
    }
    const bool result = load_variables(m_variables);
    CoreVector<unsigned int> loaded, unloaded;
    for (unsigned int i = 0; i < m_variables.get_count(); ++i) {
        const AbcInput::AbcVariable& variable = m_variables[i];
        // Unchanged records are skipped, and so are those without a bound variable, which have no
        // name key to report.
        if (variable.is_found == was_found[i] || !bound_value(variable)) continue;
        (variable.is_found ? loaded : unloaded).add(bound_value(variable)->get_variable_name_key());
    }
    if (!loaded.is_empty() || !unloaded.is_empty()) {
        if (ModuleObject* module = m_object->get_module()) module->udpate_variables_status(loaded, unloaded);
    }
    return result;
}

// Each listed value takes away the first record bound to it, so a value registered twice must be
// listed twice to go entirely. Values without a record are passed over.
void AbcToolsObjectWrapper::remove_variables(const CoreBasicArray<OfObjectVariableValue*>& values)
{
    for (OfObjectVariableValue* value : values) {
        for (unsigned int i = 0; i < m_variables.get_count(); ++i) {
            if (m_variables[i].user_data != value) continue;
            m_variables.remove(i);
            break;
        }
    }
}

unsigned int AbcToolsObjectWrapper::get_variable_values_long(const CoreString& name, long long* values,
                                                             const unsigned int& count)
{
    build_handle();
    return get_variable_values_long_helper(*get_abc_handle(), name, values, count);
}

unsigned int AbcToolsObjectWrapper::get_variable_values_double(const CoreString& name, double* values,
                                                               const unsigned int& count)
{
    build_handle();
    return get_variable_values_double_helper(*get_abc_handle(), name, values, count);
}

// Returns how many values the property holds, which can exceed count; no more than count are
// written. A caller must therefore limit its reading to the smaller of the two. The local record
// keeps this read apart from the registered variables.
unsigned int AbcToolsObjectWrapper::get_variable_values_long_helper(AbcToolsObjectHandle& handle,
                                                                    const CoreString& name, long long* values,
                                                                    const unsigned int& count)
{
    if (count == 0 || !values) return 0;
    CoreArray<AbcInput::AbcVariable> variables(1);
    variables[0].name = name;
    // The time is fixed at 0.0 here, unlike load_variables, which uses the object's current time.
    if (!handle.load_scalar_properties(variables, 0.0)) return 0;
    const CoreArray<CoreVariant>& loaded = variables[0].values;
    const unsigned int n = loaded.get_count();
    bool refused = false;
    // With three stored values and a count of 2, two elements are written and 3 is returned. A
    // refusal does not stop the loop; it is noted so that one warning covers the whole call.
    for (unsigned int i = 0; i < n && i < count; ++i)
        if (!to_64_bits(loaded[i], values[i])) refused = true;
    if (refused)
        CORE_LOG_WARNING("Alembic: property '" << name
                                               << "' has value(s) that are not numbers or do not fit 64-bit "
                                                  "integers; they were returned as 0.\n");
    if (n > count)
        CORE_LOG_INFO("Alembic: property '" << name << "' has " << n << " value(s), but only " << count
                                            << " value(s) were returned, as requested.\n");
    return n;
}

// Has the same return rule as the 64-bit reader, but refuses nothing and logs nothing when count
// cuts the values short. A NaN is passed on, and integers beyond 2^53 may lose their lowest
// digits.
unsigned int AbcToolsObjectWrapper::get_variable_values_double_helper(AbcToolsObjectHandle& handle,
                                                                      const CoreString& name, double* values,
                                                                      const unsigned int& count)
{
    if (count == 0 || !values) return 0;
    CoreArray<AbcInput::AbcVariable> variables(1);
    variables[0].name = name;
    if (!handle.load_scalar_properties(variables, 0.0)) return 0;
    const CoreArray<CoreVariant>& loaded = variables[0].values;
    const unsigned int n = loaded.get_count();
    for (unsigned int i = 0; i < n && i < count; ++i) values[i] = loaded[i].to_double();
    return n;
}
