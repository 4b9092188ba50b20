#pragma once
// The records of the resync of referenced Alembic files: what is read again
// for one object when its files changed. The entry points are AbcScene's
// (abc_import.h).

#include "qd_alembic_io/abc_pivot_data.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"

struct AbcObjectUpdateData {
    bool is_loaded = false;
    // The file list's current modification times.
    CoreArray<long long> modification_times;
    // The geometry's data key at time 0; null for anything else.
    CoreString data_hash_key;
    // The key of all the object's properties at time 0.
    CoreString properties_hash_key;
    // The transform at its first sample: pivot values, or a base matrix.
    AbcPivotData pivot_data;
    int deformation_type = 0;
    unsigned int anim_frame_count = 0;
    unsigned int deform_frame_count = 0;
    CoreArray<double> anim_range;
    CoreArray<double> deform_range;
};
