/*
 * Runs a file dialog from layout to outcome. User actions reach on_* handlers, and changes of
 * folder meet in set_directory, which updates the histories, path field, file list and folders
 * tree together. Because those updates can send selection events back to the same handlers, three
 * flags (m_tree_sync, m_list_update, m_place_navigation) mark changes made by the code itself. A
 * choice passes through ok_button to valid_selection, which records it and hides the window;
 * hiding ends the modal loop inside GuiFileBrowser::show, and the caller then reads the result.
 */
#include "qd_gui/browsers/gui_file_browser.h"

#include <FL/Fl.H>

#include <algorithm>

#include "qd_appcore/app_dialog.h"
#include "qd_application/app_preferences.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_favorite_window.h"
#include "qd_gui/browsers/gui_file_browser_path_field.h"
#include "qd_gui/browsers/gui_file_browser_spreadsheet.h"
#include "qd_gui/browsers/gui_file_browser_tree.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/browsers/private/gui_file_browser_icons.h"
#include "qd_gui/browsers/private/gui_file_browser_paths.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_search_field.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"

CORE_IMPLEMENT_CLASS(GuiFileBrowserWidget, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiFileBrowser, GuiWindow)

CoreString GuiFileBrowserWidget::m_last_path;
const CoreString GuiFileBrowserWidget::s_favorites_label("*Favorites*");

namespace {

// The path may hold variables, so it is computed before the disk is asked. It is not joined to the
// current directory; callers that want that do it themselves, as ok_button does.
bool is_folder(const CoreString& path, OfObjectFactory& factory)
{
    return SysFilesystem::folder_exists(OfExpression::compute_path(path, factory));
}

bool is_file(const CoreString& path, OfObjectFactory& factory)
{
    return SysFilesystem::file_exists(OfExpression::compute_path(path, factory));
}

// Adds the separator just where it is missing, so "/a" and "/a/" both give "/a/". An empty path
// becomes the separator alone.
CoreString with_separator(CoreString path)
{
    const CoreString separator = SysFilesystem::get_folder_separator();
    if (!path.ends_with(separator)) path += separator;
    return path;
}

// Two key codes count as Enter. on_current_filename_edit tests the same pair directly, so a change
// here belongs there too.
bool is_enter(const int& key) { return key == 65293 || key == 65421; }

// Sets a flag for the time of a scope, giving back the value it had.
class FlagScope {
public:
    // The earlier value is kept because scopes on one flag nest: on_current_path_edit raises
    // m_list_update and then calls set_directory, which raises it again. When the inner scope ends
    // the flag goes back to true, not false, and the outer one stays protected.
    explicit FlagScope(bool& flag) : m_flag(flag), m_before(flag) { m_flag = true; }
    ~FlagScope() { m_flag = m_before; }
    // A copy would write the saved value back a second time, perhaps after the flag had changed
    // again, so copying is ruled out.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    // Held by reference, so the flag must outlive the scope; the users here pass members of the
    // body.
    bool& m_flag;
    bool m_before;
};

} // namespace

// ---- The body ------------------------------------------------------------------------------------------

