/*
 * Static entry points that find the Alembic wrapper behind an object and hand it the work on
 * variables and on the pivot transform. An object without a wrapper is left alone by the variable
 * calls, and its transform comes from its scene item instead. The remaining attribute operations
 * pass straight through to AbcSceneTools, so they do not need a wrapper here.
 */
#include "qd_alembic_tools/abc_tools.h"

#include "qd_alembic_scene/abc_scene_tools.h"
#include "qd_alembic_tools/abc_tools_object_wrapper.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_vars.h"

namespace {

// The attributes of the Alembic object classes that the system sets.
const char* const s_system_attributes[] = {
    "filename", "filename_sys", "object_name", "pivot_mode", "anim_frame_count", "deform_frame_count",
    "frame_offset", "animation_behavior", "force_animation_range", "animation_range", "deformation_behavior",
    "force_deformation_range", "deformation_range", "horizontal_aperture", "vertical_aperture", "focal_length",
    "horizontal_field_of_view", "vertical_field_of_view", "film_offset", "lens_ratio", "fit_mode",
    "visibility_type"};

// The cast is unchecked: the module data must be null or point to an AbcToolsObjectWrapper. Null
// stays null, which the callers test for.
AbcToolsObjectWrapper* wrapper_of(const OfObject& object)
{
    return static_cast<AbcToolsObjectWrapper*>(object.get_module_data());
}

}  // namespace

void AbcTools::register_variables(OfObject& object, const CoreBasicArray<OfObjectVariableValue*>& values,
                                  CoreVector<unsigned int>& ids)
{
    AbcToolsObjectWrapper* wrapper = wrapper_of(object);
    if (!wrapper) return;
    const CoreVector<AbcInput::AbcVariable>& known = wrapper->get_variables();
    // One record per value, at the same position, because the positions reported in ids refer to
    // values.
    CoreArray<AbcInput::AbcVariable> variables(values.get_count());
    for (unsigned int i = 0; i < values.get_count(); ++i) {
        bool found = false;
        for (const AbcInput::AbcVariable& record : known) {
            // Records are matched by the value's address, not by its name, so a known value keeps
            // its record even if its name has changed since.
            if (record.user_data != values[i]) continue;
            variables[i] = record;
            found = true;
            break;
        }
        if (found) continue;
        variables[i] = AbcInput::AbcVariable();
        // A null value that matches no record still takes its place in the array, as a record
        // without a name.
        if (values[i]) variables[i].name = values[i]->get_variable_name();
        variables[i].user_data = values[i];
    }
    wrapper->set_and_load_variables(variables, ids);
}

void AbcTools::unregister_variables(OfObject& object, const CoreBasicArray<OfObjectVariableValue*>& values)
{
    if (AbcToolsObjectWrapper* wrapper = wrapper_of(object)) wrapper->remove_variables(values);
}

void AbcTools::get_transform_at(OfObject& object, RUzuzTransform& transform, const double& time)
{
    AbcToolsObjectWrapper* wrapper = wrapper_of(object);
    if (wrapper && wrapper->get_pivot_mode() != AbcToolsObjectWrapper::PIVOT_MODE_MATRIX && wrapper->is_animated()) {
        bool moving = false;
        // The time is mapped twice, first to the object's evaluation time and then into its
        // animation. The moving flag is required by the call and not used.
        const double t = wrapper->get_evaluation_time_for_object(time);
        transform = wrapper->get_pivot_values_at(wrapper->get_time_in_animation(t, moving));
        return;
    }
    // When the module is no scene item either, transform keeps what the caller put in it.
    if (const ModuleSceneItem* item = dynamic_cast<const ModuleSceneItem*>(object.get_module()))
        item->compute_transform_at(time, transform);
}

void AbcTools::init_object(OfObject& object)
{
    for (const char* name : s_system_attributes) {
        OfAttr* attr = object.attribute_exists(name);
        // The list covers several object classes, so an object need not have every attribute named
        // in it.
        if (!attr) continue;
        attr->set_can_disable(false);
        attr->set_can_mute_local_value(false);
    }
}

void AbcTools::configure_objects_attributes(OfObject& object, const bool& read_only, const bool& reset_values)
{
    AbcSceneTools::configure_objects_attributes(object, read_only, reset_values);
}

void AbcTools::localize_kinematic_attributes(OfObject& object, const bool& localize)
{
    AbcSceneTools::localize_kinematic_attributes(object, localize);
}

void AbcTools::set_pivot_attributes(OfObject& object, const AbcPivotData& pivot_data, bool put_asleep)
{
    AbcSceneTools::set_pivot_attributes(object, pivot_data, put_asleep);
}
