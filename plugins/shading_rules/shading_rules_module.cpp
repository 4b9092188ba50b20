/*
 * Connects the rule table module to the application through a table of callbacks that registration
 * fills in. On load, the pre-deserialize step edits the parsed entries first; the deserialize step
 * then upgrades the attributes in version order, completes the column selection and finally lets
 * the module read the result. On save the module writes its table back into the attributes. The
 * cache class works apart from these callbacks and copies attribute values each time it is
 * refreshed. Attributes are looked up by name throughout, and the helpers pass over those an
 * object lacks.
 */
#include "shading_rules/shading_rules_module.h"

#include <memory>
#include <type_traits>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "qd_base/core_log.h"
#include "qd_base/core_version.h"
#include "qd_modules/module_shading_rules.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "shading_rules/shading_rules_class_text.h"

CORE_IMPLEMENT_CLASS(OdaShadingRules, ModuleOda)

typedef _ModuleShadingRulesCallbacks_ Callbacks;

ModuleOda* oda_shading_rules_new()
{
    return std::make_unique<OdaShadingRules>().release();
}  // the module system owns it

namespace {

const CoreString s_project_token("project:/");

// The margin keeps a version that equals the limit, but is stored a rounding error below it, from
// counting as older. A table saved at 0.93 is thus not below 0.93.
bool below(const CoreVersion& version, const double& limit) { return double(version) < limit - CoreVersion::epsilon; }

// Gives null for a missing attribute, so callers test the result before using it.
OfAttr* attr_of(OfObject& object, const char* name) { return object.attribute_exists(CoreString(name)); }

CoreVector<CoreString> strings_of(const OfAttr& attr)
{
    CoreVector<CoreString> values;
    attr.get_values(values, OfAttr::VALUE_PAGE_LIVE, true);
    return values;
}

// Does nothing unless both attributes exist, so a table without the former attribute keeps what
// the target already holds. The source is left in place.
void copy_strings(OfObject& object, const char* from, const char* to)
{
    OfAttr* source = attr_of(object, from);
    OfAttr* target = attr_of(object, to);
    if (source && target) target->set_string(strings_of(*source), nullptr);
}

// Replaces the whole filter list with the single class given.
void set_filter(OfObject& object, const char* name, const char* cls)
{
    if (OfAttr* attr = attr_of(object, name)) {
        CoreVector<CoreString> filters;
        filters.add(cls);
        attr->set_object_filters(filters, nullptr);
    }
}

// Keeps "values_states" at one entry per selected column. Call it after every change to the number
// of columns, or the two lists no longer match.
void match_states(OfObject& object, const unsigned int& count)
{
    if (OfAttr* states = attr_of(object, "values_states")) states->set_value_count(count, nullptr);
}

}  // namespace

const GuiIcon& get_shading_rules_icon()
{
    // The icon is built from pointers into the rasters, so the rasters must be constructed first
    // and live as long. Statics of one function are destroyed in reverse order, which keeps that
    // true at exit, and callers always get the same icon address.
    static GuiPluginIconRasters s_rasters(120, 150, 60, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    Callbacks* table = register_gui_plugin_class<Callbacks>(app, classes, get_shading_rules_class_text(),
                                                            get_shading_rules_icon(), "ShadingRules");
    // A refused class text yields no table; no slot is set then and the available columns are not
    // initialised.
    if (!table) return;
    ModuleObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_shading_rules_new;
    slots.on_pre_deserialize = &Callbacks::on_pre_deserialize;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
    slots.on_serialize_object = &Callbacks::on_serialize_object;
    slots.create_module = &Callbacks::declare_module;
    slots.destroy_module = &Callbacks::destroy_module;
    ModuleShadingRules::init_available_columns(app);
}

// Gives up ownership of the new module; destroy_module takes it back.
ModuleObject* Callbacks::declare_module(OfObject& object, OfObjectFactory&)
{
    return std::make_unique<ModuleShadingRules>(object).release();
}

bool Callbacks::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    // Taking ownership here deletes the module when the function returns; a null pointer is
    // harmless.
    std::unique_ptr<ModuleObject> owned(module);
    return true;
}

