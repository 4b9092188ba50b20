// The GUI's preferences: what it declares in the host's store, what each
// change does, the preview light set and its pick, and the setters of the
// application-wide display settings with their events.
#include <algorithm>
#include <set>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_light.h"
#include "qd_modules/module_tool.h"
#include "qd_of/of_action.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"

namespace {

// These keys name the categories both when populate_prefs adds them and when
// on_gui_app_prefs_attribute_change picks a branch, so a category declared under another spelling
// would reach the handler and match nothing.
const char* const s_user_interface = "user_interface";
const char* const s_color_management = "color_management";
const char* const s_scripting = "scripting";
const char* const s_layout = "layout";
const char* const s_rendering = "rendering";

// Preset values are stored as text, so a mode number such as 2 has to become "2" before it goes to
// add_preset.
CoreString number_text(const int& value)
{
    CoreString text;
    text += value;
    return text;
}

// One preset per mode, labelled by the mode's name in title case.
template <typename Mode>
void add_mode_presets(AppItemPreferences& item, const int& count, const char* (*name_of)(const Mode&))
{
    // An item that already has presets is left alone, so a second declaration does not list each
    // mode twice. Otherwise name_of is asked for 0 up to count - 1, which means count must not
    // exceed the modes that have a name.
    if (item.get_preset_count() > 0) return;
    for (int i = 0; i < count; ++i)
        item.add_preset(CoreString(name_of(static_cast<Mode>(i))).get_lower_case().get_title(), number_text(i));
}

// For items whose labels and values are written out by hand. Each pair is label first, then the
// value as text, and an item that already has presets keeps them untouched.
void add_presets(AppItemPreferences& item, std::initializer_list<std::pair<const char*, const char*>> presets)
{
    if (item.get_preset_count() > 0) return;
    for (const auto& preset : presets) item.add_preset(preset.first, preset.second);
}

// Sets two separate ranges: min and max are the limits clamped() applies, while the ui pair is not
// consulted there. With 0 to 500 and a ui range of 0 to 100, a value of 300 therefore passes
// clamped() unchanged.
void set_ranges(AppItemPreferences& item, const double& min, const double& max, const double& ui_min,
                const double& ui_max)
{
    item.set_range(min, max);
    item.enable_range(true);
    item.set_ui_range(ui_min, ui_max);
    item.enable_ui_range(true);
}

// Limits a value on reading and leaves the item itself as it is. With the 0 to 10 range of
// gizmo_size, a stored 12 is read as 10; an item without an enabled range gives back its value as
// stored.
double clamped(const AppItemPreferences& item, const double& value)
{
    if (!item.is_range_enabled()) return value;
    return std::clamp(value, item.get_range_min(), item.get_range_max());
}

// The detour through double lets whole numbers share clamped() with the fractional items; a 32-bit
// integer survives it exactly. For sub_menu_show_delay, with its range of 10 to 2000, a stored 5
// is read as 10.
int32_t long_value(const AppItemPreferences& item)
{
    return static_cast<int32_t>(clamped(item, static_cast<double>(item.get_long_value())));
}

double double_value(const AppItemPreferences& item) { return clamped(item, item.get_double_value()); }

// The value as text: an enumeration item reads as its label.
CoreString value_text(AppItemPreferences& item)
{
    // Both the attribute and its enumeration may be absent, and the number may have no label; each
    // of these cases falls through to the item's plain value text.
    if (OfAttr* attr = item.get_item_attribute_from_vars())
        if (const OfEnum* e = attr->get_enum()) {
            CoreString label;
            if (OfEnum::get_label_from_value(label, item.get_long_value(), e)) return label;
        }
    return item.get_value_text();
}

// Writes a text into the item (an enumeration item by its label); false
// when the item cannot take it.
bool write_value_text(AppItemPreferences& item, const CoreString& text)
{
    if (OfAttr* attr = item.get_item_attribute_from_vars())
        if (const OfEnum* e = attr->get_enum()) {
            // An index at or past the value count means the label was not found. The item is then
            // left unchanged and the caller gets false, instead of a value being read from outside
            // the enumeration.
            const unsigned int index = e->find_label_index(text);
            if (index >= e->get_value_count()) return false;
            item.set_long_value(e->get_value(index));
            return true;
        }
    return item.set_value_from_text(text);
}

// False for an object without a module, so callers can test any non-null object. A true result is
// what makes the later static_cast to ModuleGroup valid.
bool is_module_of(const OfObject& object, const CoreClassInfo& info)
{
    const ModuleObject* module = object.get_module();
    return module && module->is_kindof(info);
}

// Looks only at the direct embedded objects, not at what those embed in turn. Callers use the
// answer to decide whether evaluation has to be stopped before they touch the set.
bool has_protected_embedded_object(const OfObject& object)
{
    for (const OfObject* embedded : object.get_embedded_objects())
        if (embedded && embedded->is_protected()) return true;
    return false;
}

// The lights of a group, each once, descending into the groups it holds.
void collect_lights(const OfObject& group, std::vector<OfObject*>& lights, std::set<const OfObject*>& seen)
{
    // Recording the group before descending ends the recursion when groups contain each other: if
    // A holds B and B holds A, the second visit to A returns at once.
    if (!seen.insert(&group).second) return;
    CoreVector<OfObject*> objects;
    // The module is cast without a check, so the object passed in must already be known to be a
    // group. Both the recursive call below and pick_previz_light_set_callback test this with
    // is_module_of first.
    static_cast<const ModuleGroup*>(group.get_module())->get_objects(objects);
    for (OfObject* object : objects) {
        if (!object) continue;
        if (is_module_of(*object, ModuleLight::class_info())) {
            // The same light can be reached through several groups. The search keeps its first
            // position in the list, so the order of discovery is preserved and no light is copied
            // twice later.
            if (std::find(lights.begin(), lights.end(), object) == lights.end()) lights.push_back(object);
        } else if (is_module_of(*object, ModuleGroup::class_info())) {
            collect_lights(*object, lights, seen);
        }
    }
}

// Hands the group its whole list of lights in one call and then forces its references to update,
// so the two steps belong together. The object must be a group; one without a module is skipped
// silently.
void fill_group(OfObject& group, const CoreVector<OfObject*>& lights)
{
    ModuleGroup* module = static_cast<ModuleGroup*>(group.get_module());
    if (!module) return;
    module->set_inclusion_objects(lights);
    module->force_update_references();
}

// The previous value of each item the declaration made hidden or
// read-only is the host's business; declaring again keeps presets once.
AppItemPreferences* declared(AppItemPreferences* item, const char* doc = nullptr)
{
    // Passes the item through so that a declaration and its description fit in one expression. A
    // null item comes back as null, which is why callers that go on to set hints or ranges test
    // the result.
    if (item && doc) item->set_doc(doc);
    return item;
}

} // namespace

