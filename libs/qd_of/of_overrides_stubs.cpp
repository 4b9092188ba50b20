// Override store members not written yet: printing, making local, loading
// from settings and the event handlers.
#include "qd_base/core_log.h"
#include "qd_of/of_overrides.h"

namespace {
// The text is logged at debug level and nothing else happens. The members below return void, so a
// caller gets no sign of whether work was done.
void not_built(const char* what) { CORE_LOG_DEBUG(what << ": not built yet.\n"); }
} // namespace

void OfOverrides::print(CoreString, bool) const { not_built("OfOverrides.print"); }
void OfOverrides::print_serial(CoreString) const { not_built("OfOverrides.print_serial"); }
void OfOverrides::do_print(const OverrideState&, bool) const { not_built("OfOverrides.do_print"); }
void OfOverrides::do_print_attributes(const OfContext*, const ObjectOverrides&, const OverrideState&, const OfObject*,
                                      bool) const
{
    not_built("OfOverrides.do_print_attributes");
}

// Leaves the records as they are, so code that calls this must not count on them having moved or
// changed.
void OfOverrides::make_local() { not_built("OfOverrides.make_local"); }
void OfOverrides::_make_local_override_groups(CoreString&) { not_built("OfOverrides._make_local_override_groups"); }
// The entry passed in is ignored. Reading an "overrides" entry into records is done by
// deserialize().
void OfOverrides::load_from_settings(const ParserEntry*) { not_built("OfOverrides.load_from_settings"); }

// The parameters here and in the handlers below are unnamed because none is used: an event changes
// no record.
void OfOverrides::on_object_event(const EventObject::EventInfo&, const OfObject&)
{
    not_built("OfOverrides.on_object_event");
}
void OfOverrides::on_provider_path_change(OfObjectFactory&, const EventObject::EventInfo&, void*)
{
    not_built("OfOverrides.on_provider_path_change");
}
void OfOverrides::on_pending_promoted(OfObjectFactory&, const EventObject::EventInfo&, void*)
{
    not_built("OfOverrides.on_pending_promoted");
}
void OfOverrides::on_reference_attribute_event(OfObject&, const EventObject::EventInfo&, void*)
{
    not_built("OfOverrides.on_reference_attribute_event");
}
