// Reaches the private members of contexts that the tests check.
#pragma once

#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"

struct OfContextTestAccess {
    static CoreVector<CoreString> full_names(const OfContext& context)
    {
        CoreVector<CoreString> out;
        context.get_full_names(out);
        return out;
    }
    static CoreVector<CoreString> full_names(const OfContext& context, CoreSet<OfContext*>& visited)
    {
        CoreVector<CoreString> out;
        context._get_full_names(out, visited);
        return out;
    }
    static void recreate(OfContext& context, OfContextEngine::DescriptorGetter getter, ParserGroup* settings)
    {
        context._recreate_engine(getter, settings);
    }
    // The logging form of the attribute look-up.
    static OfAttr* find_attribute_logged(const OfContext& context, const CoreString& path, unsigned int& index,
                                         bool& indexed)
    {
        return context.find_attribute(path, index, indexed);
    }
    static bool any_cams_held() { return OfContext::any_cams_held(); }
    // The referrer links the reads' walks followed so far.
    static unsigned long long referrer_steps() { return OfContext::HeldSends::steps(); }
    // The instance sources the reader's ring checks walked so far.
    static unsigned long long ring_check_steps() { return OfContext::ring_check_steps(); }
    // One object destroyed alone, as a teardown that met it first would.
    static void destroy_object(OfContext& context, OfObject& object) { context.destroy_object(object); }
};