// ---- Declaration ---------------------------------------------------------------------------------

bool GuiApp::populate_prefs()
{
    // The host's own categories must exist before anything is added here; if the base declaration
    // fails, nothing of the GUI's is declared and the failure is passed on.
    if (!AppObject::populate_prefs()) return false;
    AppPreferences& prefs = get_preferences();
    if (!prefs.category_exists("general")) CORE_LOG_WARNING("general category is not created\n");

    AppCategoryPreferences* rendering = prefs.add_category(s_rendering);
    if (OfObject* object = rendering->get_object_category_from_vars())
        if (OfAttr* attr = object->attribute_exists("previz_light_set")) {
            bool has_action = false;
            // The action is searched for by name first, so declaring the preferences again does
            // not attach a second pick action to the same attribute.
            for (const OfAction* action : attr->get_actions())
                has_action = has_action || (action && action->get_name() == "pick_previz_light_set");
            if (!has_action)
                if (OfAction* action = attr->add_action("pick_previz_light_set"))
                    action->set_callback(&GuiApp::pick_previz_light_set_callback);
        }
    // Our stand-in host has no handler of its own for this category.
    rendering->connect_attrs_change(&GuiApp::gui_app_prefs_attribute_change);

    AppCategoryPreferences& ui = *prefs.add_category(s_user_interface);
    AppItemPreferences* scheme = ui.add_long("color_scheme", 0, nullptr, nullptr);
    // Scheme labels drop the first seven characters of the name and go to title case: a name
    // spelled SCHEME_DARK would become DARK, then dark, then Dark. The preset value is the
    // scheme's number as text.
    if (scheme && scheme->get_preset_count() == 0)
        for (int s = 0; s < GuiColorScheme::SCHEME_COUNT; ++s) {
            const CoreString name = GuiColorScheme::get_scheme_name(GuiColorScheme::Scheme(s));
            scheme->add_preset(name.sub_string(7).get_lower_case().get_title(), number_text(s));
        }
    // The dark scheme is applied directly, whatever value the item holds. The item is hidden, and
    // the change handler accepts a change to it without acting on it.
    set_color_scheme(*GuiColorScheme::get_scheme(GuiColorScheme::SCHEME_DARK));
    if (scheme) scheme->set_hidden(true);

    // The presets are scale factors, so "125%" stores 1.25. The item is read-only, and the change
    // handler has no branch for it.
    if (AppItemPreferences* font = ui.add_double("font_size", 1.0, nullptr, nullptr)) {
        add_presets(*font, {{" 50%", "0.5"},
                            {" 75%", "0.75"},
                            {"100%", "1"},
                            {"125%", "1.25"},
                            {"150%", "1.5"},
                            {"175%", "1.75"},
                            {"200%", "2"}});
        font->set_read_only(true);
    }
    // The current mode serves as the default. The 3 is the number of modes to label and is written
    // by hand, so it has to follow the CurveSizeMode enumeration; the other mode items below work
    // the same way.
    if (AppItemPreferences* curve = ui.add_long("curve_size", get_curve_size_mode(), nullptr, nullptr))
        add_mode_presets<CurveSizeMode>(*curve, 3, &AppBase::get_curve_size_mode_name);
    if (AppItemPreferences* gizmo = ui.add_double("gizmo_size", get_gizmo_size(), nullptr, nullptr)) {
        gizmo->set_hint("percentage");
        set_ranges(*gizmo, 0.0, 10.0, 0.0, 10.0);
    }
    if (AppItemPreferences* browser = ui.add_long("file_browser", get_file_browser_mode(), nullptr, nullptr))
        add_mode_presets<FileBrowserMode>(*browser, 2, &AppBase::get_file_browser_mode_name);
    if (AppItemPreferences* device = ui.add_long("input_device_mode", 0, nullptr, nullptr))
        add_mode_presets<InputDeviceMode>(*device, 3, &AppBase::get_input_device_mode_name);
    if (AppItemPreferences* colors = ui.add_long("object_ui_color", get_objects_uicolor_mode(), nullptr, nullptr))
        add_mode_presets<ObjectUicolorMode>(*colors, 2, &AppBase::get_object_uicolor_mode_name);
    declared(ui.add_open_file("color_tags_file", get_default_colortag_config_file_path(), nullptr, nullptr),
             "Path to the color tags definition file.");
    if (AppItemPreferences* tags =
            declared(ui.add_open_file("tags_list_file", "$ORVANTA_BIN_DIR/config/tag_list_preset.cfg", nullptr, nullptr),
                     "Path to the tags list definition file."))
        tags->set_hidden(true);
    // No branch of the change handler covers this item, so a new value has no immediate effect
    // there and the handler returns false for it.
    if (AppItemPreferences* count = declared(ui.add_long("max_menu_items_count", 25, nullptr, nullptr),
                                             "Once this number of items is reached in a menu, it will create submenus "
                                             "if possible (used in creation menu)."))
        set_ranges(*count, 0.0, 500.0, 0.0, 100.0);
    declared(ui.add_bool("log_error_window_popup", true, nullptr, nullptr),
             "The Log Warning/Error pops up automatically when an error is raised.");
    if (AppItemPreferences* confirm =
            declared(ui.add_long("delete_confirmation_message", 1, nullptr, nullptr),
                     "Specifies in which case user confirmation is required before deleting items. If set to None, no "
                     "confirmation requested. If set to Sources, user is prompted for each source of instances."))
        add_presets(*confirm, {{"None", "0"}, {"Sources", "1"}});
    if (AppItemPreferences* unit = declared(
            ui.add_long("input_unit_mode", 0, nullptr, nullptr),
            "When editing a measurable value, either consider input as expressed in current (previous) unit or in "
            "default unit.\n1km => 5 => 5m (Use Default Unit)\n1km => 5 => 5km (Keep Current Unit)"))
        add_presets(*unit, {{"Use Default Unit", "0"}, {"Keep Current Unit", "1"}});
    declared(ui.add_open_file("brush_presets_file", get_default_brush_preset_file_path(), nullptr, nullptr),
             "Path to the Tool Brush presets file.");
    // The lower limit of 10 matters on reading: long_value raises anything smaller to 10 before
    // the delay reaches GuiMenu.
    if (AppItemPreferences* delay = ui.add_long("sub_menu_show_delay", 250, nullptr, nullptr)) {
        set_ranges(*delay, 10.0, 2000.0, 10.0, 2000.0);
        delay->set_hidden(true);
    }
    // Connected after the category's items have been added, as for the categories below, so on the
    // first declaration the handler is not yet attached while the items are being created.
    ui.connect_attrs_change(&GuiApp::gui_app_prefs_attribute_change);

    AppCategoryPreferences& color = *prefs.add_category(s_color_management);
    if (AppItemPreferences* view =
            declared(color.add_long("default_view_transform", 1, nullptr, nullptr),
                     "Default view transform used for displaying image data in the UI (Image View, 3D View, Texture "
                     "View, etc.).")) {
        // The item is a number, but the change handler works with its label. Giving the attribute
        // an enumeration type is what lets value_text turn the number into a name and
        // write_value_text turn a name back into a number.
        view->set_hint("enum");
        if (OfAttr* attr = view->get_item_attribute_from_vars()) attr->set_enum_type("view_transform");
    }
    if (AppItemPreferences* picking =
            declared(color.add_long("color_picker_color_space", 0, nullptr, nullptr),
                     "Color space for the color picker. When using the default value, Orvanta will use the color space "
                     "associated to the OCIO role \"color_picking\" if defined. Otherwise, the built-in linear color "
                     "space will be used.")) {
        picking->set_hint("enum");
        if (OfAttr* attr = picking->get_item_attribute_from_vars()) attr->set_enum_type("color_picking");
        // The validator rewrites two spellings of the picking role to the one ColorIO uses.
        picking->set_validator(&GuiApp::color_picking_value_validator, nullptr);
    }
    color.connect_attrs_change(&GuiApp::gui_app_prefs_attribute_change);

    AppCategoryPreferences& scripting = *prefs.add_category(s_scripting);
    if (AppItemPreferences* highlight = scripting.add_bool("highlight_words_on_cursor", true, nullptr, nullptr))
        highlight->set_hidden(true);
    scripting.connect_attrs_change(&GuiApp::gui_app_prefs_attribute_change);

    AppCategoryPreferences& layout = *prefs.add_category(s_layout);
    // The preset values are not consecutive: Manipulator is 2, not 1. The number goes unchanged
    // into ModuleTool::m_space, so the values have to match what the tools expect rather than the
    // position in the list.
    if (AppItemPreferences* trs = declared(layout.add_long("default_TRS_space", 0, nullptr, nullptr),
                                           "Default space for Translate/Rotate/Scale Tools on session startup."))
        add_presets(*trs, {{"Default", "0"}, {"Manipulator", "2"}});
    if (AppItemPreferences* transform = declared(layout.add_long("default_transform_space", 2, nullptr, nullptr),
                                                 "Default space for Transform Tool on session startup."))
        add_presets(*transform, {{"Object", "0"}, {"Manipulator", "2"}});
    declared(layout.add_bool("link_tools_spaces", false, nullptr, nullptr),
             "Share space between Translate/Rotate/Scale Tools and the Transform one during the session.");
    declared(layout.add_bool("link_pivots", true, nullptr, nullptr),
             "When using Rotate/Scale tools in Pivot mode, move both pivots altogether.");
    declared(layout.add_double("translate_snap_increment", 1.0, nullptr, nullptr),
             "Default snap increment for Translation handles.");
    declared(layout.add_double("rotate_snap_increment", 15.0, nullptr, nullptr),
             "Default snap increment for Rotation handles.");
    declared(layout.add_double("scale_snap_increment", 0.5, nullptr, nullptr),
             "Default snap increment for Scaling handles.");
    if (AppItemPreferences* snap = declared(layout.add_long("snap_distance", 10, nullptr, nullptr),
                                            "Distance in screen space for vertex snapping."))
        snap->set_hint("pixel");
    // The event raised for this item carries no value, so the number stored here is the only place
    // the chosen plane is recorded by this code.
    if (AppItemPreferences* plane = declared(layout.add_long("snap_default_plane", 1, nullptr, nullptr),
                                             "Snap plane when no surface is hit."))
        add_presets(*plane, {{"YZ", "0"}, {"XZ", "1"}, {"YX", "2"}});
    layout.connect_attrs_change(&GuiApp::gui_app_prefs_attribute_change);
    return true;
}

