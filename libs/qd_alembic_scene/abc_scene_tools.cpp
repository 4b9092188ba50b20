#include "qd_alembic_scene/abc_scene_tools.h"

#include "qd_base/core_array.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace {

struct KinematicAttribute {
    const char* name;
    bool read_only;  // configure_objects_attributes makes it read-only
    bool reset;      // and, asked to, resets it to reset_value
    double reset_value;
    bool localize;   // localize_kinematic_attributes visits it
};

// In the order the operations visit them.
const KinematicAttribute s_kinematic_attributes[] = {
    {"translate", true, true, 0.0, true},
    {"rotate", true, true, 0.0, true},
    {"scale", true, true, 1.0, true},
    {"shear", true, true, 0.0, true},
    {"rotation_order", true, false, 0.0, true},
    {"translate_offset", true, true, 0.0, true},
    {"rotate_offset", true, true, 0.0, true},
    {"scale_offset", true, true, 1.0, true},
    {"rotation_offset_order", true, false, 0.0, true},
    {"scale_pivot", true, true, 0.0, true},
    {"scale_pivot_offset", true, true, 0.0, true},
    {"rotate_pivot", true, true, 0.0, true},
    {"rotate_pivot_offset", true, true, 0.0, true},
    {"base_matrix", true, false, 0.0, false},
    {"inherit_transform", false, false, 0.0, true},
};

// An instance's inherited values belong to its source.
bool may_take_own_value(const OfObject& object, const OfAttr& attr) { return !object.is_instance() || attr.is_local(); }

} // namespace

void AbcSceneTools::configure_objects_attributes(OfObject& object, const bool& read_only, const bool& reset_values)
{
    for (const KinematicAttribute& entry : s_kinematic_attributes) {
        if (!entry.read_only) continue;
        OfAttr* attr = object.get_attribute(entry.name);
        if (!attr) continue;
        attr->set_read_only(read_only);
        if (entry.reset && reset_values && may_take_own_value(object, *attr))
            attr->set_vec3d(RUzuzVec3<double>(entry.reset_value, entry.reset_value, entry.reset_value), nullptr);
    }
}

void AbcSceneTools::localize_kinematic_attributes(OfObject& object, const bool& localize)
{
    for (const KinematicAttribute& entry : s_kinematic_attributes) {
        if (!entry.localize) continue;
        if (OfAttr* attr = object.get_attribute(entry.name)) attr->localize(localize, nullptr);
    }
}

void AbcSceneTools::set_pivot_attributes(OfObject& object, const AbcPivotData& pivot_data, bool put_asleep)
{
    if (put_asleep) object.asleep();
    if (ModuleSceneItem* item = dynamic_cast<ModuleSceneItem*>(object.get_module()))
        item->set_transform(pivot_data.m_transform);
    OfAttr* matrix = object.get_attribute("base_matrix");
    // A matrix of another size (a moved-from pivot data) would resize the
    // attribute; only a whole one is written.
    if (matrix && may_take_own_value(object, *matrix) && pivot_data.m_use_matrix && pivot_data.m_matrix.get_count() == 16)
        matrix->set_double(pivot_data.m_matrix, nullptr);
    OfAttr* inherit = object.get_attribute("inherit_transform");
    if (inherit && may_take_own_value(object, *inherit)) inherit->set_bool(pivot_data.m_inherits, 0, nullptr);
    // Woken without discarding: what changed while asleep is announced now.
    if (put_asleep) object.awake(false);
}
