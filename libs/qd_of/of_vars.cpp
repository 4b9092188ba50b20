// Framework variables and the value of an object's local variable.

#include "qd_of/of_vars.h"

#include "qd_of/private/of_vars_check.h"

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Indexed by OfVars::Type with TYPE_UNKNOWN as the sixth entry, so the order has to follow the
// enum. get_ui_type_name also counts on each name starting with the five characters "TYPE_".
const char* const s_type_names[] = {"TYPE_SYSTEM",    "TYPE_BUILTIN",       "TYPE_CUSTOM",
                                    "TYPE_APP_PREFS", "TYPE_PROJECT_PREFS", "TYPE_UNKNOWN"};
// Which type keeps a name that two types declare: the higher number wins.
const int s_priorities[OfVars::TYPE_COUNT] = {0, 4, 1, 2, 3};

// The event connections carry the variable type inside their user pointer: the number itself is
// stored, nothing is allocated, and data_type turns it back. TYPE_SYSTEM travels as zero, so a
// handler must not read a null pointer as missing data.
void* type_data(const int& type) { return reinterpret_cast<void*>(static_cast<intptr_t>(type)); }
OfVars::Type data_type(void* data) { return static_cast<OfVars::Type>(reinterpret_cast<intptr_t>(data)); }

// The unsigned cast turns a negative value into a huge one, so a single comparison refuses both
// ends. TYPE_UNKNOWN is 5 and so is TYPE_COUNT, which means it is refused as well.
bool valid(const OfVars::Type& type) { return static_cast<unsigned int>(type) < OfVars::TYPE_COUNT; }

} // namespace

CORE_IMPLEMENT_CLASS(OfVars, EventObject)

OfVars::OfVars(OfObjectFactory& factory) : m_factory(&factory)
{
    for (unsigned int k = 0; k < TYPE_COUNT; ++k) {
        // The object's name is derived from its type: TYPE_APP_PREFS gives "__app_prefs_vars".
        const CoreString name = CoreString("__") + get_ui_type_name(static_cast<Type>(k)).get_lower_case() + "_vars";
        OfObject* object = factory.add_generic_object(name, 0);
        m_objects[k] = object;
        // A type whose object could not be made keeps a null slot, and the methods that take a
        // type test for that.
        if (!object) continue;
        object->set_read_only(true);
        object->set_static(true);
        object->set_private(true);
        // These connections keep m_index up to date: add() and remove() only change the attributes
        // of an object, and the handlers do the bookkeeping. Without them a new variable would
        // exist but get() would not find it.
        connect(*object, "EVT_ID_OF_OBJECT_ATTR_ADDED", &OfVars::on_attr_added, type_data(static_cast<int>(k)));
        connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &OfVars::on_attr_changed, type_data(static_cast<int>(k)));
        connect(*object, "EVT_ID_OF_OBJECT_ATTR_REMOVED", &OfVars::on_attr_removed, type_data(static_cast<int>(k)));
        connect(*object, "EVT_ID_OF_OBJECT_DESTROY", &OfVars::on_object_destroyed, type_data(static_cast<int>(k)));
    }
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &OfVars::on_object_factory_remove_all, nullptr);
}

OfVars::OfVars(const OfVars& other)
    : EventObject(other), m_factory(other.m_factory), m_index(other.m_index), m_event_variable(other.m_event_variable),
      m_event_variable_type(other.m_event_variable_type)
{
    for (unsigned int k = 0; k < TYPE_COUNT; ++k) m_objects[k] = other.m_objects[k];
}

OfVars::~OfVars() = default;

unsigned long long OfVars::get_memory_size() const
{
    return EventObject::get_memory_size() + sizeof(m_factory) + sizeof(m_objects) + sizeof(m_index) +
           m_index.get_count() * (sizeof(CoreString) + sizeof(Indexed));
}

const char* OfVars::get_type_name(const Type& type) { return s_type_names[valid(type) ? type : TYPE_UNKNOWN]; }