void GuiApp::set_preferences()
{
    // The base runs first; only then is the color tags file loaded, from the path the preferences
    // now hold. Later changes to that path are loaded by the change handler instead.
    AppObject::set_preferences();
    const AppPreferences& prefs = get_preferences();
    // Without the category there is no path to read, so the color tags are left as they are and
    // only a warning is logged.
    if (!prefs.category_exists(s_user_interface)) {
        CORE_LOG_WARNING("user_interface category is not created\n");
        return;
    }
    load_colortag_config_file(prefs.get_string_value(s_user_interface, "color_tags_file"));
}

// Changes the value in place through the reference and accepts every value. Anything other than
// the two spellings tested here passes through untouched.
bool GuiApp::color_picking_value_validator(AppItemPreferences&, CoreString& value, void*)
{
    if (value == "Use ROLE_COLOR_PICKING" || value == "Use color_picking") value = ColorIO::s_default_color_picking;
    return true;
}

// ---- Changes -------------------------------------------------------------------------------------

bool GuiApp::gui_app_prefs_attribute_change(AppObject& app, AppPreferences& preferences, CoreString category,
                                            CoreString item)
{
    // The callback is static, so it gets the application as an AppObject. The cast holds because
    // GuiApp registers it on its own preferences, in populate_prefs.
    return static_cast<GuiApp&>(app).on_gui_app_prefs_attribute_change(preferences, category, item);
}