GuiFileBrowserWidget::GuiFileBrowserWidget(GuiFileBrowser& browser, const int& x, const int& y, const int& w,
                                           const int& h)
    : GuiWidget(browser, x, y, w, h), m_browser(&browser)
{
    m_toolbar = new GuiToolbar(*this, x, y, w, "GuiToolbar");
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    m_toolbar->set_minimizable(false);
    const GuiToolbar::Anchor left = GuiToolbar::ANCHOR_LEFT;
    m_back_button = m_toolbar->create_button(GuiResource::left_navigator_arrow_iconrc(), "Back", left);
    m_next_button = m_toolbar->create_button(GuiResource::right_navigator_arrow_iconrc(), "Forward", left);
    m_toolbar->add_separator(left);
    m_parent_button = m_toolbar->create_button(GuiResource::up_triangle_text_iconrc(), "Parent Folder", left);
    m_toolbar->add_separator(left);
    m_path_field = new GuiFileBrowserPathField(*this, x, y, 32, 18);
    m_toolbar->add_widget(*m_path_field, left, true, 32);
    m_toolbar->add_separator(left);
    m_search_field = new GuiSearchField(*m_toolbar, x, y, 150);
    m_search_field->set_message("Names Filter");
    m_toolbar->add_widget(*m_search_field, left, false, 150);
    m_toolbar->add_separator(left);
    m_hidden_button = m_toolbar->create_check_button(GuiResource::eye_iconrc(), "Show Hidden Files", left);
    m_hidden_button->set_pushed_icon(&GuiResource::eye_selected_iconrc());
    m_create_button = m_toolbar->create_button(GuiResource::open_iconrc(), "Create Folder", left);
    m_toolbar->add_separator(left);
    m_add_favorite_button =
        m_toolbar->create_button(file_browser_icon(FileBrowserIcon::ADD_FAVORITE), "Add Favorite", left);
    // Both histories start empty. From here on set_directory and the two go_navigation methods
    // switch these buttons as entries come and go.
    m_back_button->disable();
    m_next_button->disable();

    // The 84 pixels are 22 for the toolbar above and 62 for the two rows below. With h = 400 the
    // grid is 316 high and ends at y + 338, 10 above the accept button at y + 348. The lower bound
    // of 1 keeps the height positive in a tiny window. init_widget repeats these sums, so both
    // places must change together.
    m_grid = new GuiGrid(*this, x, y + 22, w, std::max(1, h - 84), 2, 1);
    m_grid->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_grid->set_style(GuiGrid::STYLE_BORDER);
    for (unsigned c = 0; c < 2; ++c) m_grid->set_column_sizable_with_mouse(c, false);
    m_grid->set_column_sizable(0, false);
    m_grid->set_column_width(0, 200);
    m_folders_tree = new FileBrowserFoldersTree(*m_grid, *this, 0, 0, 10, 10);
    m_grid->set_widget(*m_folders_tree, 0, 0);
    m_file_list = new GuiFileBrowserSpreadsheet(*m_grid, *this, x, y + 22, w, std::max(1, h - 84));
    m_file_list->enable_multi_selection(false);
    m_grid->set_widget(*m_file_list, 1, 0);
    // release_file_list goes through this handle rather than m_file_list, since the plain pointer
    // cannot tell whether the list still exists.
    m_file_list_handle = GuiWidgetHandle(*m_file_list);

    // The accept button sits 24 above Cancel, the same distance init_widget uses when it puts the
    // button back for the file modes.
    m_cancel_button = new GuiPushButton(*this, x + w - 95, y + h - 28, 85, 18, "Cancel");
    m_accept_button = new GuiPushButton(*this, x + w - 95, y + h - 52, 85, 18, "Open");
    for (GuiPushButton* button : {m_cancel_button, m_accept_button}) {
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        button->set_roundness(ROUNDNESS_BOTTOM_LEFT);
        button->set_focus_receiver(false);
    }
    m_accept_button->disable();
    // The name and type fields start 75 from the left, after the captions that draw paints, and
    // end 20 before the buttons. With x = 0 and w = 600 the accept button is at 505, the width is
    // 410 and the fields end at 485.
    const int field_width = std::max(1, m_accept_button->get_x() - x - 95);
    m_filename_field = new GuiLineEdit(*this, x + 75, m_accept_button->get_y(), field_width, 18, CoreString());
    m_filename_field->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_filetype_list = new GuiListButton(*this, x + 75, m_cancel_button->get_y(), field_width, 18);
    m_filetype_list->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);

    connect(*m_cancel_button, GuiEvents::s_push_button_click, &GuiFileBrowserWidget::on_cancel_button, nullptr);
    connect(*m_accept_button, GuiEvents::s_push_button_click, &GuiFileBrowserWidget::on_ok_button, nullptr);
    connect(*m_back_button, GuiEvents::s_push_button_click, &GuiFileBrowserWidget::on_back_button, nullptr);
    connect(*m_next_button, GuiEvents::s_push_button_click, &GuiFileBrowserWidget::on_next_button, nullptr);
    connect(*m_parent_button, GuiEvents::s_push_button_click, &GuiFileBrowserWidget::on_parent_button, nullptr);
    connect(*m_create_button, GuiEvents::s_push_button_click, &GuiFileBrowserWidget::on_create_button, nullptr);
    connect(*m_add_favorite_button, GuiEvents::s_push_button_click, &GuiFileBrowserWidget::on_add_favorite_button,
            nullptr);
    connect(*m_file_list, GuiEvents::s_file_browser_spreadsheet_filled, &GuiFileBrowserWidget::file_spreadsheet_filled,
            nullptr);
    connect(*m_folders_tree, GuiEvents::s_tree_item_select, &GuiFileBrowserWidget::on_folders_tree_select, nullptr);
    connect(*m_path_field, GuiEvents::s_line_edit_validate, &GuiFileBrowserWidget::on_current_path_edit, nullptr);
    connect(*m_hidden_button, GuiEvents::s_check_button_click, &GuiFileBrowserWidget::on_hidden_files_button,
            nullptr);
    // Four events share one handler, which tells them apart by the event name it receives.
    for (const char* event : {GuiEvents::s_line_edit_validate, GuiEvents::s_line_edit_changed, GuiEvents::s_key_down,
                              GuiEvents::s_paste})
        connect(*m_filename_field, event, &GuiFileBrowserWidget::on_current_filename_edit, nullptr);
    connect(*m_filetype_list, GuiEvents::s_list_button_select, &GuiFileBrowserWidget::on_extension_filter, nullptr);
    connect(*m_file_list, "EVT_ID_SPREADSHEET_SELECTION_CHANGED", &GuiFileBrowserWidget::on_files_tree_select, nullptr);
    for (const char* event : {"EVT_ID_SEARCH_FIELD_SELECT", "EVT_ID_SEARCH_FIELD_KEY_PRESSED", "EVT_ID_SEARCH_FIELD_LEAVE"})
        connect(*m_search_field, event, &GuiFileBrowserWidget::on_search_field_changed, nullptr);

    // m_last_path is static, so a later dialog in the same process opens where the last choice was
    // made. Just while it is still empty does the PDIR variable supply a start; without that
    // variable it stays empty.
    if (m_last_path.is_empty()) {
        const OfVars* vars = get_application().get_factory().find_vars();
        if (OfAttr* pdir = vars ? vars->get("PDIR") : nullptr) m_last_path = pdir->get_string(0);
    }
    // Needs the path field, list, tree and search field, so it follows their creation, and it
    // precedes init_widget, which reveals the current directory in the tree. The result is
    // ignored: if the folder is missing, the current directory simply stays empty.
    set_directory(m_last_path, true);
    init_widget();
}

