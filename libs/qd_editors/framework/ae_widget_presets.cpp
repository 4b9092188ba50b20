// The sticky presets of the panel with options: the presets file, the menu
// that chooses one, and the classes that an attribute path names.
#include <string>

#include "qd_base/core_log.h"
#include "qd_editors/framework/ae_widget_with_options.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_search_field.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Level 2 is the threshold for syntax complaints in a presets file. The level is tested before the
// log stream is built, so a quieter log costs no formatting here, though callers have already
// joined the text they pass.
void warn(const CoreString& text)
{
    if (CoreLogHandler::s_main_log_handler.get_level() >= 2)
        CoreLogHandler::s_main_log_handler.log(2, CoreLogStream() << text);
}

CoreString decimal(const unsigned int& value) { return CoreString(std::to_string(value).c_str()); }

// Value i of the entry as a group, or null: never made for a missing value.
ParserGroup* group_value(ParserEntry& entry, const unsigned int& i)
{
    // The count is tested first, so the entry is never asked about a value it does not have. An
    // index past the end gives null, just as a value that is not a group does.
    return i < entry.get_value_count() && entry.is_value_group(i) ? entry.get_group(i) : nullptr;
}

// The options of an "attr" entry (value 1 when it is a group and the entry
// has exactly two values), and whether the entry's values fit its rule.
ParserGroup* attr_options(ParserEntry& entry, bool& fits)
{
    const unsigned int n = entry.get_value_count();
    if (n == 2 && entry.is_value_group(1)) {
        fits = true;
        return entry.get_group(1);
    }
    // One value fits and has no options. Two values whose second is plain text do not fit and give
    // null as well, so callers must look at fits, not at the pointer, to tell a bare path from a
    // malformed entry.
    fits = n == 1;
    return nullptr;
}

// Value i as text, whatever its kind (never a group).
CoreString text_value(const ParserEntry& entry, const unsigned int& i)
{
    return entry.is_value_string(i) ? entry.get_string(i) : entry.get_word(i);
}

// Value 0 of the entry named name in the group, as a string, when there is one.
bool option_text(const ParserGroup& options, const char* name, CoreString& out)
{
    const ParserEntry* entry = options.get_entry(CoreString(name));
    // A missing entry, an entry without values and a group value all return false and leave out
    // untouched, so the caller has to keep the result and not judge by an empty string.
    if (!entry || !entry->has_value() || entry->is_value_group(0)) return false;
    out = text_value(*entry, 0);
    return true;
}

}  // namespace

// Tries the readings of a class pattern from widest to narrowest: "*" alone, then an exact class
// name, then a name with a trailing star. A pattern that fits none of them gives an empty array,
// which makes the path add nothing rather than raise an error.
CoreArray<OfClass*> AEWidgetWithOptions::get_matching_classes(CoreString pattern)
{
    OfClassFactory& classes = get_application().get_factory().get_classes();
    if (pattern == "*") return classes.get_classes("");
    if (OfClass* cls = classes.exists(pattern)) {
        CoreArray<OfClass*> one;
        one.set_count(1);
        one[0] = cls;
        return one;
    }
    if (!pattern.is_empty() && pattern[pattern.get_length() - 1] == '*') {
        CoreVector<CoreString> pieces;
        pattern.split("*", pieces, false);
        // "Light*" splits into the single piece "Light" and is accepted if a class has exactly
        // that name. "Li*" finds nothing unless a class is called "Li", so the star is not a text
        // wildcard. "A*B*" gives two pieces and is refused.
        if (pieces.get_count() == 1 && classes.exists(pieces[0])) return classes.get_classes(pieces[0]);
    }
    return CoreArray<OfClass*>();
}

// Resolves a path such as "Light*.color" into attributes and adds them to the group. The first
// piece selects classes and the second names the attribute; a path with fewer than two pieces is
// dropped without a warning. Options may be null, and then no label or tooltip is set.
void AEWidgetWithOptions::add_to_preset(const CoreString& path, AEWidget::StickyGroup& group, ParserGroup* options)
{
    CoreVector<CoreString> pieces;
    path.split(".", pieces, false);
    if (pieces.get_count() < 2) return;
    CoreString label, tooltip;
    const bool has_label = options && option_text(*options, "label", label);
    const bool has_tooltip = options && option_text(*options, "tooltip", tooltip);
    const CoreArray<OfClass*> classes = get_matching_classes(pieces[0]);
    for (unsigned int i = 0; i < classes.get_count(); ++i) {
        OfClass* cls = classes[i];
        // A pattern can match classes that lack the attribute. They are skipped silently, so a
        // wide pattern like "*.color" picks up just the classes that have it.
        if (!cls || !cls->attribute_exists(pieces[1])) continue;
        OfAttr* attr = cls->get_attribute(pieces[1]);
        OfAttr* proto = attr ? attr->get_proto() : nullptr;
        if (!proto) continue;
        // The group stores the prototype, and the label and tooltip maps use that same pointer as
        // their key. All three must keep using the prototype, or a label would no longer be found
        // for its attribute.
        group.attributes.add(proto);
        if (has_label) group.labels.set(proto, label);
        if (has_tooltip) group.tooltips.set(proto, tooltip);
    }
}

