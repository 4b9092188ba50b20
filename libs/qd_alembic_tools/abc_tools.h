#pragma once
// AbcTools: what the modules of the Alembic object classes call on an
// Alembic-made object, reaching its wrapper through the object's module
// data: its variables, its transform at a time, the preparation of a new
// object's attributes, and the attribute operations of the scene library.

#include "qd_alembic_io/abc_pivot_data.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_transform.h"

class OfObject;
class OfObjectVariableValue;

class AbcTools {
public:
    AbcTools() = default;
    AbcTools(const AbcTools&) = default;
    AbcTools& operator=(const AbcTools&) { return *this; }
    AbcTools& operator=(AbcTools&&) { return *this; }

    // Gives the wrapper the object's whole set of variables (known ones keep
    // their records) and loads them; the positions of those not found are
    // appended to ids.
    static void register_variables(OfObject& object, const CoreBasicArray<OfObjectVariableValue*>& values,
                                   CoreVector<unsigned int>& ids);
    static void unregister_variables(OfObject& object, const CoreBasicArray<OfObjectVariableValue*>& values);
    // The file's pivot values of an animated object in pivot mode 1, else
    // the scene item's own transform.
    static void get_transform_at(OfObject& object, RUzuzTransform& transform, const double& time);
    // The attributes the system sets can be neither disabled nor muted.
    static void init_object(OfObject& object);
    static void configure_objects_attributes(OfObject& object, const bool& read_only, const bool& reset_values);
    static void localize_kinematic_attributes(OfObject& object, const bool& localize);
    static void set_pivot_attributes(OfObject& object, const AbcPivotData& pivot_data, bool put_asleep);
};