GuiFileBrowserWidget::~GuiFileBrowserWidget() { release_file_list(); }

// Called from this destructor and from the window's, whichever comes first. The cast holds because
// the handle was made from m_file_list.
void GuiFileBrowserWidget::release_file_list()
{
    if (GuiWidget* list = m_file_list_handle.get()) static_cast<GuiFileBrowserSpreadsheet*>(list)->detach_browser();
}

// One key code, taken on release, ends the run just as the Cancel button does. The base class does
// not see that event; the others are passed on to it.
int GuiFileBrowserWidget::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_key_up && Gui::get_last_key_pressed() == 65307) {
        cancel_button();
        return 1;
    }
    return GuiWidget::process_event(event);
}

// Must run before each modal run: the outcome goes back to cancelled, so a window closed by any
// way other than valid_selection yields no file name. The buttons and grid are also laid out here
// for the current mode, which set_mode itself does not do.
void GuiFileBrowserWidget::init_widget()
{
    m_tree_sync = m_list_update = m_place_navigation = false;
    m_value = VALUE_CANCELLED;
    m_volumes = SysFilesystem::get_volumes();
    m_folders_tree->build_tree(m_volumes);
    if (!m_current_directory.is_empty()) {
        // Revealing the path can change the tree's selection. The flag makes
        // on_folders_tree_select ignore that instead of navigating again.
        FlagScope sync(m_tree_sync);
        m_folders_tree->reveal_path(m_current_directory);
    }
    if (m_current_filters.is_empty() || m_filetype_list->get_item_count() == 0) set_filters(CoreString());
    // The folder mode has neither a name nor a type to choose.
    const bool folders = m_mode == MODE_SELECT_FOLDER;
    // The accept button is placed relative to Cancel, whose position stays the same in both
    // layouts and so gives a fixed reference however often the mode changes.
    const int cancel_x = m_cancel_button->get_x(), cancel_y = m_cancel_button->get_y();
    if (folders) {
        m_filename_field->hide();
        m_filetype_list->hide();
        // The accept button moves to the left of Cancel: 85 for its width and 6 for the gap make
        // 91, so with Cancel at 505 it spans 414 to 499. The row this frees goes to the grid,
        // hence 60 rather than 84 below.
        m_accept_button->set_position(cancel_x - 91, cancel_y, true);
        m_grid->resize(get_x(), get_y() + 22, get_width(), std::max(1, get_height() - 60));
    } else {
        m_filename_field->show();
        m_filetype_list->show();
        m_accept_button->set_position(cancel_x, cancel_y - 24, true);
        m_grid->resize(get_x(), get_y() + 22, get_width(), std::max(1, get_height() - 84));
    }
    update_accept_button();
}

void GuiFileBrowserWidget::focus_name_field()
{
    if (m_mode != MODE_SELECT_FOLDER && m_filename_field->is_shown()) m_filename_field->set_focus();
}

// Replaces the window title, so a caller with a title of its own must set it after the mode. The
// fields and buttons take their new places at the next init_widget.
void GuiFileBrowserWidget::set_mode(const FileBrowserMode& mode)
{
    m_mode = mode;
    // Both tables are indexed by the mode's number, 0 to 3. A new mode needs an entry in each and
    // a wider range test, which has to stay ahead of the indexing.
    static const char* const titles[] = {"Save File", "Open File", "Open Files", "Select Folder"};
    static const char* const labels[] = {"Save", "Open", "Open", "Select"};
    if (mode < MODE_SAVE_FILE || mode > MODE_SELECT_FOLDER) return;
    m_browser->set_title(titles[mode]);
    m_accept_button->set_label(labels[mode]);
    m_file_list->enable_multi_selection(mode == MODE_OPEN_FILES);
    update_accept_button();
}

