// The override store's calls into the override engines.
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_overrides_tools.h"

namespace of_overrides {

uint32_t override_kind(const OfObject& object, const CoreString& attr_name)
{
    for (const OfContext* context = object.get_context(); context; context = context->get_parent()) {
        if (!OfOverrides::is_override_context(*context)) continue;
        // Until the engines say more: the override groups decide what a
        // context loads, everything else is an object override.
        const OfContext* holder = object.get_context();
        const bool options = holder && holder->is_options(object);
        return options && attr_name == "override_groups" ? OfOverrides::KIND_PROJECT : OfOverrides::KIND_OBJECT;
    }
    return 0;
}

void engine_update_content(OfOverridesContextEngine&, const OfSerialOptions&) {}
void engine_reload_content(OfOverridesContextEngine&, const OfSerialOptions&) {}
void engine_clean_suspended(OfOverridesContextEngine&, const bool&) {}
CoreString engine_filename(const OfContextEngine&) { return CoreString(); }
OfOverrides* engine_overrides(OfOverridesContextEngine& engine) { return engine.get_overrides(); }

} // namespace of_overrides
