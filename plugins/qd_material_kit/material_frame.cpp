/*
 * Holds the plumbing that material classes share, from registration and attribute upkeep to the
 * evaluation of a blended subsurface normal. The normal's data is created from an object's
 * attribute, read again by resync_normal_module_data when that attribute changes, evaluated per
 * sample and finally handed to destroy_normal_module_data. It travels as an untyped pointer, so
 * each function casts it back to MaterialNormalData and must be given nothing else. The subsurface
 * group functions work on the registry that ModulePhysicalMaterial keeps for the whole process.
 */
#include "qd_material_kit/material_frame.h"

#include <memory>

#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_pbr_modules/module_physical_material.h"

OfClass* add_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text, const char* who,
                            OfClassCallbacks& table, const GuiIcon* (*icon)())
{
    OfClass* cls = app.get_factory().get_classes().add(text);
    if (!cls) {
        CORE_LOG_ERROR(who << ": the class factory refused the class-definition text; the class is not registered.\n");
        return nullptr;
    }
    if (icon) cls->set_icon(icon());
    classes.add(cls);
    // The table is attached before init_parent_callbacks runs on the class. Only its reference is
    // passed, and the class has already been added to the caller's vector by then.
    cls->set_callbacks(table);
    table.init_parent_callbacks(*cls);
    return cls;
}

bool install_sss_group_tag_candidates(OfClass& cls, const char* attr_name)
{
    OfAttr* attr = cls.get_proto().attribute_exists(CoreString(attr_name));
    if (!attr || attr->get_enum()) return false;
    const OfAttr::VisualHint hint = attr->get_visual_hint();
    if (hint != OfAttr::VISUAL_HINT_TAG && hint != OfAttr::VISUAL_HINT_TAG_MENU) return false;
    attr->set_tag_candidate_callback(&get_sss_group_tag_candidates);
    return true;
}

void get_sss_group_tag_candidates(const OfObject&, const OfAttr&, CoreVector<CoreString>& names,
                                  CoreArray<bool>& enabled)
{
    ModulePhysicalMaterial::get_global_sss_group_names(names);
    // Sized after the names are fetched, so both lists have the same length and every name has its
    // flag.
    enabled = CoreArray<bool>(names.get_count());
    for (unsigned int i = 0; i < names.get_count(); ++i) enabled[i] = true;
}

uint32_t update_sss_group_id(OfObject& object, const char* attr_name, ModuleObject* given)
{
    // A module under construction is passed in because the object may not hold it yet. A module of
    // another type casts to null and ends in the ~0u return.
    ModulePhysicalMaterial* module = dynamic_cast<ModulePhysicalMaterial*>(given ? given : object.get_module());
    const OfAttr* attr = object.attribute_exists(CoreString(attr_name));
    if (!module || !attr) return ~0u;
    const uint32_t id = ModulePhysicalMaterial::register_sss_group(attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true));
    module->set_sss_group_id(id);
    return id;
}

void change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only,
                                OfClassCallbacks::OnAttributeChange on_change)
{
    // Besides saving work, this ends the recursion when on_change leads back here with the same
    // state.
    if (attr.is_read_only() == read_only) return;
    attr.set_read_only(read_only);
    // The callback takes this argument by reference, so it needs a variable; whatever it writes
    // there is dropped.
    int scratch = 0;
    if (on_change) on_change(object, attr, scratch, 0);
}

void change_attribute_read_only(OfObject& object, const char* attr_name, const bool& read_only,
                                OfClassCallbacks::OnAttributeChange on_change)
{
    if (OfAttr* attr = object.get_attribute(CoreString(attr_name)))
        change_attribute_read_only(object, *attr, read_only, on_change);
}

// ---- Subsurface normal --------------------------------------------------------------------------

namespace {
void evaluate_normal_input(void* user, const CtxEval& eval, CtxShader& shader, float out[3])
{
    // The user pointer is the data object itself, as registered by resync_normal_module_data.
    const ShadingInput& input = static_cast<const MaterialNormalData*>(user)->m_input;
    RUzuzVec4<float> value;
    input.evaluate_value(input, eval, shader, value);
    out[0] = value.x;
    out[1] = value.y;
    out[2] = value.z;
}
} // namespace