// The slot passes a const object, yet the module's table has to reach the attributes before they
// are saved, hence the cast. Prototypes and instances are left as they are.
void Callbacks::on_serialize_object(const OfObject& object)
{
    if (object.is_proto() || object.is_instance()) return;
    OfObject& writable = const_cast<OfObject&>(object);
    ModuleShadingRules* module = dynamic_cast<ModuleShadingRules*>(writable.get_module());
    if (!module) return;
    // All early returns come before this call, so each asleep() is followed by its awake().
    writable.asleep();
    module->fill_object(writable);
    writable.awake(true);
}

// The upgrades are separate steps, not alternatives: an old table passes through each later one,
// so their order matters. At 0.90 a selection of "whatever" becomes material, is_visible and then
// material, displacement, is_visible, with the state count going from 2 to 3.
void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions& options)
{
    if (object.is_proto() || object.is_instance()) return;
    OfAttr* selected = attr_of(object, "selected_columns");
    if (below(version, 0.92)) {
        // Tables before 0.91 and those of 0.91 use different names for the same data. The names
        // must match the stored ones letter for letter, because copy_strings passes over a missing
        // attribute silently.
        if (below(version, 0.91)) {
            copy_strings(object, "ShadingRulesFilters", "shading_rules_filters");
            copy_strings(object, "ShadingRulesMaterials", "material");
            copy_strings(object, "ShadingRulesVisibities", "is_visible");
        } else {
            copy_strings(object, "shading_rules_materials", "material");
            copy_strings(object, "shading_rules_visibilities", "is_visible");
        }
        if (selected) {
            CoreVector<CoreString> columns;
            columns.add("material");
            columns.add("is_visible");
            selected->set_string(columns, nullptr);
        }
        match_states(object, 2);
    }
    if (below(version, 0.93)) {
        set_filter(object, "material", "Material");
        set_filter(object, "clip_map", "Texture");
    }
    if (below(version, 0.94) && selected) {
        // "displacement" goes just before the former last column; a list
        // of one column gets it first, an empty list gets it alone.
        CoreVector<CoreString> columns = strings_of(*selected);
        if (columns.is_empty()) {
            columns.add("displacement");
        } else {
            // Doubling the last column makes room, and the next line overwrites the first of the
            // pair: material, is_visible becomes material, is_visible, is_visible and then
            // material, displacement, is_visible.
            columns.add(columns[columns.get_count() - 1]);
            columns[columns.get_count() - 2] = "displacement";
        }
        selected->set_string(columns, nullptr);
        match_states(object, columns.get_count());
    }
    // Runs for every version. Missing static columns go to the end and the user's order is kept,
    // so lights, material becomes lights, material, is_visible.
    if (selected) {
        CoreVector<CoreString> statics;
        ModuleShadingRules::get_static_column_names(statics);
        CoreVector<CoreString> columns = strings_of(*selected);
        bool appended = false;
        for (const CoreString& name : statics)
            if (!columns.exists(name)) {
                columns.add(name);
                appended = true;
            }
        // A complete selection is not written again, so its attributes stay untouched.
        if (appended) {
            selected->set_string(columns, nullptr);
            match_states(object, columns.get_count());
        }
    }
    if ((options.m_mode & OfSerialOptions::MODE_PASTE) != 0)
        if (OfAttr* info = attr_of(object, "override_info")) info->remove_all();
    // Must stay last: the module sets itself up from the columns and states completed above.
    if (ModuleShadingRules* module = dynamic_cast<ModuleShadingRules*>(object.get_module())) module->init(object);
}