// Finds the item by category and name and applies its current value. The result is true when the
// change was handled and false for an unknown item or one without a branch, with one exception:
// default_view_transform returns true only if the item had to be rewritten.
bool GuiApp::on_gui_app_prefs_attribute_change(AppPreferences& preferences, CoreString category, CoreString name)
{
    AppCategoryPreferences* cat = preferences.get_category(category);
    AppItemPreferences* item = cat ? cat->get_item(name) : nullptr;
    if (!item) return false;
    if (category == s_rendering) {
        // Only the light set choice is handled here; the rest of the rendering category gets
        // false.
        if (name != "previz_light_set") return false;
        install_previz_light_set(*cat, long_value(*item));
        return true;
    }
    if (category == s_user_interface) {
        if (name == "color_scheme") return true;
        // Numbers are read through long_value and double_value, so the setters receive values
        // already limited to the item's range. For the menu delay, std::max also rules out a
        // negative number, which the conversion to unsigned would turn into a huge one.
        if (name == "curve_size") set_curve_size_mode(long_value(*item));
        else if (name == "gizmo_size") set_gizmo_size(double_value(*item));
        else if (name == "file_browser") set_file_browser_mode(long_value(*item));
        else if (name == "input_device_mode") set_input_device_mode(InputDeviceMode(long_value(*item)));
        else if (name == "object_ui_color") set_objects_uicolor_mode(long_value(*item));
        else if (name == "color_tags_file") load_colortag_config_file(item->get_string_value());
        else if (name == "sub_menu_show_delay") GuiMenu::set_sub_menu_show_delay(unsigned(std::max(0, long_value(*item))));
        else return false;
        return true;
    }
    if (category == s_color_management) {
        if (name == "default_view_transform") {
            // The setter may settle on another transform than the one asked for, so the result is
            // read back. If A was requested and B is now in effect, the item is set to B so that
            // the preference shows what is really used; when both agree, the item is not touched.
            const CoreString text = value_text(*item);
            set_default_view_transform(text);
            const CoreString now = get_default_view_transform();
            return now != text && write_value_text(*item, now);
        }
        if (name == "color_picker_color_space") {
            const CoreString text = value_text(*item);
            // A label may carry a prefix before a bar, and only the part after the first bar names
            // the color space: "Group|linear" gives "linear". Text without a bar is used whole.
            const unsigned int bar = text.find('|');
            set_color_picker_color_space(bar == CoreBasicString::npos ? text : text.sub_string(bar + 1));
            return true;
        }
        return false;
    }
    if (category == s_scripting) {
        if (name != "highlight_words_on_cursor") return false;
        // The event says only that something changed; the new value stays in the preference item.
        raise_event("EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED");
        return true;
    }
    if (category == s_layout) {
        if (name == "link_pivots") raise_event("EVT_ID_APPLICATION_LINKED_PIVOTS_CHANGED");
        else if (name == "snap_distance") raise_event("EVT_ID_APPLICATION_SNAP_DISTANCE_CHANGED");
        else if (name == "snap_default_plane") raise_event("EVT_ID_APPLICATION_SNAP_PLANE_CHANGED");
        else if (name == "default_transform_space") {
            // The tool spaces are static members of ModuleTool, shared by all tools. While the
            // spaces are linked, setting either one also sets the other: with the link on, a
            // default_TRS_space of 2 makes both spaces 2.
            ModuleTool::m_transform_space = long_value(*item);
            if (ModuleTool::m_linked_trs_transform_spaces) ModuleTool::m_space = ModuleTool::m_transform_space;
        } else if (name == "default_TRS_space") {
            ModuleTool::m_space = long_value(*item);
            if (ModuleTool::m_linked_trs_transform_spaces) ModuleTool::m_transform_space = ModuleTool::m_space;
        } else if (name == "link_tools_spaces") {
            // Linking locks the transform item, since its space then follows the other one. At the
            // moment of linking the Translate/Rotate/Scale space wins: with m_space at 0 and
            // m_transform_space at 2, both end at 0. Unlinking unlocks the item but leaves both
            // spaces at their current values, and the stored preference is not rewritten in either
            // case.
            const bool linked = item->get_bool_value();
            if (AppItemPreferences* transform = cat->get_item("default_transform_space")) transform->set_read_only(linked);
            ModuleTool::m_linked_trs_transform_spaces = linked;
            if (linked) ModuleTool::m_transform_space = ModuleTool::m_space;
        } else if (name == "translate_snap_increment") ModuleTool::m_gizmo_translate_increment = double_value(*item);
        else if (name == "rotate_snap_increment") ModuleTool::m_gizmo_rotate_increment = double_value(*item);
        else if (name == "scale_snap_increment") ModuleTool::m_gizmo_scale_increment = double_value(*item);
        else return false;
        return true;
    }
    return false;
}

