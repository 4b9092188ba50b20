// The override store's calls into the override engines.
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_overrides_tools.h"

namespace of_overrides {

// Walks up from the object's own context and lets the engine of the nearest override context
// answer, even if further ones lie above it. The engine cast relies on the is_override_context
// test before it. An object with no override context around it gives 0.
uint32_t override_kind(const OfObject& object, const CoreString& attr_name)
{
    for (const OfContext* context = object.get_context(); context; context = context->get_parent())
        if (OfOverrides::is_override_context(*context))
            return static_cast<uint32_t>(
                static_cast<const OfOverridesContextEngine&>(context->get_engine()).get_override_kind(object, attr_name));
    return 0;
}

void engine_update_content(OfOverridesContextEngine& engine, const OfSerialOptions& options)
{
    engine.update_content(options);
}

CoreString engine_filename(const OfContextEngine&) { return CoreString(); }

// The result may be null; _recurse_set_override_tree tests it before use.
OfOverrides* engine_overrides(OfOverridesContextEngine& engine) { return engine.get_overrides(); }

} // namespace of_overrides

void OfOverrides::reload_engine_content(OfOverridesContextEngine& engine, const OfSerialOptions& options)
{
    engine._update_content(false, options);
}

void OfOverrides::clean_engine_suspended(OfOverridesContextEngine& engine, const bool& loading_only)
{
    engine.clean_all_suspended_objects(loading_only);
}