// The list is built once, on the first call, by skipping five characters of each name:
// "TYPE_PROJECT_PREFS" becomes "PROJECT_PREFS". It is static, so the returned reference stays
// valid after the call. An out-of-range type gives "UNKNOWN".
const CoreString& OfVars::get_ui_type_name(const Type& type)
{
    static const CoreVector<CoreString> names = [] {
        CoreVector<CoreString> out;
        for (const char* name : s_type_names) out.add(CoreString(name + 5));
        return out;
    }();
    return names[valid(type) ? type : TYPE_UNKNOWN];
}

// ---- Declaring and finding -----------------------------------------------------------------------

OfAttr* OfVars::add(const Type& type, const CoreString& name, const OfAttr::Type& attr_type,
                    const OfAttr::Container& container, const OfAttr::VisualHint& hint)
{
    if (!valid(type) || !m_objects[type]) return nullptr;
    const CoreString identifier = name.get_identifier();
    // s_priorities settles a name that is already taken. If a custom variable (1) holds it, an
    // application preference (2) removes that variable and takes over; if a built-in one (4) holds
    // it, a custom request gets the built-in attribute back. Declaring a name twice under one type
    // also returns the existing attribute, whatever attr_type, container and hint say.
    if (const Indexed* existing = m_index.find(identifier)) {
        if (s_priorities[existing->type] >= s_priorities[type]) return existing->attr;
        remove(identifier);
    }
    return m_objects[type]->add_attribute(identifier, attr_type, container, hint, "general");
}

OfAttr* OfVars::get(const CoreString& name) const
{
    // The name is looked up as given, while add() first reduces it with get_identifier(), so
    // callers should pass the identifier.
    const Indexed* found = m_index.find(name);
    return found ? found->attr : nullptr;
}

OfVars::Type OfVars::get_type(const CoreString& name) const
{
    const Indexed* found = m_index.find(name);
    return found ? found->type : TYPE_UNKNOWN;
}

OfAttr* OfVars::get_by_index(const Type& type, const unsigned int& index) const
{
    // Null covers three cases: a type without variables of its own, an object that has been
    // destroyed, and an index past the end. Indices count within one type, not over the whole
    // table.
    if (!valid(type) || !m_objects[type] || index >= m_objects[type]->get_attribute_count()) return nullptr;
    return m_objects[type]->get_attribute(index);
}

unsigned int OfVars::get_count(const Type& type) const
{
    return valid(type) && m_objects[type] ? m_objects[type]->get_attribute_count() : 0;
}

// ---- Removing --------------------------------------------------------------------------------------

void OfVars::remove(const CoreString& name)
{
    const Indexed* found = m_index.find(name);
    if (!found) return;
    // A copy is needed because on_attr_removed takes the entry out of m_index while
    // remove_attribute runs, and found would then point at an entry that is gone.
    const Indexed variable = *found;
    set_event_variable(variable.attr, variable.type);
    m_objects[variable.type]->remove_attribute(*variable.attr);
    // The attribute is gone: the second event names no variable.
    set_event_variable(nullptr, variable.type);
    // Sent without an attribute, unlike the event that on_attr_removed raises while the attribute
    // can still be read.
    raise_event("EVT_ID_VARS_REMOVE_VARIABLE");
}

void OfVars::remove_all(const Type& type)
{
    // The loop takes the attribute at index 0 until none is left, so no index goes stale as the
    // list shrinks.
    if (!valid(type) || !m_objects[type]) return;
    while (m_objects[type]->get_attribute_count() > 0) m_objects[type]->remove_attribute(*m_objects[type]->get_attribute(0u));
}

void OfVars::remove_all()
{
    for (unsigned int k = 0; k < TYPE_COUNT; ++k) remove_all(static_cast<Type>(k));
}

// ---- Handlers ----------------------------------------------------------------------------------------

void OfVars::set_event_variable(OfAttr* attr, const Type& type)
{
    // Listeners read this pair through get_event_variable() and get_event_variable_type(), so the
    // handlers set it before they raise their event.
    m_event_variable = attr;
    m_event_variable_type = type;
}

