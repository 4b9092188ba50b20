/*
 * Computes one box around the enabled scene items of a context and hands it out as a single
 * component with six values, from x_min to z_max. Two implementations answer for a context and for
 * its engine; both end in the same helper, the engine's one after asking the engine for its
 * context. The helper asks the component factory for the boxes of each item's module and merges
 * them. Nothing is stored, so each query walks the items again. A factory has these
 * implementations only after the registration function has run on it.
 */
#include "qd_of/of_context_bbox.h"

#include <limits>

#include "qd_of/of_app.h"
#include "qd_base/core_variant.h"
#include "qd_components/component_collection.h"
#include "qd_components/component_factory.h"
#include "qd_components/component_proxy.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_context_bbox.h"
#include "qd_of/of_module.h"

CORE_IMPLEMENT_CLASS(ComponentContextBoundingBoxImplementation, ComponentImplementation)
CORE_IMPLEMENT_CLASS(ComponentContextEngineBoundingBoxImplementation, ComponentImplementation)

namespace {
const char* const s_interface = "bounding_box";
// The three minima come first, so index k and index k + 3 name the two ends of the same axis. The
// box array in context_box has the same layout.
const char* const s_properties[6] = {"x_min", "y_min", "z_min", "x_max", "y_max", "z_max"};

// The box around every enabled scene item of the context and below it. It
// starts empty, so that items away from the origin do not reach it.
bool context_box(const OfContext& context, ComponentCollection& out)
{
    ComponentFactory& factory = context.get_application().get_component_factory();
    const ComponentInterface* interface = factory.find_interface(s_interface);
    // If the factory does not know the interface, the caller gets an empty collection and false,
    // not a box of zeros.
    if (!interface) {
        out.set_count(0);
        return false;
    }
    CoreArray<OfObject*> items;
    context.get_all_objects("SceneItem", items, OfItem::enabled_but_private_flags_mask, false);
    out.set_count(1);
    double box[6];
    for (int k = 0; k < 3; ++k) {
        // lowest() is the most negative double; min() is the smallest positive one and would leave
        // a maximum just above zero for items lying wholly below it. If no item contributes, these
        // start values are returned, with each minimum above its maximum.
        box[k] = std::numeric_limits<double>::max();
        box[k + 3] = std::numeric_limits<double>::lowest();
    }
    for (OfObject* object : items) {
        // The module object answers for its item; made on first use.
        object->get_module();
        OfModule* module = object->get_module_base();
        if (!module) continue;
        const ComponentProxy proxy = factory.get_proxy(*interface, *module);
        ComponentCollection components(*interface, 0);
        // An item whose module gives no box is passed over and does not fail the query.
        if (proxy.is_null() || !proxy.get_components(components)) continue;
        for (unsigned int c = 0; c < components.get_count(); ++c) {
            for (int k = 0; k < 3; ++k) {
                // Boxes reaching in x from 1 to 3 and from -2 to 2 merge to x_min -2 and x_max 3.
                box[k] = std::min(box[k], components.get_value(c, s_properties[k]).to_double());
                box[k + 3] = std::max(box[k + 3], components.get_value(c, s_properties[k + 3]).to_double());
            }
        }
    }
    for (int k = 0; k < 6; ++k) out.set_value(0, s_properties[k], CoreVariant(box[k]));
    return true;
}
}  // namespace

ComponentContextBoundingBoxImplementation::ComponentContextBoundingBoxImplementation(ComponentFactory* factory)
    : ComponentImplementation(factory)
{
}

bool ComponentContextBoundingBoxImplementation::get_components(const CoreBaseObject& object,
                                                               const CoreBasicArray<unsigned int>&,
                                                               ComponentCollection& out) const
{
    // The cast is unchecked and relies on this implementation being registered for OfContext only.
    return context_box(static_cast<const OfContext&>(object), out);
}

bool ComponentContextBoundingBoxImplementation::set_components(CoreBaseObject&, const CoreBasicArray<unsigned int>&,
                                                               const ComponentCollection&) const
{
    return true;
}

// One merged box, however many items it covers, matching the count set in context_box.
unsigned int ComponentContextBoundingBoxImplementation::get_component_count(const CoreBaseObject&) const { return 1; }

ComponentContextEngineBoundingBoxImplementation::ComponentContextEngineBoundingBoxImplementation(
    ComponentFactory* factory)
    : ComponentImplementation(factory)
{
}

bool ComponentContextEngineBoundingBoxImplementation::get_components(const CoreBaseObject& object,
                                                                     const CoreBasicArray<unsigned int>&,
                                                                     ComponentCollection& out) const
{
    return context_box(static_cast<const OfContextEngine&>(object).get_context(), out);
}

bool ComponentContextEngineBoundingBoxImplementation::set_components(CoreBaseObject&,
                                                                     const CoreBasicArray<unsigned int>&,
                                                                     const ComponentCollection&) const
{
    return true;
}

unsigned int ComponentContextEngineBoundingBoxImplementation::get_component_count(const CoreBaseObject&) const
{
    return 1;
}

void of_context_bbox::register_implementations(ComponentFactory& factory)
{
    const ComponentInterface* interface = factory.find_interface(s_interface);
    // Once per component factory: a later application gets its own.
    if (!interface || factory.has_implementation(*interface, OfContext::class_info())) return;
    // Both implementations are set together, so the test on OfContext above speaks for the engine
    // as well.
    factory.set_implementation(*interface, OfContextEngine::class_info(),
                               new ComponentContextEngineBoundingBoxImplementation(&factory));
    factory.set_implementation(*interface, OfContext::class_info(),
                               new ComponentContextBoundingBoxImplementation(&factory));
}