// The existence test comes before any change, so a failed call leaves the directory, histories and
// widgets as they were. Moves made while the window is not shown, such as a caller's choice of
// start folder, leave nothing in the back history.
bool GuiFileBrowserWidget::set_directory(const CoreString& path, bool clear_forward)
{
    CoreString formatted = file_browser_format_folder(path);
    if (!SysFilesystem::folder_exists(formatted)) return false;
    // Done before the history comparison, so that "/a" and "/a/" count as one folder.
    // m_current_directory therefore ends with a separator once set, and other methods append a
    // name to it directly.
    formatted = with_separator(formatted);
    // The top of the back history, not the current directory, is compared:
    // coming back to where one was by another way adds no step.
    if (m_browser->is_shown() && !m_current_directory.is_empty() &&
        (m_back_history.is_empty() || m_back_history.get_last() != formatted)) {
        m_back_history.add(m_current_directory);
        m_back_button->enable();
    }
    if (clear_forward) {
        m_forward_history.remove_all();
        m_next_button->disable();
    }
    m_current_directory = formatted;
    {
        // Refilling the list drops its selection. Without this flag on_files_tree_select would
        // take that as a choice of no rows and wipe the name the user typed.
        FlagScope update(m_list_update);
        m_path_field->set_path(m_current_directory);
        m_path_field->build_layout();
        m_file_list->set_directory(m_current_directory);
    }
    // When the move came from a place or favourite, the tree keeps that item selected; otherwise
    // it follows to the new folder, with the flag up so that this selection does not navigate
    // again.
    if (!m_place_navigation) {
        FlagScope sync(m_tree_sync);
        m_folders_tree->reveal_path(m_current_directory);
    }
    m_search_field->set_selection(CoreString());
    // A name left from the previous folder would otherwise be looked up by ok_button. With an
    // empty name, accepting means the current directory.
    if (m_mode == MODE_SELECT_FOLDER) set_filename(CoreString());
    return true;
}

// The entry must stay on top of the back history until set_directory has run: finding the target
// there, it adds no new step. At "/b/" with back holding "/a/", forward gains "/b/", the move to
// "/a/" adds nothing, and the pop then leaves back empty.
bool GuiFileBrowserWidget::go_navigation_back()
{
    if (m_back_history.is_empty()) return false;
    const CoreString entry = m_back_history.get_last();
    m_forward_history.add(m_current_directory);
    m_next_button->enable();
    set_directory(entry, false);
    m_back_history.pop();
    if (m_back_history.is_empty()) m_back_button->disable();
    return true;
}

void GuiFileBrowserWidget::go_navigation_forward()
{
    if (m_forward_history.is_empty()) return;
    const CoreString entry = m_forward_history.get_last();
    // Passing false keeps the forward history, which is still being walked. set_directory itself
    // puts the folder being left on the back history, so at "/a/" with forward holding "/b/", Back
    // returns to "/a/" afterwards.
    set_directory(entry, false);
    m_forward_history.pop();
    if (m_forward_history.is_empty()) m_next_button->disable();
}

void GuiFileBrowserWidget::go_home() { set_directory(with_separator(sys_get_home_dir()), false); }

void GuiFileBrowserWidget::goto_parent_folder()
{
    // "/a/b/" gives "/a/b", then "/a/"; at "/" there is no parent.
    CoreString parent = SysFilesystem::get_folder(m_current_directory);
    // For "/a/b" the last slash is at 2, so the first 3 characters, "/a/", are kept.
    const unsigned int at = parent.rev_find('/');
    if (at == CoreBasicString::npos) return;
    parent = parent.sub_string(0, at + 1);
    if (SysFilesystem::folder_exists(parent)) set_directory(parent, false);
}

// The check button itself holds this state; there is no separate field to keep in step.
bool GuiFileBrowserWidget::is_show_hidden_folder_and_files() const { return m_hidden_button->get_value(); }

void GuiFileBrowserWidget::on_back_button(GuiPushButton&, const CoreString&, void*) { go_navigation_back(); }
void GuiFileBrowserWidget::on_next_button(GuiPushButton&, const CoreString&, void*) { go_navigation_forward(); }
void GuiFileBrowserWidget::on_parent_button(GuiPushButton&, const CoreString&, void*) { goto_parent_folder(); }
void GuiFileBrowserWidget::on_hidden_files_button(GuiCheckButton&, const CoreString&, void*)
{
    m_folders_tree->build_tree(m_volumes);
    set_directory(m_current_directory, false);
}

// Tries "New folder", then "New folder (1)", "New folder (2)" and so on until neither a folder nor
// a file has the name. If the folder cannot be created, the views are left alone.
void GuiFileBrowserWidget::on_create_button(GuiPushButton&, const CoreString&, void*)
{
    CoreString name("New folder");
    for (unsigned int n = 1; SysFilesystem::folder_exists(m_current_directory + name) ||
                             SysFilesystem::file_exists(m_current_directory + name);
         ++n) {
        name = "New folder (";
        name += n;
        name += ")";
    }
    if (!SysFilesystem::create_folder(m_current_directory + name, false)) return;
    // The views are refreshed before the new folder is looked up by name in the list.
    m_folders_tree->refresh_after_change();
    m_file_list->focus_and_select(name, true);
}

void GuiFileBrowserWidget::on_add_favorite_button(GuiPushButton&, const CoreString&, void*)
{
    open_favorite_window(m_current_directory, CoreString(), unsigned(-1));
}

void GuiFileBrowserWidget::open_favorite_window(const CoreString& path, CoreString label, unsigned index)
{
    auto* window = new GuiFavoriteWindow(*m_browser, *this, 0, 0, path, label, index);
    window->set_position(m_browser->get_x() + get_width() / 2, m_browser->get_y() + get_height() / 2, true);
    window->show_modal();
}