void OfVars::on_attr_added(OfObject&, const EventInfo& info, void* data)
{
    OfAttr* attr = static_cast<OfAttr*>(info.get_data());
    if (!attr) return;
    set_event_variable(attr, data_type(data));
    // Indexed before the event goes out, so a listener can already find the variable by name.
    m_index.set(attr->get_name(), Indexed{attr, data_type(data)});
    raise_event(EventInfo("EVT_ID_VARS_ADD_VARIABLE", attr));
}

void OfVars::on_attr_changed(OfObject&, const EventInfo& info, void* data)
{
    OfAttr* attr = static_cast<OfAttr*>(info.get_data());
    // The pair stays set after this event, since the attribute lives on; the removal handler
    // clears it.
    set_event_variable(attr, data_type(data));
    raise_event(EventInfo("EVT_ID_VARS_VARIABLE_CHANGED", attr));
}

void OfVars::on_attr_removed(OfObject&, const EventInfo& info, void* data)
{
    OfAttr* attr = static_cast<OfAttr*>(info.get_data());
    if (!attr) return;
    set_event_variable(attr, data_type(data));
    // The key is read from the attribute, so this handler has to run while the attribute still
    // exists. The entry goes before the event is raised, and a listener that looks the name up
    // then no longer gets an attribute that is on its way out.
    m_index.remove(attr->get_name());
    raise_event(EventInfo("EVT_ID_VARS_REMOVE_VARIABLE", attr));
    // Cleared so that get_event_variable() does not keep a pointer to a removed attribute.
    set_event_variable(nullptr, data_type(data));
}

// Removing every object of the root takes the variable objects too: their
// variables go with them.
void OfVars::on_object_destroyed(OfObject&, const CoreString&, void* data)
{
    const Type type = data_type(data);
    // The names are gathered first and removed in a second loop, because taking entries out during
    // the walk could upset its iterator.
    CoreVector<CoreString> names;
    for (auto it = m_index.begin(); it != m_index.end(); ++it)
        if (it.get_value().type == type) names.add(it.get_key());
    for (const CoreString& name : names) m_index.remove(name);
    if (m_event_variable_type == type) set_event_variable(nullptr, type);
    // From now on the type counts as empty: add() and get_by_index() return null, get_count()
    // returns 0 and remove_all() does nothing.
    m_objects[type] = nullptr;
}

// Only the custom variables are cleared on this event; the variables of the other four types are
// left to on_object_destroyed, should their object go.
void OfVars::on_object_factory_remove_all(OfObjectFactory&, const CoreString&, void*) { remove_all(TYPE_CUSTOM); }

// ---- The "variables" group ------------------------------------------------------------------------------

void OfVars::serialize(ParserGroup* group) const
{
    const OfObject* custom = m_objects[TYPE_CUSTOM];
    // Without custom variables nothing is written, not even an empty group.
    if (!group || !custom || custom->get_attribute_count() == 0) return;
    ParserGroup* variables = group->add_entry("variables")->add_group(nullptr);
    for (unsigned int i = 0; i < custom->get_attribute_count(); ++i) {
        const OfAttr* attr = custom->get_attribute(i);
        // Each variable becomes an entry with two values, the type keyword and then the value: a
        // long called "count" that holds 3 is written under its name as "long" and 3.
        // deserialize() reads this form in its two-value branch.
        ParserEntry* item = variables->add_entry(attr->get_name());
        if (!item) continue;
        switch (attr->get_type()) {
        case OfAttr::TYPE_BOOL:
            item->add_string("bool");
            item->add_bool(attr->get_bool(0, OfAttr::VALUE_PAGE_LIVE));
            break;
        case OfAttr::TYPE_LONG:
            item->add_string("long");
            item->add_int(attr->get_long(0, OfAttr::VALUE_PAGE_LIVE));
            break;
        case OfAttr::TYPE_DOUBLE:
            item->add_string("double");
            item->add_double(attr->get_double(0, OfAttr::VALUE_PAGE_LIVE));
            break;
        default:
            // The remaining attribute types are all written as text, so they come back as string
            // variables.
            item->add_string("string");
            item->add_string(attr->get_raw_string(0, OfAttr::VALUE_PAGE_LIVE, true));
            break;
        }
    }
}

