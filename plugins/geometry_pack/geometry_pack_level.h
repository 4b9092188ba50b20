#pragma once
// The level a subdivided sub-object of a geometry pack is refined to: one
// fixed value, or per sub-object from the sharpness of its creases or from
// a geometry property, clamped to a range. The builders read both groups of
// settings once and put their text in their piece keys.

#include <cstdint>

#include "qd_base/core_string.h"

class ModuleObject;
class OfObject;

struct TessellationLevelSettings {
    bool active = false;
    uint32_t level = 0;
    uint32_t property_id = 0xFFFFFFFFu;  // no property
    int32_t min = 0;
    int32_t max = 0;
    int32_t offset = 0;
};

struct CreaseLevelSettings {
    bool active = false;
    int32_t min = 0;
    int32_t max = 0;
    int32_t offset = 0;
};

TessellationLevelSettings read_tessellation_level_settings(const OfObject& object);
CreaseLevelSettings read_crease_level_settings(const OfObject& object);

// The level of the sub-object whose geometry is entry index of the
// object's GEOMETRY stage (fetched from the module). Creases, when driven
// and found, decide alone; then the property, when driven; else the fixed
// level. Each fallback warns (at verbosity 2 or more).
int32_t compute_tessellation_level(ModuleObject& module, const TessellationLevelSettings& settings,
                                   const CreaseLevelSettings& crease, const uint32_t& index);

// Both groups as the text the piece keys carry.
CoreString get_level_settings_text(const TessellationLevelSettings& settings, const CreaseLevelSettings& crease);
