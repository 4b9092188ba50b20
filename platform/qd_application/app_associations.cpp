/*
 * Keeps an ordered list of widget class names per class name, the front one being the default, and
 * answers for an item by merging the lists along its class chain.
 */
#include "qd_application/app_associations.h"

#include <algorithm>

#include "qd_of/of_class.h"
#include "qd_of/of_object.h"

AssociationsData::AssociationsData(AppObject& app) : m_app(app) {}

void AssociationsData::add(const CoreString& class_name, const CoreString& widget_class_name, const bool& as_default)
{
    if (class_name.is_empty() || widget_class_name.is_empty()) return;
    // Creates the list on first use; the check above keeps empty names from leaving an entry.
    std::vector<CoreString>& widgets = m_table[class_name];
    const auto at = std::find(widgets.begin(), widgets.end(), widget_class_name);
    if (!as_default) {
        if (at == widgets.end()) widgets.push_back(widget_class_name);
        return;
    }
    // Removing the old place first keeps each name single: B as default turns A, B into B, A.
    if (at != widgets.end()) widgets.erase(at);
    widgets.insert(widgets.begin(), widget_class_name);
}

CoreVector<CoreString> AssociationsData::get(const CoreString& class_name) const
{
    CoreVector<CoreString> out;
    const auto found = m_table.find(class_name);
    if (found != m_table.end())
        for (const CoreString& widget : found->second) out.add(widget);
    return out;
}

CoreVector<CoreString> AssociationsData::get(const OfItem& item, const bool& inherited,
                                             const CoreBasicArray<CoreString>* class_names) const
{
    std::vector<CoreString> chain;
    if (const OfObject* object = item.to_object()) {
        // Without inherited the chain ends after the object's own class.
        for (const OfClass* cls = &object->get_class(); cls; cls = inherited ? cls->get_base_class() : nullptr)
            chain.push_back(cls->get_name());
    } else {
        chain.push_back("Context");
    }
    CoreVector<CoreString> out;
    for (const CoreString& name : chain) {
        for (const CoreString& widget : get(name)) {
            if (class_names && !class_names->exists(widget)) continue;
            // A widget already found for a nearer class keeps that earlier place.
            if (!out.exists(widget)) out.add(widget);
        }
    }
    return out;
}