void AEWidgetWithOptions::clear_presets()
{
    // The editor may still hold the active preset's groups: they live on
    // until its next build.
    for (auto& preset : m_presets) m_discarded_presets.push_back(std::move(preset));
    // The loop above left null pointers behind, so this drops empty slots and frees no preset.
    m_presets.clear();
}

// Replaces the whole preset list with the one in the file; nothing is merged with the earlier
// list. A malformed entry is reported by its position counted from 1 and skipped, so the rest of
// the file still loads. Afterwards no preset is active.
void AEWidgetWithOptions::read_presets(const ParserGroup& presets)
{
    clear_presets();
    for (unsigned int i = 0; i < presets.get_entry_count(); ++i) {
        ParserEntry& entry = *presets.get_entry(i);
        if (!(entry.get_name() == "preset") || entry.get_value_count() != 2 || !entry.is_value_string(0) ||
            !entry.is_value_group(1)) {
            warn(CoreString("Syntax error on entry#") + decimal(i + 1) + "\n");
            continue;
        }
        auto fresh = std::make_unique<StickyPreset>();
        fresh->name = entry.get_string(0);
        // This reference is taken before fresh is moved into the list. It stays valid because the
        // move hands over the pointer while the preset itself stays where it is on the heap.
        StickyPreset& preset = *fresh;
        // Listed at once, so that a preset adding nothing is still offered.
        bool replaced = false;
        // A name that occurs twice keeps the position of its first occurrence but takes the
        // content of the last. With presets A, B, A the menu offers A, B, and A holds what the
        // third entry says.
        for (auto& held : m_presets) {
            if (held->name != preset.name) continue;
            m_discarded_presets.push_back(std::move(held));
            held = std::move(fresh);
            replaced = true;
            break;
        }
        if (!replaced) m_presets.push_back(std::move(fresh));

        // Attributes listed directly in the preset, outside an attr_group, gather in this group.
        // It is kept apart until the whole body is read, because it joins the preset only if
        // something landed in it.
        auto bin = std::make_unique<AEWidget::StickyGroup>();
        bin->name = "__bin__";
        const ParserGroup& body = *entry.get_group(1);
        const CoreString preset_warning = CoreString("Syntax error on preset '") + preset.name + "', ";
        for (unsigned int j = 0; j < body.get_entry_count(); ++j) {
            ParserEntry& item = *body.get_entry(j);
            const CoreString& name = item.get_name();
            if (name == "attrs") {
                // Values here are bare paths, strings or words, and carry no options. Group values
                // are passed over without a warning.
                for (unsigned int k = 0; k < item.get_value_count(); ++k)
                    if (!item.is_value_group(k)) add_to_preset(text_value(item, k), *bin, nullptr);
            } else if (name == "attr") {
                if (!item.has_value() || !item.is_value_string(0)) {
                    warn(preset_warning + "entry#" + decimal(j + 1) + "\n");
                    continue;
                }
                bool fits = false;
                ParserGroup* options = attr_options(item, fits);
                // A misfit is reported but not fatal: an "attr" with three values logs a warning,
                // and its first value is still added, without options.
                if (!fits) warn(preset_warning + "entry#" + decimal(j + 1) + "\n");
                add_to_preset(item.get_string(0), *bin, options);
            } else if (name == "attr_group") {
                if (item.get_value_count() != 2 || !item.is_value_string(0) || !item.is_value_group(1)) {
                    warn(preset_warning + "entry#" + decimal(j + 1) + "\n");
                    continue;
                }
                auto owned = std::make_unique<AEWidget::StickyGroup>();
                AEWidget::StickyGroup& group = *owned;
                group.name = item.get_string(0);
                // The groups list holds plain pointers, and owned keeps the objects alive. The
                // group is registered before its body is read, so a group whose attributes all
                // fail to resolve is still part of the preset.
                preset.groups.add(&group);
                preset.owned.push_back(std::move(owned));
                const ParserGroup& group_body = *item.get_group(1);
                const CoreString group_warning = preset_warning + "group '" + group.name + "' entry#";
                for (unsigned int k = 0; k < group_body.get_entry_count(); ++k) {
                    ParserEntry& sub = *group_body.get_entry(k);
                    if (sub.get_name() == "attr") {
                        // Any kind of value names the path, but a group is no text.
                        if (!sub.has_value() || sub.is_value_group(0)) {
                            warn(group_warning + decimal(k + 1) + "\n");
                            continue;
                        }
                        bool fits = false;
                        ParserGroup* options = attr_options(sub, fits);
                        if (!fits) warn(group_warning + decimal(k + 1) + "\n");
                        add_to_preset(text_value(sub, 0), group, options);
                    } else if (sub.get_name() == "expanded") {
                        if (!sub.has_value() || sub.is_value_group(0)) {
                            warn(group_warning + decimal(k + 1) + "\n");
                            continue;
                        }
                        group.expanded = sub.get_bool(0);
                    }
                }
            }
        }
        // The loose attributes go in front. With loose attributes and groups A and B the list
        // becomes "__bin__", A, B; without loose ones it stays A, B and bin is freed at the end of
        // this pass.
        if (!bin->attributes.is_empty()) {
            CoreVector<AEWidget::StickyGroup*> groups;
            groups.add(bin.get());
            for (unsigned int g = 0; g < preset.groups.get_count(); ++g) groups.add(preset.groups[g]);
            preset.groups = groups;
            preset.owned.push_back(std::move(bin));
        }
    }
    m_current_preset_name = "None";
    // The editor may still point at groups of a preset that has just been set aside, so it is
    // moved off them here.
    m_editor->set_sticky_filter(nullptr, "");
    m_sticky_preset_button->set_value(false);
}