void GuiFileBrowserWidget::fill_favorites() { m_folders_tree->fill_places(); }

void GuiFileBrowserWidget::refresh_and_rebuild_parent_directory(const CoreString& path)
{
    m_folders_tree->build_tree(m_volumes);
    // A deleted folder (often the current one) leaves for its nearest
    // existing parent, never a directory that is gone.
    CoreString target = path;
    while (!set_directory(target, true)) {
        CoreString parent = SysFilesystem::get_folder(file_browser_without_separator(target));
        // The step up to the root is made explicit, because the parent of a top folder may come
        // back empty. The test after it ends the loop when nothing is left above, or when a folder
        // is its own parent; without it a missing root would loop forever.
        if (parent.is_empty() && target.begins_with("/")) parent = "/";
        if (parent.is_empty() || parent == target) break;
        target = parent;
    }
    redraw();
}

void GuiFileBrowserWidget::on_folders_tree_select(GuiTree&, const CoreString&, void*)
{
    // The selection was moved by the body itself, so there is nothing to navigate to.
    if (m_tree_sync) return;
    const CoreVector<GuiTreeItem*>& selection = m_folders_tree->get_selection();
    if (selection.get_count() != 1) return;
    const auto* item = dynamic_cast<const FileBrowserTreeItem*>(selection[0]);
    if (!item) return;
    // A place keeps its own selection: the tree does not follow to the folder.
    const bool place = item->get_kind() == FileBrowserTreeItem::KIND_PLACE;
    // Saved and restored by hand because the flag may have to become false here, while FlagScope
    // can only raise one.
    const bool before = m_place_navigation;
    m_place_navigation = place;
    // Item paths may hold variables, which set_directory is not asked to expand.
    set_directory(OfExpression::compute_path(item->get_path(), get_application().get_factory()), true);
    m_place_navigation = before;
}

// Enter tries to go to the typed path, and a folder that cannot be entered brings the current one
// back into the field. Validation by any other key or means just discards the edit.
void GuiFileBrowserWidget::on_current_path_edit(GuiFileBrowserPathField&, const CoreString&, void*)
{
    FlagScope update(m_list_update);
    if (is_enter(Gui::get_last_key_pressed())) {
        if (!set_directory(m_path_field->get_path(), true)) set_directory(m_current_directory, true);
        return;
    }
    m_path_field->set_path(m_current_directory);
    m_path_field->build_layout();
}

// The result count makes sense just while a search text narrows the list, so it is hidden when the
// text is empty.
void GuiFileBrowserWidget::file_spreadsheet_filled(GuiFileBrowserSpreadsheet&, const CoreString&, void*)
{
    if (m_search_field->get_selection().is_empty()) {
        m_search_field->set_show_result_count(false);
        return;
    }
    m_search_field->set_result_count(int(m_file_list->get_row_count()));
    m_search_field->set_show_result_count(true);
}

void GuiFileBrowserWidget::show()
{
    m_folders_tree->fill_places();
    GuiWidget::show();
}

void GuiFileBrowserWidget::draw(GuiDc& dc)
{
    // The background goes first and the children last, through GuiWidget::draw; in another order
    // the fill would cover them.
    const RUzuzVec3<unsigned char>& back = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
    dc.draw_rectf(get_x(), get_y(), get_width(), get_height(), back[0], back[1], back[2]);
    // The two captions are painted text, not widgets, and need a widget drawing context; with any
    // other they are left out. Their heights come from the fields, so they follow a resize, and
    // the folder mode, which hides the fields, has no captions.
    auto* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (wdc && m_mode != MODE_SELECT_FOLDER) {
        const RUzuzVec3<unsigned char>& text = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_TEXT);
        wdc->draw_text("File Name:", get_x() + 10, m_filename_field->get_y(), 75, 18, text[0], text[1], text[2],
                       JUSTIFY_LEFT);
        wdc->draw_text("Types:", get_x() + 10, m_filetype_list->get_y(), 75, 18, text[0], text[1], text[2],
                       JUSTIFY_LEFT);
    }
    GuiWidget::draw(dc);
}

void GuiFileBrowserWidget::on_search_field_changed(GuiSearchField&, const CoreString&, void*)
{
    m_file_list->set_highlight_text(m_search_field->get_selection(), true);
}

void GuiFileBrowserWidget::on_files_tree_select(GuiSpreadsheet&, const CoreString&, void*)
{
    // A refill's cleared selection keeps the typed name.
    if (m_list_update || m_tree_sync || m_file_list->is_refilling()) return;
    CoreVector<unsigned int> rows;
    m_file_list->get_ordered_row_selection(rows);
    const bool folders = m_mode == MODE_SELECT_FOLDER;
    if (rows.get_count() == 1) {
        const GuiFileBrowserSpreadsheetRow& row = *m_file_list->get_file_row(int(rows[0]));
        // Takes the name just when the row fits the mode: files in the file modes, folders in the
        // folder mode. Clicking a folder while saving thus keeps the typed name.
        if (row.is_file() != folders) set_filename(row.get_name());
        return;
    }
    // Several rows give quoted names, such as "a.txt" "b.txt", in a form that get_filenames can
    // take apart again; folders are skipped. No rows give an empty text, so clearing the selection
    // clears the name.
    CoreString text;
    for (unsigned int r : rows) {
        const GuiFileBrowserSpreadsheetRow& row = *m_file_list->get_file_row(int(r));
        if (!row.is_file()) continue;
        text += "\"";
        text += row.get_name();
        text += "\" ";
    }
    set_filename(text);
}