namespace {

// The group of the variables in g, or null.
const ParserGroup* variables_group(ParserGroup* group)
{
    if (!group) return nullptr;
    const ParserEntry* entry = group->get_entry("variables");
    // An entry that does not hold a group is treated like a missing one, so both callers see
    // simply no variables.
    if (!entry || entry->get_value_count() == 0 || !entry->is_value_group(0)) return nullptr;
    const ParserGroup* variables = entry->get_value(0)->get_group();
    // A saved project wraps the group once more, "variables { variables { ... } }",
    // so that no variable reads as an entry of the content around it.
    if (variables->get_entry_count() == 1) {
        // Only one level is unwrapped, and only if this single entry itself holds a group. A lone
        // variable that happens to be called "variables" but holds a plain value is therefore
        // still read as a variable.
        const ParserEntry* inner = variables->get_entry(0);
        if (inner->get_name().get_identifier() == "variables" && inner->get_value_count() > 0 && inner->is_value_group(0))
            variables = inner->get_value(0)->get_group();
    }
    return variables;
}

bool is_type_keyword(const CoreString& word)
{
    return word == "bool" || word == "long" || word == "double" || word == "string";
}

// What is wrong with one variable entry, or nothing. A type keyword takes a
// value of its kind; a keyword alone is a variable whose value is missing
// (the writer never writes a string variable in the one-value form).
CoreString variable_problem(const ParserEntry& item)
{
    const unsigned int count = item.get_value_count();
    if (count == 1 && item.is_value_string(0) && is_type_keyword(item.get_string(0)))
        return "has the type \"" + item.get_string(0) + "\" but no value";
    // Entries of other shapes are not reported. deserialize() reads a single value as a string
    // variable, and skips an entry with no value, with more than two, or with two of which the
    // first is not a string.
    if (count != 2 || !item.is_value_string(0)) return CoreString();
    const CoreString& keyword = item.get_string(0);
    bool fits = true;
    const char* kind = "";
    if (keyword == "bool") {
        // Whole numbers also pass as booleans and as doubles, but not the other way round: "bool"
        // with 1 and "double" with 3 are accepted, "long" with 2.5 is refused.
        fits = item.is_value_bool(1) || item.is_value_int(1);
        kind = "a boolean";
    } else if (keyword == "long") {
        fits = item.is_value_int(1);
        kind = "a whole number";
    } else if (keyword == "double") {
        fits = item.is_value_double(1) || item.is_value_int(1);
        kind = "a number";
    } else {
        // Any other keyword lands here too and needs a string value, which matches deserialize(),
        // where an unknown keyword gives TYPE_STRING.
        fits = item.is_value_string(1);
        kind = "a string";
    }
    if (fits) return CoreString();
    return "has the type \"" + keyword + "\" but its value is not " + kind;
}

}  // namespace

bool of_vars::check_group(ParserGroup* group)
{
    const ParserGroup* variables = variables_group(group);
    // Having no variables at all is a valid state, not an error.
    if (!variables) return true;
    for (unsigned int i = 0; i < variables->get_entry_count(); ++i) {
        const ParserEntry* item = variables->get_entry(i);
        const CoreString problem = variable_problem(*item);
        if (problem.is_empty()) continue;
        CORE_LOG_ERROR("The variable '" << item->get_name().get_identifier() << "' at line " << item->get_line() << " "
                                        << problem << ".\n");
        // The first problem ends the check, so one call logs at most one variable.
        return false;
    }
    return true;
}

