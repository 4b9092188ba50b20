#pragma once
// Open-with associations: a table from a class name to the names of the
// widget classes associated with it, the default one first.

#include <map>
#include <vector>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class AppObject;
class OfItem;

class AssociationsData {
public:
    explicit AssociationsData(AppObject& app);
    AppObject& get_application() const { return m_app; }

    // Associates the widget class with the class (once, keeping its place);
    // as the default, it goes first.
    void add(const CoreString& class_name, const CoreString& widget_class_name, const bool& as_default);
    // The widget classes of the class, the default first.
    CoreVector<CoreString> get(const CoreString& class_name) const;
    // The widget classes of the item's class and, with inherited, of its
    // base classes after them (nearest first), each once; the first is the
    // default. Contexts answer for the class name "Context". With
    // class_names, only those among them.
    CoreVector<CoreString> get(const OfItem& item, const bool& inherited,
                               const CoreBasicArray<CoreString>* class_names) const;

private:
    AppObject& m_app;
    std::map<CoreString, std::vector<CoreString>> m_table;
};