void resync_normal_module_data(void* data, const OfAttr* attr)
{
    MaterialNormalData* normal = static_cast<MaterialNormalData*>(data);
    if (!normal) return;
    if (attr) normal->set_attribute(attr);
    else normal->resync_attribute();
    const OfAttr* bound = normal->get_attribute();
    // Everything derived from the earlier attribute is cleared before the null check, so data left
    // without an attribute keeps no old input, weight or callback.
    normal->m_input = ShadingInput();
    normal->m_value = 0.0;
    normal->set_callback(nullptr, nullptr);
    if (!bound) return;
    read_scalar_input(*bound, normal->m_input);
    normal->m_value = bound->get_double(0);
    // The callback holds a raw pointer to this very object, so the data must stay at its address:
    // a copy would still evaluate through the original.
    normal->set_callback(&evaluate_normal_input, normal);
}

void* create_normal_module_data(const OfObject& object, const char* attr_name)
{
    // The unique_ptr frees the data if the binding throws. After release the caller owns it and
    // returns it through destroy_normal_module_data.
    auto data = std::make_unique<MaterialNormalData>();
    resync_normal_module_data(data.get(), object.attribute_exists(CoreString(attr_name)));
    return data.release();
}

void* create_normal_module_data(const OfObject& object, const char* preferred, const char* otherwise)
{
    const OfAttr* first = object.attribute_exists(CoreString(preferred));
    // A preferred attribute that exists but has no enabled texture is passed over, even when the
    // other has none either.
    return create_normal_module_data(object, first && first->is_textured(true) ? preferred : otherwise);
}

bool destroy_normal_module_data(const OfObject&, void* data)
{
    // Deleting through the concrete type is what runs the right destructor; the void pointer alone
    // could not.
    std::unique_ptr<MaterialNormalData> owned(static_cast<MaterialNormalData*>(data));
    return true;
}

void evaluate_normal(void* data, const CtxEval& eval, CtxShader& shader, RUzuzVec3<double>& normal)
{
    typedef RUzuzVec3<double> Vec;
    const MaterialNormalData* normal_data = static_cast<const MaterialNormalData*>(data);
    if (!normal_data) {
        normal = Vec(0.0, 0.0, 0.0);
        return;
    }
    // Starts at zero so that an evaluator that writes nothing contributes no direction.
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    normal_data->evaluate_rgba(eval, shader, color);
    const Vec t(color[0], color[1], color[2]);
    Vec s(0.0, 0.0, 0.0);
    if (CtxFragment* fragment = shader.m_fragment) {
        // The hit's smoothed normal comes first. The fragment's own sample is read only when it is
        // not stale, and otherwise s stays zero and only the texture counts.
        if (const GeometryIntersection* intersection = fragment->get_intersection())
            s = intersection->get_world_sample(eval).get_smoothed_normal();
        else if (!fragment->is_sample_stale())
            s = fragment->get_shading_sample(eval).get_normal();
    }
    const double w = normal_data->m_value;
    // Opposite directions can cancel: t = (0, 0, 1) and s = (0, 0, -1) at w = 0.5 sum to zero. The
    // length test then gives a zero normal instead of a division by zero.
    const Vec blended = t * w + s * (1.0 - w);
    const double length = blended.length();
    normal = length > 1e-8 ? blended / length : Vec(0.0, 0.0, 0.0);
}

bool upgrade_automatic_sidedness(OfObject& object, const CoreVersion& version, const double& threshold)
{
    // Written as a negated comparison so that a NaN difference also means no upgrade. A file
    // exactly at the threshold gives 0 and is left alone.
    if (!(threshold - version.get_value() > CoreVersion::epsilon)) return false;
    OfAttr* attr = object.attribute_exists(CoreString("automatic_sidedness"));
    if (!attr) return false;
    attr->set_hidden(false);
    attr->set_bool(true, 0);
    return true;
}
