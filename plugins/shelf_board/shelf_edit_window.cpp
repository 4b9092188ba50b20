/*
 * Shows one shelf item in a form and, on confirmation, writes it back to the application's shelf.
 * The constructor fills the controls from a private copy of the item, the two list handlers keep
 * the custom category and icon fields in step with the chosen entries, and apply() reads the
 * controls back into the copy before handing it over. Until then edits live only in the controls,
 * so cancel() just closes the window.
 */
#include "shelf_board/shelf_edit_window.h"

#include "qd_application/app_shelf.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/fields/gui_filename_field.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/text_editor/gui_text_edit.h"
#include "qd_img_files/image_io_file_format.h"

CORE_IMPLEMENT_CLASS(ShelfEditWindow, GuiWindow)

namespace {
const char* const s_custom = "Custom";
const char* const s_new_category = "New Category";
// Placeholder for an icon field without a path. on_icon_choice also compares the field's text with
// it, so display and test must share this constant.
const char* const s_icon_path = "Icon Path";

CoreString lower(const CoreString& text)
{
    // Works on a copy because lower_case() changes the string in place.
    CoreString out = text;
    out.lower_case();
    return out;
}
}  // namespace

CoreString ShelfEditWindow::get_path_help(const CoreString& variable)
{
    return "- If the file path starts with './' it's relative to the Config Directory.\n- If just a filename is "
           "specified, it's searched in the paths defined in the environment variable " +
           variable + ".";
}

