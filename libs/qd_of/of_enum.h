#pragma once
// Enumerations: labelled values with aliases; they keep the presets of
// their attributes up to date.

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class OfAttr;
class OfObjectFactory;

class OfEnum {
public:
    OfEnum(OfObjectFactory& factory, const CoreString& name, const int& invalid_value);
    ~OfEnum() = default;
    const CoreString& get_name() const { return m_name; }
    const int& get_invalid_value() const { return m_invalid_value; }
    // The index of the new value, or -1.
    int add_value(const CoreString& label, const int& value);
    void add_values(const CoreVector<CoreString>& labels, const CoreVector<int>& values);
    void set_value(const CoreString& label, const int& value);
    void remove_value(const unsigned int& index);
    void remove_value(const CoreString& label);
    void remove_all_values();
    void add_alias(const unsigned int& value, const CoreString& alias);
    void add_alias(const CoreString& label, const CoreString& alias);
    void set_separator(const char& separator) { m_separator = separator; }
    const char& get_separator() const { return m_separator; }
    void asleep();
    unsigned int get_value_count() const { return m_labels.get_count(); }
    const CoreString& get_label(const unsigned int& index) const { return m_labels[index]; }
    const int& get_value(const unsigned int& index) const { return m_values[index]; }
    int get_value(const CoreString& label) const;
    unsigned int find_label_index(const CoreString& label) const;
    unsigned int find_value_index(const int& value) const;
    const CoreVector<OfAttr*>& get_linked_attrs() const { return m_attrs; }
    void link_attr(OfAttr* attr);
    void unlink_attr(OfAttr* attr);

private:
    OfObjectFactory& m_factory;
    CoreString m_name;
    int m_invalid_value;
    CoreVector<CoreString> m_labels;
    CoreVector<int> m_values;
    CoreVector<OfAttr*> m_attrs;
    char m_separator = 0;
};