void GuiFileBrowserWidget::on_extension_filter(GuiListButton&, const CoreString&, void*) { refresh_filter_selected(); }

void GuiFileBrowserWidget::on_current_filename_edit(GuiLineEdit&, const CoreString& event, void*)
{
    // Typing or pasting takes over from the list. ok_button prefers a selected row to the text, so
    // a row left selected would win over the typed name. The flag keeps the unselecting from
    // emptying the field through on_files_tree_select.
    if (event == GuiEvents::s_key_down || event == GuiEvents::s_paste) {
        FlagScope update(m_list_update);
        m_file_list->unselect_all(false);
    }
    update_accept_button();
    const int key = Gui::get_last_key_pressed();
    // The event is checked as well as the key, since the last key pressed is still Enter when the
    // field's other events arrive, and those must not accept the dialog again.
    if (event == GuiEvents::s_key_down && (key == 65293 || key == 65421) &&
        !m_filename_field->get_text().is_empty())
        ok_button();
}

// The pattern lists, the labels and the entries of the type list run in parallel and share one
// index, so all three are cleared and filled together. The line "Images", tab, "*.{png,jpg}"
// becomes the label "Images (*.png;*.jpg)" with the patterns png and jpg.
void GuiFileBrowserWidget::set_filters(const CoreString& filters)
{
    m_filter_lists.remove_all();
    m_filter_labels.remove_all();
    m_filetype_list->remove_all();
    for (const CoreString& line : filters.split("\n", false)) {
        const CoreVector<CoreString> fields = line.split("\t", false);
        if (fields.is_empty()) continue;
        const CoreVector<CoreString> patterns = GuiFileBrowser::parse_filters(line);
        CoreString label = fields[0];
        label += " (";
        for (unsigned int i = 0; i < patterns.get_count(); ++i) {
            if (i > 0) label += ";";
            label += "*.";
            label += patterns[i];
        }
        label += ")";
        m_filter_lists.add(patterns);
        m_filter_labels.add(label);
        // The label was added just above, so the count is 1 for the first entry alone. "All Files"
        // gets the flag when no other type came before it.
        m_filetype_list->add_item(label, m_filter_labels.get_count() == 1);
    }
    CoreVector<CoreString> all;
    // ok_button reads a first pattern of "*" as a type with no extension to add.
    all.add("*");
    m_filter_lists.add(all);
    m_filter_labels.add("All Files (*.*)");
    m_filetype_list->add_item("All Files (*.*)", m_filter_labels.get_count() == 1);
    refresh_filter_selected();
}

void GuiFileBrowserWidget::set_selected_filter_index(int index)
{
    if (index < 0 || index >= int(m_filetype_list->get_item_count())) index = 0;
    m_filetype_list->set_selected_item_by_index(index);
    refresh_filter_selected();
}

int GuiFileBrowserWidget::get_selected_filter_index() const { return m_filetype_list->get_selected_item_index(); }

// The patterns are stored before the current directory is set again, because that call is what
// refills the list for the new type. With no valid entry selected, nothing changes.
void GuiFileBrowserWidget::refresh_filter_selected()
{
    const int selected = m_filetype_list->get_selected_item_index();
    if (selected < 0 || selected >= int(m_filter_lists.get_count())) return;
    m_current_filters = m_filter_lists[unsigned(selected)];
    set_directory(m_current_directory, false);
}

void GuiFileBrowserWidget::set_filename(const CoreString& name)
{
    m_filename_field->set_text(name, false);
    // Called directly, so the button is right without relying on an event from the field.
    update_accept_button();
}

const CoreString& GuiFileBrowserWidget::get_typed_filename() const { return m_filename_field->get_text(); }

// The folder mode needs no name, since an empty one stands for the current directory. In the other
// modes a name made of blanks counts as empty.
void GuiFileBrowserWidget::update_accept_button()
{
    if (m_mode == MODE_SELECT_FOLDER || !m_filename_field->get_text().get_trim().is_empty()) m_accept_button->enable();
    else m_accept_button->disable();
}

CoreString GuiFileBrowserWidget::get_filename() const
{
    return m_value == VALUE_CANCELLED ? CoreString() : m_selected_file;
}

