#pragma once
// The frame every physical material class is built on: registration with
// the class factory, the subsurface group of an object and the candidates
// offered for it, read-only toggling that runs the class's rules again,
// the module data that blends the subsurface normal, and the upgrade that
// shows "automatic_sidedness" in files older than a class's threshold.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_base/core_version.h"
#include "qd_material_kit/shading_input.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/of_attr_dyn_evaluator.h"
#include "qd_of/of_class_callbacks.h"

class CtxEval;
class CtxShader;
class GuiIcon;
class ModuleObject;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;

// Adds the class from its enciphered class-definition text, gives it the
// icon (built by icon, when given, only once the class exists), appends it
// to classes, stores table as its callbacks and gives the table the parent
// class's members. A text the factory refuses registers nothing: null, and
// an error naming who registers.
OfClass* add_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text, const char* who,
                            OfClassCallbacks& table, const GuiIcon* (*icon)() = nullptr);

// Installs get_sss_group_tag_candidates on the prototype's attribute of
// that name when it is shown as tags (visual hint 29 or 30) without an
// enumeration; false when it is not installed.
bool install_sss_group_tag_candidates(OfClass& cls, const char* attr_name);
// Every subsurface group of the process, each enabled.
void get_sss_group_tag_candidates(const OfObject& object, const OfAttr& attr, CoreVector<CoreString>& names,
                                  CoreArray<bool>& enabled);

// Registers the group named by the attribute (first value) and stores its
// id in the physical material module given (a module constructor's), else
// the object's; the id, or ~0u when there is no such module or attribute.
uint32_t update_sss_group_id(OfObject& object, const char* attr_name, ModuleObject* module = nullptr);

// Flips FLAG_READ_ONLY to read_only and then runs the class's own rules
// (on_change) for the attribute, so that the attributes depending on it
// settle; nothing when the flag already has that state.
void change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only,
                                OfClassCallbacks::OnAttributeChange on_change);
void change_attribute_read_only(OfObject& object, const char* attr_name, const bool& read_only,
                                OfClassCallbacks::OnAttributeChange on_change);

// The module data of a material with a subsurface normal: an evaluator
// bound to the normal attribute that gives its texture's colour (or its
// shading variable, or its value) per sample, and keeps the attribute's
// value as the blend weight (m_value).
struct MaterialNormalData : OfAttrDynEvaluator {
    ShadingInput m_input;
};
// Bound to the attribute of that name; to preferred when that one is
// textured (an enabled texture), else to otherwise.
void* create_normal_module_data(const OfObject& object, const char* attr_name);
void* create_normal_module_data(const OfObject& object, const char* preferred, const char* otherwise);
// Null is accepted; true.
bool destroy_normal_module_data(const OfObject& object, void* data);
// Reads the bound attribute (or another, when given) again.
void resync_normal_module_data(void* data, const OfAttr* attr = nullptr);
// normal = w t + (1 - w) s, normalised (zero when not longer than 1e-8):
// t the evaluator's colour, w its weight, s the smoothed normal of the
// hit's world sample; without a hit, the fragment's shading normal when
// it has one made, else nothing of it.
void evaluate_normal(void* data, const CtxEval& eval, CtxShader& shader, RUzuzVec3<double>& normal);

// When the file is older than threshold (threshold - version greater than
// CoreVersion::epsilon), shows the object's "automatic_sidedness" and sets
// it to true; whether it did.
bool upgrade_automatic_sidedness(OfObject& object, const CoreVersion& version, const double& threshold);
