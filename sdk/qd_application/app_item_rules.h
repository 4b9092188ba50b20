#pragma once
// The host application's answers to the framework's item rules: a rule is a
// glob over full names ("*" any run, "?" one character); a rule that begins
// with "./" is read below the base (base + "/" + the rest). The host's
// application object and the framework's test application answer with these.
// It also wires the expression bindings' handlers to the factory's events,
// as the host does at start-up.

#include "qd_base/core_bit_field_helper.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class OfContext;
class OfObject;
class OfObjectFactory;

class AppItemRules {
public:
    static bool glob_matches(const CoreString& pattern, const CoreString& text);
    static bool matches(const CoreString& base, const CoreString& name, const CoreString& rule);
    // Every object of the class below the context (a pattern reaches into sub-contexts).
    static void get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                                     const CoreString& class_name, const CoreBitFieldHelper& filter);
    // Every context below the context, at any depth; true when any matched.
    static bool get_matching_contexts(CoreSet<OfContext*>& out, const CoreString& rule, const OfContext& context);

    static void connect_expression_bindings(OfObjectFactory& factory);
};
