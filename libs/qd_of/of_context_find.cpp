// Scene-wide look-ups of contexts: attributes by name on the objects of a
// class, objects by class and sub-class, and what the engine makes of a context.
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"

// Walks object lists and appends the matches to vectors the caller owns. Earlier contents stay, so
// find_attributes returns the difference: a vector that grows from 3 to 5 gives 2. The other
// queries ask the engine for its class or a context for its capabilities. None of these methods
// takes a lock itself.
unsigned int OfContext::find_attributes(CoreVector<OfAttr*>& out, const CoreString& attr_name,
                                        const CoreString& class_name) const
{
    CoreArray<OfObject*> objects;
    get_all_objects(class_name, objects, OfItem::enabled_but_private_flags_mask, false);
    const unsigned int before = out.get_count();
    for (OfObject* object : objects)
        if (OfAttr* attr = object->attribute_exists(attr_name)) out.add(attr);
    return out.get_count() - before;
}

void OfContext::get_children_objects(const OfClass& cls, CoreVector<OfObject*>& out,
                                     const CoreBitFieldHelper& filter) const
{
    for (OfObject* object : cls.get_objects())
        if (filter.passes(object->get_flags())) out.add(object);
    for (const OfClass* child : cls.get_children()) get_children_objects(*child, out, filter);
}

bool OfContext::is_override() const { return get_engine().is_kindof(OfOverridesContextEngine::class_info()); }

bool OfContext::is_reference() const { return get_engine().is_kindof(OfFileReferenceContextEngine::class_info()); }

// An instance answers with the capabilities of its direct source, one step only; a null context
// has none and gives 0.
uint32_t OfContext::get_context_cap(const OfContext* context)
{
    if (!context) return 0;
    return (context->get_source() ? *context->get_source() : *context).get_caps();
}