// A new item is editable whatever its kind, an existing one only when its kind is 1. The rows are
// placed from the top down to the description, which takes up the spare height, and everything
// below it hangs from y.
ShelfEditWindow::ShelfEditWindow(GuiApp& app, const int& x0, const int& y0, const int& w, const int& h,
                                 const AppShelfItem& item, const CoreVector<CoreString>& categories,
                                 const CoreVector<CoreString>& presets, const bool& is_new)
    : GuiWindow(app, x0, y0, w, h, is_new ? "Add A New Item" : "Edit Item"),
      m_item(item),
      m_is_new(is_new),
      m_editable(is_new || item.get_kind() == 1)
{
    add_default_background();
    // With x0 = 0 and w = 500, fields start at 120 and f is 370, so a full-width field ends at
    // 490, ten short of the right edge, level with the Cancel button (394 + 96).
    const int lx = x0 + 10, fx = x0 + 120, f = w - x0 - 130;
    const CoreString script_help = get_path_help(AppEnv::get_shelf_script_path_env_name());
    const CoreString icon_help = get_path_help(AppEnv::get_shelf_icon_path_env_name());
    // The window owns every control.
    new GuiLabel(*this, lx, y0 + 10, 100, 18, "Title");
    m_title = new GuiLineEdit(*this, fx, y0 + 10, int(0.65 * f), 18, "");
    m_title->set_text(item.get_title(), false);

    new GuiLabel(*this, lx, y0 + 38, 100, 18, "Description");
    // The 254 is the height kept for everything but this box, so h has to be larger than that.
    // With y0 = 0 and h = 454 the box is 200 high, y is 248 and the buttons span 421 to 443.
    const int description_height = h - 254;
    m_description = new GuiTextEdit(*this, fx, y0 + 38, f, description_height);
    m_description->set_text(item.get_description());

    const int y = y0 + description_height + 48;
    new GuiLabel(*this, lx, y, 100, 18, "Category");
    m_category = new GuiListButton(*this, fx, y, int(0.4 * f), 18);
    bool has_general = false;
    for (const CoreString& name : categories) has_general = has_general || lower(name) == "general";
    // Added before the other names, so a missing "General" becomes entry 0, the one selected below
    // when no category matches the item's.
    if (!has_general) m_category->add_item("General");
    const CoreString current = lower(item.get_category()).get_title();
    bool chosen = false;
    for (const CoreString& name : categories) {
        const CoreString title = lower(name).get_title();
        // Both sides are lowercased before get_title(), so case does not matter: "RIG" matches
        // "rig". If the list holds both spellings, both are added but only the first is selected.
        const bool select = !chosen && title == current;
        chosen = chosen || select;
        m_category->add_item(title, select);
    }
    if (!chosen) m_category->set_selected_item_by_index(0);
    m_category->add_separator("");
    // "Custom" has to stay the last entry: on_category_choice and apply() recognise it by
    // position, not by name, so a category that happens to have the same name is not mistaken for
    // it. The icon list follows the same rule.
    m_category->add_item(s_custom);
    m_category->set_enable(m_editable);

    m_custom_category_label = new GuiLabel(*this, lx, y + 23, 100, 18, "Category Custom");
    m_custom_category_label->set_enable(false);
    m_custom_category = new GuiLineEdit(*this, fx, y + 23, int(0.4 * f), 18, "");
    m_custom_category->set_text(s_new_category, false);
    m_custom_category->set_enable(false);

    GuiLabel* script_label = new GuiLabel(*this, lx, y + 56, 100, 18, "Script Path");
    script_label->set_tooltip(script_help);
    m_script = new GuiFilenameField(*this, fx, y + 56, f, "");
    m_script->set_mode(GuiFilenameField::Mode(1));
    m_script->set_filename(item.get_script_filename());
    m_script->set_tooltip(script_help);

    new GuiLabel(*this, lx, y + 89, 100, 18, "Icon");
    m_icon = new GuiListButton(*this, fx, y + 89, int(0.4 * f), 18);
    const CoreString preset = lower(item.get_preset_icon()).get_title();
    bool preset_chosen = false;
    for (const CoreString& name : presets) {
        // An empty preset name never matches. Unlike categories, presets are listed with their own
        // spelling, and apply() stores the selected name as listed.
        const bool select = !preset_chosen && !preset.is_empty() && lower(name).get_title() == preset;
        preset_chosen = preset_chosen || select;
        m_icon->add_item(name, select);
    }
    m_icon->add_separator("");
    m_icon->add_item(s_custom);
    // An existing item without a preset name uses its own icon file, so "Custom" is selected. A
    // new item without one starts on the first preset, as does an item whose preset is not in the
    // list.
    const bool custom_icon = !is_new && item.get_preset_icon().is_empty();
    if (custom_icon)
        m_icon->set_selected_item_by_index(int(m_icon->get_item_count()) - 1);
    else if (!preset_chosen)
        m_icon->set_selected_item_by_index(0);
    m_icon->set_enable(m_editable);

    m_custom_icon_label = new GuiLabel(*this, lx, y + 112, 100, 18, "Icon Custom");
    m_custom_icon_label->set_tooltip(icon_help);
    m_icon_file = new GuiFilenameField(*this, fx, y + 112, f, "");
    m_icon_file->set_mode(GuiFilenameField::Mode(1));
    m_icon_file->set_browser_extensions(ImageIOFileFormat::get_extension_file_filters_for_open_file());
    m_icon_file->set_tooltip(icon_help);
    if (custom_icon) {
        m_icon_file->set_filename(item.get_icon_filename());
    } else {
        m_custom_icon_label->set_enable(false);
        m_icon_file->set_enable(false);
        m_icon_file->set_filename(item.get_icon_filename().is_empty() ? CoreString(s_icon_path)
                                                                      : item.get_icon_filename());
    }

    GuiLabel* directory_label = new GuiLabel(*this, lx, y + 150, 100, 18, "Config Directory");
    directory_label->set_enable(false);
    // For display only: apply() does not read this field, so the item keeps the working directory
    // it came with.
    m_directory = new GuiLineEdit(*this, fx, y + 150, f, 18, "");
    m_directory->set_text(item.get_working_directory(), false);
    m_directory->set_read_only(true, false);
    m_directory->set_draw_decoration(false);
    m_directory->set_background_color(GuiColorScheme::ROLE_BACKGROUND);
    m_directory->set_focus_receiver(false);

    m_cancel = new GuiPushButton(*this, x0 + w - 106, y + 173, 96, 22, "Cancel");
    m_cancel->set_style(GuiPushButton::STYLE_ROUND);
    m_ok = new GuiPushButton(*this, m_cancel->get_x() - 101, y + 173, 96, 22, is_new ? "Add" : "Ok");
    m_ok->set_style(GuiPushButton::STYLE_ROUND);

    // The two lists were already disabled above; this locks the text fields as well. With Ok
    // hidden, the remaining button closes the window without calling apply().
    if (!m_editable) {
        m_title->set_read_only(true, false);
        m_description->set_read_only(true, false);
        m_custom_category->set_read_only(true, false);
        m_script->set_read_only(true, false);
        m_icon_file->set_read_only(true, false);
        m_ok->hide();
        m_cancel->set_label("Close");
    }
    // Connected only after the initial selections, so making those cannot run the handlers.
    // on_icon_choice, for one, uses m_icon_file, which does not exist yet while the icon list is
    // being filled.
    connect(*m_category, "EVT_ID_LIST_BUTTON_SELECT", &ShelfEditWindow::on_category_choice, nullptr);
    connect(*m_icon, "EVT_ID_LIST_BUTTON_SELECT", &ShelfEditWindow::on_icon_choice, nullptr);
    connect(*m_ok, "EVT_ID_PUSH_BUTTON_CLICK", &ShelfEditWindow::on_ok, nullptr);
    connect(*m_cancel, "EVT_ID_PUSH_BUTTON_CLICK", &ShelfEditWindow::on_cancel, nullptr);
}