bool Callbacks::rewrite_override_path(CoreString& path, const CoreString& root)
{
    // Only a leading token, and never twice: a path rewritten at an earlier
    // load already starts with the root.
    if (root.is_empty() || !path.begins_with(s_project_token) || path.begins_with(root)) return false;
    path = root + path.sub_string(s_project_token.get_length());
    return true;
}

// Works on the parsed group and not on the attribute, so the values are already rewritten when
// they are read from it. Without a root or an entry the group is unchanged.
void Callbacks::on_pre_deserialize(OfObject& object, const CoreVersion&, ParserGroup& group)
{
    if (!attr_of(object, "override_info")) return;
    CoreString root;
    if (!object.get_custom_data(s_project_root_key, root) || root.is_empty()) return;
    ParserEntry* entry = group.get_entry(CoreString("override_info"));
    if (!entry) return;
    for (unsigned int i = 0; i < entry->get_value_count(); ++i) {
        if (!entry->is_value_string(i)) continue;
        CoreString path = entry->get_string(i);
        if (!rewrite_override_path(path, root)) continue;
        // The path is logged after the rewrite, so the message shows the new one.
        CORE_LOG_INFO("replace_search_token: " << s_project_token << " entry: " << path << " \n");
        entry->set_string(path, i);
    }
}

void OdaShadingRules::refresh(OfObject& object)
{
    ModuleOda::refresh(object);
    // Each list is emptied first, so a missing attribute leaves it empty rather than with values
    // of an earlier refresh. The element type picks the read call at compile time: raw values for
    // object pointers, the three-argument form for strings, the plain form for the rest.
    const auto read = [&object](const char* name, auto& out) {
        out.remove_all();
        if (const OfAttr* attr = object.attribute_exists(CoreString(name))) {
            if constexpr (std::is_same_v<std::decay_t<decltype(out)>, CoreVector<OfObject*>>)
                attr->get_raw_values(out, OfAttr::VALUE_PAGE_LIVE, true);
            else if constexpr (std::is_same_v<std::decay_t<decltype(out)>, CoreVector<CoreString>>)
                attr->get_values(out, OfAttr::VALUE_PAGE_LIVE, true);
            else
                attr->get_values(out, OfAttr::VALUE_PAGE_LIVE);
        }
    };
    read("selected_columns", selected_columns);
    read("shading_rules_is_active", shading_rules_is_active);
    read("shading_rules_filters", shading_rules_filters);
    read("is_visible", is_visible);
    read("material", material);
    read("displacement", displacement);
    read("shading_variables", shading_variables);
    read("enable_motion_blur", enable_motion_blur);
    read("raytrace_offset", raytrace_offset);
    read("unseen_by_camera", unseen_by_camera);
    read("unseen_by_rays", unseen_by_rays);
    read("cast_shadows", cast_shadows);
    read("receive_shadows", receive_shadows);
    read("is_emitter", is_emitter);
    // Single values are read by hand with a default for a missing attribute: false here, 0 for the
    // priority and null for the lookup paths.
    const OfAttr* dirtiness = object.attribute_exists(CoreString("internal_dirtiness"));
    internal_dirtiness = dirtiness && dirtiness->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
    read("lights", lights);
    read("matte_object", matte_object);
    read("matte_color", matte_color);
    read("matte_alpha", matte_alpha);
    read("clip_map", clip_map);
    read("runtime_materials", runtime_materials);
    read("children_shading_ruless", children_shading_ruless);
    const OfAttr* priority = object.attribute_exists(CoreString("data_source_priority"));
    data_source_priority = priority ? priority->get_long(0, OfAttr::VALUE_PAGE_LIVE) : 0;
    read("values_states", values_states);
    read("override_info", override_info);
    const OfAttr* paths = object.attribute_exists(CoreString("lookup_paths"));
    lookup_paths = paths ? paths->get_object(0, OfAttr::VALUE_PAGE_LIVE, true) : nullptr;
}