// A file that cannot be read, or that lacks the expected root group, returns before read_presets
// runs, so the current list and the active preset survive a failed load.
void AEWidgetWithOptions::load_presets(const CoreString& path)
{
    ParserFile file("");
    if (!file.read(path, "", nullptr)) return;
    ParserEntry* root = file.get_root().get_entry(CoreString("AttributeEditor_presets"));
    ParserGroup* presets = root ? group_value(*root, 0) : nullptr;
    if (!presets) {
        if (CoreLogHandler::s_main_log_handler.get_level() >= 1)
            CoreLogHandler::s_main_log_handler.log(
                1, CoreLogStream() << path << " is not a valid AttributeEditor preset file\n");
        return;
    }
    read_presets(*presets);
}

void AEWidgetWithOptions::fill_presets_menu(GuiMenu& menu)
{
    GuiMenuRadioGroup* radio = menu.create_radio_group();
    for (auto& preset : m_presets) {
        GuiMenuItem* item = menu.add_item(preset->name);
        if (!item) continue;
        item->set_radio_group(radio);
        // The item carries the preset's address, which on_preset_menu_click looks up again in
        // m_presets. The "None" item carries null, which matches no preset.
        item->set_data(preset.get());
        if (preset->name == m_current_preset_name) item->check(true);
    }
    menu.add_separator("");
    if (GuiMenuItem* none = menu.add_item("None")) {
        none->set_radio_group(radio);
        none->set_data(nullptr);
        if (m_current_preset_name == "None") none->check(true);
    }
}

// Null means no preset. The editor receives the address of the preset's own group list, so a
// chosen preset must outlive that use; this is why presets are moved to m_discarded_presets
// instead of being deleted on a reload.
void AEWidgetWithOptions::choose_preset(StickyPreset* preset)
{
    if (preset) {
        m_current_preset_name = preset->name;
        m_editor->set_sticky_filter(&preset->groups, preset->name);
    } else {
        m_current_preset_name = "None";
        m_editor->set_sticky_filter(nullptr, "");
    }
    m_sticky_preset_button->set_value(preset != nullptr);
    m_filter_field->clear(true);
}

void AEWidgetWithOptions::on_preset_button(GuiCheckButton&, const CoreString&, void*)
{
    if (Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT)) {
        const CoreString path = GuiWidget::open_file(get_application(), "", "Open file", "");
        // Loading ends with no active preset, and the button released.
        m_sticky_preset_button->set_value(m_current_preset_name != "None" && !m_current_preset_name.is_empty());
        // The button was set just above because a cancelled dialog or a failed load leaves the
        // active preset in place. A successful load then releases the button in read_presets.
        if (!path.is_empty()) load_presets(path);
        return;
    }
    // The click toggled the button: it shows the active preset, not the click.
    m_sticky_preset_button->set_value(m_current_preset_name != "None" && !m_current_preset_name.is_empty());
    if (m_presets.empty()) return;
    GuiMenu* menu = new GuiMenu(this);
    fill_presets_menu(*menu);
    connect(*menu, GuiMenuEvents::s_menu_click, &AEWidgetWithOptions::on_preset_menu_click, nullptr);
    const GuiWindow* window = get_window();
    const int x = (window ? window->get_x() : 0) + m_sticky_preset_button->get_x();
    // Adding the button's height opens the menu at its lower edge: a window at y 50 with a button
    // at y 10 and height 24 gives 84.
    const int y = (window ? window->get_y() : 0) + m_sticky_preset_button->get_y() + m_sticky_preset_button->get_height();
    menu->popup(x, y);
    menu->destroy();
}

void AEWidgetWithOptions::on_preset_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    GuiMenuItem* item = menu.get_last_selected_item();
    if (!item) return;
    StickyPreset* chosen = nullptr;
    // The stored address is used only for comparison with the presets now in the list. Without a
    // match chosen stays null, which choose_preset takes as "None".
    for (auto& preset : m_presets)
        if (preset.get() == item->get_data()) chosen = preset.get();
    choose_preset(chosen);
}
