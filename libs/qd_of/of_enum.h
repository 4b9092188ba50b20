/*
 * Keeps an ordered list of integer values, each with a label and its own aliases, that can be
 * reached by position, label or value. Attributes link themselves to the enumeration through
 * private methods open to two friend classes, and the set of linked attributes is what a change
 * has to be advertised to. Edits can be held back as queued commands, and advertising can be
 * paused with asleep() until awake() is called. The object cannot be copied.
 */
#pragma once
// Enumerations: labelled values with aliases; they keep the presets of
// their attributes up to date.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class OfAttr;
class OfCommandData;
class OfObject;
class OfObjectFactory;

class OfEnum {
public:
    OfEnum(OfObjectFactory& factory, const CoreString& name, const int& invalid_value);
    ~OfEnum();
    OfEnum(const OfEnum&) = delete;
    OfEnum& operator=(const OfEnum&) = delete;

    OfObjectFactory& get_factory() const { return m_factory; }
    const CoreString& get_name() const { return m_name; }
    const int& get_invalid_value() const { return m_invalid_value; }
    const char& get_separator() const { return m_separator; }
    unsigned int get_value_count() const { return static_cast<unsigned int>(m_values.size()); }
    // Not bounds-checked: the index must be below get_value_count(), so an empty enumeration has
    // no valid index.
    const CoreString& get_label(const unsigned int& index) const { return m_values[index]->label; }
    const int& get_value(const unsigned int& index) const { return m_values[index]->value; }
    int get_value(const CoreString& label) const;
    unsigned int find_label_index(const CoreString& label) const;
    unsigned int find_value_index(const int& value) const;

    // Deferred while an object of a linked attribute is protected.
    void add_value(const CoreString& label, const int& value);
    void add_values(const CoreVector<CoreString>& labels, const CoreVector<int>& values);
    void set_value(const CoreString& label, const int& value);
    void remove_value(const unsigned int& index);
    void remove_value(const CoreString& label);
    void remove_all_values();

    bool add_alias(const unsigned int& value, const CoreString& alias);
    bool add_alias(const CoreString& label, const CoreString& alias);
    void set_separator(const char& separator) { m_separator = separator; }
    // While asleep changes are not advertised; awake(true) advertises once.
    void asleep() { m_asleep = true; }
    void awake(const bool& advertise);
    bool is_asleep() const { return m_asleep; }

    static const CoreString& get_invalid_label();
    static int get_invalid_value_enum_not_exists() { return -1; }
    static int get_value_from_label(const CoreString& label, const OfEnum* e);
    static bool get_label_from_value(CoreString& label, const int& value, const OfEnum* e);
    static bool validate_label(CoreString& label, const OfEnum* e);

private:
    friend class OfAttr;
    friend class OfObjectFactory;
    struct Value {
        CoreString label;
        int value = 0;
        CoreVector<CoreString> aliases;
    };
    const CoreSet<OfAttr*>& get_linked_attrs() const { return m_attrs; }
    void link_attr(OfAttr* attr);
    void unlink_attr(OfAttr* attr);
    // True while an object of a linked attribute is protected by an evaluation.
    OfObject* protected_object() const;
    // The replay is a plain function pointer and can capture nothing, so whatever the delayed edit
    // needs must travel in the command data.
    void queue(OfObject& object, OfCommandData* data, void (*replay)(OfCommandData*));
    void advert_attrs();
    Value* find_record(const CoreString& label) const;
    void erase(const unsigned int& index);

    CoreString m_name;
    int m_invalid_value;
    // Each record has its own allocation, so growing or shifting the vector does not move it.
    // References from get_label() and get_value() therefore last until their record is erased.
    std::vector<std::unique_ptr<Value>> m_values;
    CoreSet<OfAttr*> m_attrs;
    // Held by reference, so the factory must outlive this object.
    OfObjectFactory& m_factory;
    char m_separator = 0;
    bool m_asleep = false;
};