// ---- The preview light set -----------------------------------------------------------------------

void GuiApp::install_previz_light_set(AppCategoryPreferences& category, const int32_t& value)
{
    // Without the category's object there is nowhere to look for a set, so the light group in use
    // stays as it is. This differs from a missing or empty set below, which clears the group.
    OfObject* object = category.get_object_category_from_vars();
    if (!object) return;
    // Zero selects the built-in set; any other value selects the custom one.
    OfObject* set = object->embedded_object_exists(value != 0 ? "custom_previz_light_set" : "builtin_previz_light_set",
                                                OfItem::empty_flags_mask);
    if (!set || set->get_embedded_object_count() == 0) {
        set_previz_light_group(nullptr);
        return;
    }
    CoreVector<OfObject*> lights;
    OfObject* group = nullptr;
    // Sorts the set's direct children into loose lights and a group. If there are several groups,
    // the last one found is used.
    for (OfObject* embedded : set->get_embedded_objects()) {
        if (!embedded) continue;
        if (is_module_of(*embedded, ModuleLight::class_info())) lights.add(embedded);
        else if (is_module_of(*embedded, ModuleGroup::class_info())) group = embedded;
    }
    // Loose lights are gathered into the set's group, which is created inside the set when there
    // is none, so the next installation finds and reuses it. A set holding a group but no loose
    // lights is used as it stands, without refilling the group.
    if (!lights.is_empty()) {
        if (!group) {
            group = set->add_embedded_object("group", "Group", nullptr, 4);
            if (group) group->set_state(0);
        }
        if (group) fill_group(*group, lights);
    }
    // May pass null, when the set holds neither a light nor a group or when the group could not be
    // created; the application then has no preview light group.
    set_previz_light_group(group);
}