// Rows selected in the list win over the text. Typed text without quotes is one name, blanks
// inside included; with quotes, each closed pair is a name. Relative names are put under the
// current directory.
CoreArray<CoreString> GuiFileBrowserWidget::get_filenames() const
{
    CoreVector<CoreString> names;
    if (m_value == VALUE_CANCELLED) return CoreArray<CoreString>();
    CoreArray<CoreString> selected;
    m_file_list->get_selected_filenames(selected);
    if (selected.get_count() > 0) return selected;
    const CoreString text = m_filename_field->get_text().get_trim();
    auto absolute = [this](const CoreString& name) {
        return SysFilesystem::is_relative(name) ? m_current_directory + name : name;
    };
    if (text.find('"') == CoreBasicString::npos) {
        if (!text.is_empty()) names.add(absolute(text));
    } else {
        // For "a.txt" "b.txt" with its quotes, 15 characters long, the first pair is at 0 and 6,
        // the search goes on from 7, and the second pair is at 8 and 14. A quote without a partner
        // ends the search and keeps the names found so far.
        unsigned int at = 0;
        while (true) {
            const unsigned int open = text.find('"', at);
            if (open == CoreBasicString::npos) break;
            const unsigned int close = text.find('"', open + 1);
            if (close == CoreBasicString::npos) break;
            names.add(absolute(text.sub_string(open + 1, close - open - 1)));
            at = close + 1;
            // A quoted name takes at least 3 characters, so with 2 or fewer left the search can
            // stop. The length is tested first because the subtraction is unsigned and would wrap
            // for a shorter text.
            if (text.get_length() < 2 || at >= text.get_length() - 2) break;
        }
    }
    return CoreArray<CoreString>(names);
}

void GuiFileBrowserWidget::on_ok_button(GuiPushButton&, const CoreString&, void*) { ok_button(); }
void GuiFileBrowserWidget::on_cancel_button(GuiPushButton&, const CoreString&, void*) { cancel_button(); }

// Decides what accepting means, in a fixed order: a selected row first, then in the folder mode
// the text or current directory, then text naming a folder, and last a file name. Folders met in
// the file modes are entered and the dialog stays open.
void GuiFileBrowserWidget::ok_button()
{
    OfObjectFactory& factory = get_application().get_factory();
    const CoreString text = m_filename_field->get_text().get_trim();
    CoreString candidate = m_selected_file;
    CoreVector<unsigned int> rows;
    m_file_list->get_ordered_row_selection(rows);
    const GuiFileBrowserSpreadsheetRow* row = rows.is_empty() ? nullptr : m_file_list->get_file_row(int(rows[0]));
    if (row && m_mode == MODE_SELECT_FOLDER) {
        if (!row->is_file()) candidate = row->get_path();
        valid_selection(candidate);
        return;
    }
    if (row) {
        if (!row->is_file()) {
            set_directory(row->get_path(), false);
            return;
        }
        candidate = row->get_path();
        // Just the single-file open mode insists that the file exists; otherwise the dialog stays
        // open. Saving has to allow new names.
        if (m_mode != MODE_OPEN_FILE || is_file(candidate, factory)) valid_selection(candidate);
        return;
    }
    if (m_mode == MODE_SELECT_FOLDER) {
        if (text.is_empty()) {
            candidate = m_current_directory;
        } else if (is_folder(text, factory)) {
            candidate = text;
        } else {
            // The text is tried as it stands first, then as a name inside the current directory.
            CoreString inside = with_separator(m_current_directory) + text;
            if (is_folder(inside, factory)) {
                SysFilesystem::format_path(inside);
                candidate = inside;
            }
        }
        valid_selection(candidate);
        return;
    }
    if (is_folder(text, factory)) {
        // Typing a folder's name moves there instead of accepting it, and the field is emptied so
        // that a file name can follow.
        if (!set_directory(OfExpression::compute_path(text, factory), true)) set_directory(m_current_directory, true);
        set_filename(CoreString());
        return;
    }
    candidate = SysFilesystem::is_relative(text) ? m_current_directory + text : text;
    // Only the first pattern of the chosen type is compared and added: with png first, "/a/shot"
    // becomes "/a/shot.png", while "/a/shot.png" stays as it is. A type starting with "*" leaves
    // the name alone.
    if (m_mode == MODE_SAVE_FILE && !m_current_filters.is_empty() && m_current_filters[0] != "*" &&
        SysFilesystem::get_file_extension(candidate) != m_current_filters[0]) {
        candidate += ".";
        candidate += m_current_filters[0];
    }
    if (m_mode == MODE_OPEN_FILE && !is_file(candidate, factory)) return;
    valid_selection(candidate);
}

// The early returns below leave m_value at cancelled and the window open, so the user can pick
// another name. get_filename stays empty until the end of this method is reached.
void GuiFileBrowserWidget::valid_selection(const CoreString& path)
{
    m_selected_file = path;
    // The chosen folder is itself the place to start from next time. For files it is the folder
    // holding them, set further down once the questions are settled, so a declined overwrite does
    // not change it.
    if (m_mode == MODE_SELECT_FOLDER) m_last_path = path;
    if (m_mode == MODE_SAVE_FILE) {
        // The typed text may hold framework variables: the disk is asked
        // about what it names, while the caller gets the text as typed.
        const CoreString expanded = OfExpression::compute_path(path, get_application().get_factory());
        if (SysFilesystem::file_exists(expanded)) {
            const CoreString name = SysFilesystem::get_filename(path);
            if (ask("Confirm Save", name + " already exists.\nDo you want to replace it?", AppDialog::STYLE_YES_NO) !=
                AppDialog::VALUE_YES)
                return;
            // Agreeing to replace the file is not enough: a read-only target is refused and the
            // dialog stays open.
            if (!SysFilesystem::is_file_writable(expanded)) {
                ask(m_browser->get_title(),
                    name + "\nTarget is a read-only file.\nChoose an alternative file name.", AppDialog::STYLE_OK);
                return;
            }
        }
    }
    if (m_mode != MODE_SELECT_FOLDER) m_last_path = SysFilesystem::get_folder(path);
    // The outcome is set before hide ends the run, since the caller reads it as soon as show
    // returns.
    m_value = VALUE_ACCEPTED;
    m_browser->hide();
}