void OfVars::deserialize(ParserGroup* group, const bool& replace)
{
    const ParserGroup* variables = variables_group(group);
    // The whole group is checked before the first variable is added, so a bad entry late in the
    // list cannot leave the variables half loaded.
    if (!variables || !of_vars::check_group(group)) return;
    for (unsigned int i = 0; i < variables->get_entry_count(); ++i) {
        const ParserEntry* item = variables->get_entry(i);
        const CoreString name = item->get_name().get_identifier();
        // Only custom variables come from a file: the system, built-in and
        // preference ones keep what the application gave them.
        const Type existing = get_type(name);
        // An existing custom variable keeps its value unless replace is set. With replace, add()
        // hands back the same attribute and the setter below overwrites its value.
        if (existing != TYPE_UNKNOWN && (existing != TYPE_CUSTOM || !replace)) continue;
        const unsigned int count = item->get_value_count();
        OfAttr::Type type = OfAttr::TYPE_STRING;
        // Position of the value in the entry: 0 in the one-value form, 1 when a type keyword comes
        // first.
        unsigned int at = 0;
        if (count == 2) {
            if (!item->is_value_string(0)) continue;
            const CoreString& keyword = item->get_string(0);
            type = keyword == "bool" ? OfAttr::TYPE_BOOL
                   : keyword == "long" ? OfAttr::TYPE_LONG
                   : keyword == "double" ? OfAttr::TYPE_DOUBLE
                                         : OfAttr::TYPE_STRING;
            at = 1;
        } else if (count != 1) {
            continue;
        }
        OfAttr* attr = add(TYPE_CUSTOM, name, type, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT);
        // add() gives null here if the object of the custom variables has been destroyed.
        if (!attr) continue;
        switch (type) {
        case OfAttr::TYPE_BOOL: attr->set_bool(item->get_bool(at), 0, nullptr); break;
        case OfAttr::TYPE_LONG: attr->set_long(item->get_int(at), 0, nullptr); break;
        case OfAttr::TYPE_DOUBLE: attr->set_double(item->get_double(at), 0, nullptr); break;
        default: attr->set_string(item->get_string(at), 0, nullptr); break;
        }
    }
}

// ---- Local variables of objects -------------------------------------------------------------------------

OfObjectVariableValue::OfObjectVariableValue(const CoreString& name, const uint32_t& key) : m_name(name), m_key(key) {}

OfObjectVariableValue::OfObjectVariableValue(const CoreString& name, const uint32_t& key,
                                             const CoreBasicArray<CoreVariant>& value)
    : m_name(name), m_key(key)
{
    m_value.copy_from(value.get_data(), value.get_count());
}

OfObjectVariableValue::~OfObjectVariableValue() = default;

unsigned long long OfObjectVariableValue::get_memory_size() const
{
    return sizeof(*this) + m_name.get_capacity() + m_value.get_count() * sizeof(CoreVariant) +
           m_expressions.get_count() * sizeof(void*);
}

void OfObjectVariableValue::attach_expression(OfExpression::Expression* expression)
{
    // Null and repeated expressions are ignored, so a single detach_expression() undoes any number
    // of attach calls.
    if (expression && !m_expressions.exists(expression)) m_expressions.add(expression);
}

void OfObjectVariableValue::detach_expression(OfExpression::Expression* expression)
{
    const unsigned int index = m_expressions.find(expression);
    if (index == CoreVector<OfExpression::Expression*>::npos) return;
    // The last pointer takes the freed place and the tail is cut, so the order of the readers can
    // change.
    m_expressions[index] = m_expressions.get_last();
    m_expressions.remove(m_expressions.get_count() - 1);
}

void OfObjectVariableValue::set_variable_value(const CoreBasicArray<CoreVariant>& value)
{
    // Stored before any reader is evaluated, so a reader that fetches the value during its
    // evaluation gets the new one.
    m_value.copy_from(value.get_data(), value.get_count());
    // The readers see the new value at once; forced, since nothing they
    // bind to marks them dirty. A copy: an evaluation may detach one.
    const CoreVector<OfExpression::Expression*> readers = m_expressions;
    // Each pointer from the copy is looked up in the live list before it is used, as a reader
    // detached by an earlier evaluation may no longer exist.
    for (OfExpression::Expression* reader : readers)
        if (m_expressions.exists(reader)) reader->evaluate(true);
}
