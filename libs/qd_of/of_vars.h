/*
 * Stores named values as attributes and finds them through one table keyed by name. Declaring or
 * removing a variable changes the object of its type; that object's events come back to the
 * private handlers, which update the table, note the variable concerned and raise an event of
 * their own. Loading goes through add() as well, so the priority rule holds there too. The second
 * class keeps a single value local to an object and evaluates its attached expressions again when
 * the value is set.
 */
#pragma once
// Framework variables: attributes of five private, static, read-only
// generic objects of the root context, one per variable type, with a name
// index, a priority between types and the "variables" group of project files.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_of/of_attr.h"

class OfObject;
class OfObjectFactory;
class ParserGroup;
namespace OfExpression {
class Expression;
}

class OfVars : public EventObject {
public:
    // The values serve as indices into m_objects and the name and priority tables, so renumbering
    // them means reordering those tables.
    enum Type : int32_t {
        TYPE_SYSTEM = 0, TYPE_BUILTIN = 1, TYPE_CUSTOM = 2, TYPE_APP_PREFS = 3, TYPE_PROJECT_PREFS = 4, TYPE_UNKNOWN = 5
    };
    // Leaves out TYPE_UNKNOWN, which has no object and only reports that a name was not found.
    static constexpr unsigned int TYPE_COUNT = 5;

    explicit OfVars(OfObjectFactory& factory);
    // The same factory and variable objects, a copy of the index and event fields.
    OfVars(const OfVars& other);
    ~OfVars() override;
    CORE_DECLARE_CLASS(OfVars, EventObject)
    unsigned long long get_memory_size() const override;

    // A name declared by two types stays with the type of higher priority.
    OfAttr* add(const Type& type, const CoreString& name, const OfAttr::Type& attr_type,
                const OfAttr::Container& container, const OfAttr::VisualHint& hint);
    OfAttr* get(const CoreString& name) const;
    OfAttr* exists(const CoreString& name) const { return get(name); }
    Type get_type(const CoreString& name) const;
    OfAttr* get_by_index(const Type& type, const unsigned int& index) const;
    unsigned int get_count(const Type& type) const;
    // Counts the indexed names of all types together, unlike the overload that takes a type.
    unsigned int get_count() const { return m_index.get_count(); }
    // Null once the object has been destroyed, so callers have to test it.
    OfObject* get_app_prefs() const { return m_objects[TYPE_APP_PREFS]; }
    OfObject* get_project_prefs() const { return m_objects[TYPE_PROJECT_PREFS]; }
    // Meant to be read while one of the variable events is being handled; null after a removal is
    // complete.
    OfAttr* get_event_variable() const { return m_event_variable; }
    const Type& get_event_variable_type() const { return m_event_variable_type; }
    void remove(const CoreString& name);
    void remove_all(const Type& type);
    void remove_all();
    // Custom variables only.
    void serialize(ParserGroup* group) const;
    void deserialize(ParserGroup* group, const bool& replace);
    OfObjectFactory& get_factory() const { return *m_factory; }

    static const char* get_type_name(const Type& type);
    static const CoreString& get_ui_type_name(const Type& type);

private:
    // What the index keeps for a name: a pointer to the attribute, which belongs to its variable
    // object, and the type it was declared under.
    struct Indexed {
        OfAttr* attr = nullptr;
        Type type = TYPE_UNKNOWN;
    };
    OfVars& operator=(const OfVars&) = delete;
    void on_attr_added(OfObject& object, const EventInfo& info, void* data);
    void on_attr_changed(OfObject& object, const EventInfo& info, void* data);
    void on_attr_removed(OfObject& object, const EventInfo& info, void* data);
    void on_object_factory_remove_all(OfObjectFactory& factory, const CoreString& name, void* data);
    void on_object_destroyed(OfObject& object, const CoreString& name, void* data);
    void set_event_variable(OfAttr* attr, const Type& type);

    OfObjectFactory* m_factory;
    // Slots are cleared by on_object_destroyed, so a pointer here is either null or a live object.
    OfObject* m_objects[TYPE_COUNT] = {};
    CoreHashTable<CoreString, Indexed> m_index;
    OfAttr* m_event_variable = nullptr;
    Type m_event_variable_type = TYPE_UNKNOWN;
};

// The value of one local variable of an object, with the expressions that
// read it (not owned).
class OfObjectVariableValue {
public:
    OfObjectVariableValue(const OfObjectVariableValue&) = delete;
    OfObjectVariableValue& operator=(const OfObjectVariableValue&) = delete;

    void attach_expression(OfExpression::Expression* expression);
    // Has to be called before an attached expression is destroyed, as set_variable_value() calls
    // through the stored pointers.
    void detach_expression(OfExpression::Expression* expression);
    void set_variable_value(const CoreBasicArray<CoreVariant>& value);
    const CoreString& get_variable_name() const { return m_name; }
    const uint32_t& get_variable_name_key() const { return m_key; }
    const CoreArray<CoreVariant>& get_variable_value() const { return m_value; }
    unsigned int get_attached_expression_count() const { return m_expressions.get_count(); }
    virtual unsigned long long get_memory_size() const;

protected:
    // Constructors and destructor are protected, so creating and deleting these values is left to
    // OfObject and derived classes.
    friend class OfObject;
    OfObjectVariableValue(const CoreString& name, const uint32_t& key);
    OfObjectVariableValue(const CoreString& name, const uint32_t& key, const CoreBasicArray<CoreVariant>& value);
    virtual ~OfObjectVariableValue();

private:
    CoreString m_name;
    uint32_t m_key;
    CoreArray<CoreVariant> m_value;
    CoreVector<OfExpression::Expression*> m_expressions;
};
