#pragma once
// The parameters and metadata of a compiled shader, described for the
// texture module: type, component count, defaults, whether an output, and
// how to present each as an object attribute (hint, flags, container,
// ranges).

#include <cstdint>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"

struct OSLShaderMetadata {
    CoreString name;
    int32_t type = 0;          // OfAttr::Type: TYPE_LONG, TYPE_DOUBLE or TYPE_STRING
    uint32_t value_count = 0;  // 1, 3 or 16
    CoreVector<CoreVariant> values;
    CoreHashTable<CoreString, OSLShaderMetadata> metadata;
};

struct OSLShaderParamDesc {
    // As OSLShaderParam.
    CoreString name;
    int32_t type = 0;
    uint32_t value_count = 0;
    bool dynamic = false;
    CoreVector<CoreVariant> values;
    int32_t semantic = 0;
    // Presentation.
    bool is_output = false;
    int32_t visual_hint = 0;  // OfAttr::VisualHint
    uint32_t flags = 0;       // OfAttr FLAG_ bits
    int32_t container = 0;    // OfAttr::Container
    CoreHashTable<CoreString, OSLShaderMetadata> metadata;
    double min = 0.0, max = 0.0, ui_min = 0.0, ui_max = 0.0;
    // 1 min, 2 max, 4 ui_min, 8 ui_max: which of the four are set.
    uint32_t range_mask = 0;
    // The declared array length: 0 for no array, -1 for one of any length.
    // The rest describes one element.
    int32_t array_length = 0;
};

// Empties both tables and fills them from the compiled shader; false (the
// tables empty) when the file cannot be read as one. Any thread, no lock.
bool osl_scan_params(const CoreString& compiled_file, CoreHashTable<CoreString, OSLShaderParamDesc>& parameters,
                     CoreHashTable<CoreString, OSLShaderMetadata>& metadata);