ShelfEditWindow::~ShelfEditWindow() = default;

void ShelfEditWindow::show_modal()
{
    GuiWindow::show_modal();
    m_title->set_focus();
}

int ShelfEditWindow::process_event(const CoreString& event)
{
    if (Gui::get_last_key_pressed() == 65307 && event == "EVT_ID_KEY_DOWN") cancel();
    return GuiWindow::process_event(event);
}

void ShelfEditWindow::on_category_choice(GuiListButton& list, const CoreString&, void*)
{
    const bool custom = list.get_selected_item_index() == int(list.get_item_count()) - 1;
    m_custom_category_label->set_enable(custom);
    m_custom_category->set_enable(custom);
    // Choosing "Custom" empties the field for typing; choosing a listed category puts the
    // placeholder back and drops what was typed.
    m_custom_category->set_text(custom ? CoreString() : CoreString(s_new_category), false);
}

void ShelfEditWindow::on_icon_choice(GuiListButton& list, const CoreString&, void*)
{
    const bool custom = list.get_selected_item_index() == int(list.get_item_count()) - 1;
    m_custom_icon_label->set_enable(custom);
    m_icon_file->set_enable(custom);
    const CoreString shown = m_icon_file->get_filename();
    // Only the placeholder is swapped in and out, and a real path survives. "Icon Path" becomes
    // empty on "Custom"; if "a.png" is then entered, it stays visible but disabled under a preset
    // and is usable again when "Custom" returns.
    if (custom && shown == s_icon_path) m_icon_file->set_filename("");
    if (!custom && (shown.is_empty() || shown == s_icon_path)) m_icon_file->set_filename(s_icon_path);
}

void ShelfEditWindow::apply()
{
    m_item.set_title(m_title->get_text());
    m_item.set_description(m_description->get_text());
    m_item.set_script_filename(m_script->get_filename());
    m_item.set_icon_filename(m_icon_file->get_filename());
    const bool custom_category = m_category->get_selected_item_index() == int(m_category->get_item_count()) - 1;
    // A typed category goes through get_title() here; the listed ones went through it when the
    // list was filled.
    m_item.set_category(custom_category ? m_custom_category->get_text().get_title()
                                        : m_category->get_selected_item_name());
    const bool custom_icon = m_icon->get_selected_item_index() == int(m_icon->get_item_count()) - 1;
    // Leaves either a preset name or an icon file in the item, not both. The empty preset name is
    // what makes the constructor select "Custom" when the item is edited again, and clearing the
    // file name keeps the placeholder out of the stored item.
    if (custom_icon) {
        m_item.set_icon_filename(m_icon_file->get_filename());
        m_item.set_preset_icon("");
    } else {
        m_item.set_icon_filename("");
        m_item.set_preset_icon(m_icon->get_selected_item_name());
    }
    GuiApp& app = get_application();
    // The copy still carries the index of the item it was made from, which tells set_item() which
    // entry to replace. The configuration is saved after the shelf has taken the change.
    if (m_is_new)
        app.get_shelf().add_item(m_item);
    else
        app.get_shelf().set_item(m_item.get_index(), m_item);
    app.save_config();
    hide();
    destroy();
}

void ShelfEditWindow::cancel()
{
    hide();
    destroy();
}

void ShelfEditWindow::on_ok(GuiPushButton&, const CoreString&, void*) { apply(); }

void ShelfEditWindow::on_cancel(GuiPushButton&, const CoreString&, void*) { cancel(); }