// Lets the user pick a group, copies its lights into a new custom set and makes that set the
// active one. The old set is renamed at once but removed later by a timer. Every path returns 1,
// including a cancelled pick, so the result does not tell whether anything changed.
int GuiApp::pick_previz_light_set_callback(const OfAction&, OfObject& preferences, void*)
{
    GuiApp& app = static_cast<GuiApp&>(preferences.get_application());
    CoreVector<const OfClass*> filter;
    // The filter stays empty when the factory has no Group class, so the browser alone does not
    // guarantee a group; the picked object is therefore checked again below. Only the first picked
    // item is used.
    if (const OfClass* group_class = app.get_factory().get_classes().exists("Group")) filter.add(group_class);
    CoreVector<OfItem*> picked;
    const CoreVector<OfItem*> none;
    const CoreVector<OfItem*> hidden;
    app.get_browser_picker().show(none, picked, filter, nullptr, hidden, false, CoreString());
    OfObject* group = picked.is_empty() || !picked[0] ? nullptr : picked[0]->to_object();
    if (!group || !is_module_of(*group, ModuleGroup::class_info())) return 1;

    if (OfObject* old = preferences.embedded_object_exists("custom_previz_light_set", OfItem::empty_flags_mask)) {
        // Evaluation is stopped before a set with protected objects is renamed, and
        // remove_old_light_set_callback repeats the same check before removing it.
        if (has_protected_embedded_object(*old)) app.stop_evaluation(true);
        // Renaming frees the name custom_previz_light_set for the new set. The full name is read
        // only after this, because the timer callback looks the old set up by it; the name from
        // before would find the new set instead.
        old->rename("old_light_set");
        auto removal = std::make_unique<LightSetRemoval>(LightSetRemoval{&app, old->get_full_name()});
        // The timer gets a raw pointer to the record. Moving the unique_ptr into the vector leaves
        // the record at the same address, so the pointer stays valid even when the vector grows.
        app.add_timer(0, &GuiApp::remove_old_light_set_callback, removal.get(), true);
        app.m_light_set_removals.push_back(std::move(removal));
    }
    OfObject* set = preferences.add_embedded_object("custom_previz_light_set", "Generic", nullptr);
    if (!set) return 1;

    // Lights are collected from the picked group and all groups nested in it, so the new set is
    // flat: two lights in a sub-group and one at the top become three lights side by side.
    std::vector<OfObject*> lights;
    std::set<const OfObject*> seen;
    collect_lights(*group, lights, seen);
    CoreVector<OfObject*> copies;
    const OfSerialOptions& options = OfSerialOptions::get_default();
    for (OfObject* light : lights) {
        // Each light is copied by creating an object of the same class and loading the original's
        // serialized state into it, so the set does not depend on the picked group staying alive.
        // The entry belongs to this loop and is freed on each pass; without one, the copy keeps
        // its initial state.
        std::unique_ptr<ParserEntry> entry(light->serialize(options));
        OfObject* copy = set->add_embedded_object(light->get_name(), light->get_class().get_name(), nullptr);
        if (!copy) continue;
        if (entry) copy->deserialize(*entry, options);
        copies.add(copy);
    }
    OfObject* made = set->add_embedded_object("group", "Group", nullptr, 4);
    if (made) {
        made->set_state(0);
        fill_group(*made, copies);
    }
    // If the preference already selects the custom set, the new group is installed directly. If it
    // is 0, it becomes 1, the choice for which install_previz_light_set looks up the custom set by
    // name.
    AppItemPreferences* item = app.get_preferences().get_item(s_rendering, "previz_light_set");
    if (item && item->get_long_value() != 0) app.set_previz_light_group(made);
    else if (item) item->set_long_value(1);
    return 1;
}

