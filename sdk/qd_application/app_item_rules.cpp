/*
 * Matches the full names of objects and contexts against glob rules, and connects expression
 * bindings to factory events. Both searches pass each candidate through matches, which resolves
 * the rule against a base name and leaves the comparison to glob_matches.
 */
#include "qd_application/app_item_rules.h"

#include "qd_base/core_array.h"
#include "qd_of/of_context.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

// The whole text must match, not a part of it. A "/" has no special role, so "*" can run across
// several levels of a full name.
bool AppItemRules::glob_matches(const CoreString& pattern, const CoreString& text)
{
    // Iterative match with one backtrack point per "*".
    unsigned int p = 0, t = 0, star = 0xFFFFFFFFu, mark = 0;
    const unsigned int pn = pattern.get_length(), tn = text.get_length();
    while (t < tn) {
        if (p < pn && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pn && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != 0xFFFFFFFFu) {
            // Mismatch after a "*": let it take one more character and retry what follows it. With
            // "a*c" on "abcc", the "*" first takes nothing, then "b", then "bc", and the last "c"
            // ends the match.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pn && pattern[p] == '*') ++p;
    return p == pn;
}

bool AppItemRules::matches(const CoreString& base, const CoreString& name, const CoreString& rule)
{
    if (rule.is_empty()) return false;
    // With base "/a", the rule "./b*" becomes "/a/b*".
    if (rule.begins_with("./")) return glob_matches(base + "/" + rule.sub_string(2), name);
    return glob_matches(rule, name);
}

void AppItemRules::get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                                        const CoreString& class_name, const CoreBitFieldHelper& filter)
{
    CoreArray<OfObject*> objects;
    context.get_all_objects(class_name, objects, filter, false);
    for (OfObject* object : objects)
        if (matches(context.get_full_name(), object->get_full_name(), rule)) out.add(object);
}

bool AppItemRules::get_matching_contexts(CoreSet<OfContext*>& out, const CoreString& rule, const OfContext& context)
{
    CoreArray<OfContext*> children;
    context.get_contexts(children, OfItem::empty_flags_mask);
    for (OfContext* child : children) {
        if (matches(context.get_full_name(), child->get_full_name(), rule)) out.add(child);
        // The child becomes the base for its own level, so a "./" rule is read afresh at each
        // depth: from "/a", "./x" matches "/a/x" and also "/a/b/x". The inner result can be
        // ignored because out collects the matches of all levels.
        get_matching_contexts(out, rule, *child);
    }
    return !out.is_empty();
}

void AppItemRules::connect_expression_bindings(OfObjectFactory& factory)
{
    using OfExpression::Binding;
    EventObject::connect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &Binding::on_attr_changed, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_OBJECT_ATTR_ADDED", &Binding::on_attr_added, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_OBJECT_ATTR_REMOVED", &Binding::on_attr_removed, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_ADD_OBJECT", &Binding::on_item_added, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_ADD_CONTEXT", &Binding::on_item_added, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &Binding::on_item_removed, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_OBJECT_RENAME", &Binding::on_item_renamed, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_RENAME_CONTEXT", &Binding::on_item_renamed, nullptr);
}
