#pragma once
// The kinematic attributes of objects made from Alembic transforms: made
// read-only and reset, given local values, or written from pivot values read
// from the file. The object's pivot mode decides which applies (0: the
// placement is its "base_matrix"; 1: the pivot values).

#include "qd_alembic_io/abc_pivot_data.h"

class OfObject;

class AbcSceneTools {
public:
    AbcSceneTools() = delete;

    // Every kinematic attribute but "inherit_transform" takes the read-only
    // state; with reset_values the translations, rotations, scales, shears
    // and pivots that may take a value of their own go back to identity.
    static void configure_objects_attributes(OfObject& object, const bool& read_only, const bool& reset_values);
    // Localizes (or drops the local values of) every kinematic attribute but
    // "base_matrix".
    static void localize_kinematic_attributes(OfObject& object, const bool& localize);
    // The pivot data's transform goes to the object's scene item, its matrix
    // to "base_matrix" (only when the data says it applies) and its inherit
    // flag to "inherit_transform". Put asleep, the object's change events
    // are held back until the end and sent then.
    static void set_pivot_attributes(OfObject& object, const AbcPivotData& pivot_data, bool put_asleep);
};