// Timer callback that finishes what pick_previz_light_set_callback began. The data is a record
// owned by m_light_set_removals, so it must still be in that list when the timer fires.
void GuiApp::remove_old_light_set_callback(void* data)
{
    LightSetRemoval* removal = static_cast<LightSetRemoval*>(data);
    // Taken before the record is erased, since the application is reachable only through it.
    GuiApp& app = *removal->app;
    // Freed meanwhile: nothing to remove.
    if (OfObject* old = app.get_factory().object_exists(removal->full_name)) {
        if (has_protected_embedded_object(*old)) app.stop_evaluation(true);
        if (OfObject* parent = old->get_parent()) parent->remove_embedded_object(*old);
    }
    // Erasing the entry frees the record that data points to, so this has to be the last use of
    // it.
    auto& removals = app.m_light_set_removals;
    removals.erase(std::find_if(removals.begin(), removals.end(),
                                [removal](const std::unique_ptr<LightSetRemoval>& r) { return r.get() == removal; }));
}

// Drops the pending removals without carrying them out. The timers are cancelled first because
// they hold raw pointers to the records; clearing the list first would leave them pointing at
// freed memory.
void GuiApp::remove_light_set_removals()
{
    for (const std::unique_ptr<LightSetRemoval>& removal : m_light_set_removals)
        remove_timer(&GuiApp::remove_old_light_set_callback, removal.get());
    m_light_set_removals.clear();
}

// ---- Display settings ----------------------------------------------------------------------------

void GuiApp::set_always_compute_full_quality(const bool& value)
{
    // Raises the event on every call, even if the value is the same, unlike the color setters
    // below.
    m_always_compute_full_quality = value;
    raise_event("EVT_ID_APPLICATION_COMPUTE_ALL_QUALITIES_CHANGED");
}

void GuiApp::set_background_color(const RUzuzVec3<double>& color)
{
    // An unchanged color raises no event. The components are compared exactly, so even a tiny
    // difference counts as a change.
    if (color[0] == m_background_color[0] && color[1] == m_background_color[1] && color[2] == m_background_color[2])
        return;
    // Stored before the event is raised, so a listener that asks for the color already gets the
    // new one.
    m_background_color = color;
    raise_event("EVT_ID_APPLICATION_BACKGROUND_COLOR_CHANGE");
}