int GuiFileBrowserWidget::ask(const CoreString& title, const CoreString& text, const int& style)
{
    auto* box = new GuiMessageBox(*m_browser, 0, 0, title, text);
    box->set_style(style);
    box->set_position(m_browser->get_x() + m_browser->get_width() / 2 - box->get_width() / 2,
                      m_browser->get_y() + m_browser->get_height() / 2 - box->get_height() / 2, true);
    box->show();
    // The box is read after its show has finished and before it is destroyed, as the answer lives
    // in the box.
    const int answer = box->get_value().get_value();
    box->destroy();
    return answer;
}

void GuiFileBrowserWidget::cancel_button()
{
    // ok_button starts from m_selected_file, so a cancelled run must not leave an earlier choice
    // there.
    m_selected_file = CoreString();
    m_value = VALUE_CANCELLED;
    m_browser->hide();
}

// ---- The window -------------------------------------------------------------------------------------------

GuiFileBrowser::GuiFileBrowser(GuiApp& app, const int& x, const int& y, const int& w, const int& h)
    : GuiWindow(app, x, y, w, h, "File Browser")
{
    init();
}

GuiFileBrowser::GuiFileBrowser(GuiWindow& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWindow(parent, x, y, w, h, "File Browser")
{
    init();
}

// Shared by both constructors. The body fills the window and follows its size through the
// constraints on all four sides.
void GuiFileBrowser::init()
{
    m_modal_result = -1;
    m_widget = new GuiFileBrowserWidget(*this, 0, 0, get_width(), get_height());
    m_widget->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_widget_handle = GuiWidgetHandle(*m_widget);
    m_running = false;
}

GuiFileBrowser::~GuiFileBrowser()
{
    // The body may already be gone when the window is destroyed. The handle can tell, while
    // m_widget would still hold the old address.
    if (GuiWidget* widget = m_widget_handle.get()) static_cast<GuiFileBrowserWidget*>(widget)->release_file_list();
}

bool GuiFileBrowser::set_directory(const CoreString& path)
{
    return m_widget->set_directory(path == "." ? GuiFileBrowserWidget::m_last_path : path, true);
}

// Blocks until hide is called. A call made during a run must not start a second loop or reset the
// outcome, so it just brings the window up.
void GuiFileBrowser::show()
{
    if (m_running) {
        GuiWindow::show();
        return;
    }
    m_running = true;
    // The last hide left 1 here, and on_modal_loop returns this value to the loop; without the
    // reset a second run would end at once.
    m_modal_result = -1;
    // Comes before the window appears, so the layout already fits the mode, and before the focus
    // call, which needs the name field shown.
    m_widget->init_widget();
    show_modal();
    m_widget->focus_name_field();
    modal_blocking_loop();
    m_running = false;
}

void GuiFileBrowser::hide()
{
    m_modal_result = 1;
    GuiWindow::hide();
}

// Uses the part after the tab, or the whole line when there is no tab. "*.txt" gives txt, "*.*"
// gives "*", and "*." gives nothing.
CoreVector<CoreString> GuiFileBrowser::parse_filters(CoreString filter)
{
    CoreVector<CoreString> patterns;
    const CoreVector<CoreString> fields = filter.split("\t", false);
    if (fields.is_empty()) return patterns;
    const CoreString& wanted = fields.get_count() >= 2 ? fields[1] : fields[0];
    const unsigned int open = wanted.find('{');
    if (open == CoreBasicString::npos) {
        // Without braces just one pattern is taken, the text after the last "*.".
        const unsigned int star = wanted.rev_find("*.");
        if (star != CoreBasicString::npos && wanted.get_length() > 2) {
            const CoreString pattern = wanted.sub_string(star + 2);
            if (!pattern.is_empty()) patterns.add(pattern);
        }
        return patterns;
    }
    const unsigned int close = wanted.find('}');
    if (close == CoreBasicString::npos || wanted.get_length() <= 2 || close < open) return patterns;
    // For "*.{png,jpg}" the braces are at 2 and 10, so 7 characters from 3 on, "png,jpg", are
    // split at the comma. The check above rejects a closing brace that comes first, which would
    // make this unsigned length wrap.
    for (const CoreString& extension : wanted.sub_string(open + 1, close - open - 1).split(",", false)) patterns.add(extension);
    return patterns;
}
