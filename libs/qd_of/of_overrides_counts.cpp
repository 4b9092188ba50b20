// Counts of the override store by state: the applied and the stored
// overrides, objects and attributes together or apart.
#include "qd_of/of_overrides.h"

// All counts come down to two counters, one for objects and one for attributes, called with a
// state filter; the combined forms add the two, so 2 objects and 5 attributes give 7. The path and
// search mode are handed through unchanged, so each function here selects records by the same
// rules and differs only in state and kind.
uint32_t OfOverrides::get_override_count(const CoreString& source_path, const uint32_t& search_mode,
                                         const OverrideState& state) const
{
    return get_overriden_object_count(source_path, search_mode, state) +
           get_overriden_attribute_count(source_path, search_mode, state);
}

uint32_t OfOverrides::get_applied_count(const CoreString& source_path, const uint32_t& search_mode) const
{
    return get_override_count(source_path, search_mode, OVERRIDE_STATE_APPLIED);
}

uint32_t OfOverrides::get_applied_object_count(const CoreString& source_path, const uint32_t& search_mode) const
{
    return get_overriden_object_count(source_path, search_mode, OVERRIDE_STATE_APPLIED);
}

uint32_t OfOverrides::get_applied_attribute_count(const CoreString& source_path, const uint32_t& search_mode) const
{
    return get_overriden_attribute_count(source_path, search_mode, OVERRIDE_STATE_APPLIED);
}

// The stored counts mirror the applied ones and differ only in the state passed on, so a change to
// one set usually belongs in the other as well.
uint32_t OfOverrides::get_stored_count(const CoreString& source_path, const uint32_t& search_mode) const
{
    return get_override_count(source_path, search_mode, OVERRIDE_STATE_STORED);
}

uint32_t OfOverrides::get_stored_object_count(const CoreString& source_path, const uint32_t& search_mode) const
{
    return get_overriden_object_count(source_path, search_mode, OVERRIDE_STATE_STORED);
}

uint32_t OfOverrides::get_stored_attribute_count(const CoreString& source_path, const uint32_t& search_mode) const
{
    return get_overriden_attribute_count(source_path, search_mode, OVERRIDE_STATE_STORED);
}