void GuiApp::set_foreground_color(const RUzuzVec3<double>& color)
{
    if (color[0] == m_foreground_color[0] && color[1] == m_foreground_color[1] && color[2] == m_foreground_color[2])
        return;
    m_foreground_color = color;
    raise_event("EVT_ID_APPLICATION_FOREGROUND_COLOR_CHANGE");
}

void GuiApp::set_max_log_widget_lines_number(const unsigned& value)
{
    // There is no comparison with the old value, so setting the same number again still notifies
    // listeners.
    m_max_log_widget_lines_number = value;
    raise_event("EVT_ID_APPLICATION_MAX_LOG_WIDGET_LINES_NUMBER_CHANGED");
}

// Stores nothing and only chooses an event. With auto_eval true, second selects REFRESH over
// DEFAULT; with auto_eval false, it selects PLAY over PAUSE.
void GuiApp::set_auto_eval_changed(bool auto_eval, bool second)
{
    raise_event(auto_eval ? (second ? "EVT_ID_APPLICATION_AUTO_EVAL_REFRESH" : "EVT_ID_APPLICATION_AUTO_EVAL_DEFAULT")
                          : (second ? "EVT_ID_APPLICATION_AUTO_EVAL_PLAY" : "EVT_ID_APPLICATION_AUTO_EVAL_PAUSE"));
}

// ---- Image history settings ----------------------------------------------------------------------

void GuiApp::set_image_history_autosave(const bool& value)
{
    // This setter and those below pass the value straight to the image history. Without a history
    // the value is dropped, not kept for later, so settings have to be applied once the history
    // exists.
    if (m_image_history) m_image_history->set_autosave(value);
}
void GuiApp::set_image_history_cache_max_count(const unsigned& count)
{
    if (m_image_history) m_image_history->set_history_cache_max_count(count);
}
void GuiApp::set_image_history_cache_max_size(const unsigned& size)
{
    if (m_image_history) m_image_history->set_history_cache_max_size(size);
}
void GuiApp::set_image_history_cache_path(const CoreString& path)
{
    if (m_image_history) m_image_history->set_history_cache_path(path);
}
void GuiApp::set_image_history_size(const unsigned& size)
{
    if (m_image_history) m_image_history->set_max_history_size(size);
}
void GuiApp::set_snapshot_mode(const unsigned& mode)
{
    if (m_image_history) m_image_history->set_snapshot_mode(mode);
}
void GuiApp::set_clear_history_on_new_project(const bool& value)
{
    if (m_image_history) m_image_history->set_empty_on_new_project(value);
}
void GuiApp::set_clear_history_cache_on_new_project(const bool& value)
{
    if (m_image_history) m_image_history->set_empty_cache_on_new_project(value);
}
void GuiApp::set_clear_history_cache_on_exit(const bool& value)
{
    if (m_image_history) m_image_history->set_empty_cache_on_exit(value);
}
// The getters mirror the setters: without a history, flags read as false and numbers as 0, so a
// caller cannot tell a missing history from one that really holds those values.
bool GuiApp::is_image_history_autosave() const { return m_image_history && m_image_history->is_autosave(); }
unsigned GuiApp::get_image_history_cache_max_count() const
{
    return m_image_history ? m_image_history->get_history_cache_max_count() : 0u;
}
unsigned GuiApp::get_image_history_cache_max_size() const
{
    return m_image_history ? m_image_history->get_history_cache_max_size() : 0u;
}
const CoreString& GuiApp::get_image_history_cache_path() const
{
    // The function returns a reference, so the case without a history needs a string that outlives
    // the call; the shared null string serves for that.
    return m_image_history ? m_image_history->get_history_cache_path() : CoreString::get_null_string();
}
unsigned GuiApp::get_image_history_size() const { return m_image_history ? m_image_history->get_max_history_size() : 0u; }
bool GuiApp::get_clear_history_on_new_project() const
{
    return m_image_history && m_image_history->get_empty_on_new_project();
}
bool GuiApp::get_clear_history_cache_on_new_project() const
{
    return m_image_history && m_image_history->get_empty_cache_on_new_project();
}
bool GuiApp::get_clear_history_cache_on_exit() const
{
    return m_image_history && m_image_history->get_empty_cache_on_exit();
}
