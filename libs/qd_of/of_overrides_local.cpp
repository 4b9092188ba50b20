// Making overrides local when an override context stops being one, and
// loading the store from a settings entry.

#include "qd_base/core_log.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"

void OfOverrides::load_from_settings(const ParserEntry* entry)
{
    clear();
    if (m_top_level_reference) _recurse_set_override_tree();
    if (entry) _deserialize(OverrideSource::NO_GROUP, *entry, OfSerialOptions::get_default());
}

void OfOverrides::make_local() { CORE_LOG_DEBUG("OfOverrides.make_local: not built yet.\n"); }
void OfOverrides::_make_local_override_groups(CoreString&) {}
