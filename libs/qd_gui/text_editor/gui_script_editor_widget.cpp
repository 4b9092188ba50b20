/*
 * Provides a panel for editing a script, with menus and a toolbar above a text editor and a line
 * and column display below it. Menu choices reach one handler that picks the editor call by the
 * action's name, while editor events flow back to refresh the display or are raised again for the
 * panel's owner. The search bar's flag and mode are set first and resize() then turns them into a
 * layout. Files are read in full before the editor is touched, and are written to a temporary that
 * is renamed over the target.
 */
#include "qd_gui/text_editor/gui_script_editor_widget.h"

#include <cerrno>
#include <new>
#include <random>

#include "qd_appcore/app_dialog.h"
#include "qd_application/app_preferences.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/text_editor/gui_script_edit.h"
#include "qd_gui/text_editor/gui_text_edit_goto_line_window.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_modules/module_language.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"

CORE_IMPLEMENT_CLASS(GuiScriptEditorWidget, GuiPanel)

namespace {
// Calls class_info() while the program's static objects are initialised; the comma expression
// discards its result and yields true, so the constant exists just to force that call.
const bool s_classes_made = (GuiScriptEditorWidget::class_info(), true);

// Custom data key shared by update_recent_file_menu(), which stores an index under it, and
// on_recent_menu_click(), which reads it back.
const char* const s_recent_key = "GuiScriptEditorWidget.recent";
constexpr unsigned k_max_recent = 20;

// Turns a zero-based position into the one-based number shown to the user: 0 becomes "1" and 41
// becomes "42". The value 0xffffffff stands for no position and gives "-".
CoreString number_text(const uint32_t& value)
{
    if (value == 0xffffffffu) return "-";
    CoreString s;
    s += static_cast<unsigned long long>(value) + 1;
    return s;
}

// The text written whole to a new file beside path, then renamed over it;
// false (nothing replaced, the temporary removed) on any failure.
bool write_beside(const CoreString& path, const CoreString& text)
{
    // Renaming over a symbolic link would replace the link itself, so the link is followed first
    // and the file it points to is the one replaced.
    const CoreString target = SysFilesystem::resolve_link(path);
    if (target.is_empty()) return false;
    // A device, a FIFO or a folder in the target's place stays what it is.
    if (SysFilesystem::file_exists(target) && !SysFilesystem::is_regular_file(target)) return false;
    // The renamed temporary is a different file from the one it replaces, so the old permissions
    // have to be carried over by hand. A target without readable permissions, such as a new file,
    // gets those of a newly created one.
    unsigned permissions = 0;
    if (!SysFilesystem::get_file_permissions(target, permissions))
        permissions = SysFilesystem::get_new_file_permissions();
    static const char s_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937 random(device());
    SysFile file;
    CoreString temporary;
    bool opened = false;
    // Each attempt draws a fresh name with twelve random characters, such as ".k3x9a0bq7mzd.tmp"
    // for the ending. The sizeof minus one leaves out the terminating zero, so the remainder picks
    // among the 36 letters and digits.
    for (int attempt = 0; attempt < 100 && !opened; ++attempt) {
        CoreString ending(".");
        for (int i = 0; i < 12; ++i) ending += s_letters[random() % (sizeof(s_letters) - 1)];
        ending += ".tmp";
        temporary = SysFileTools::get_temporary_name(target, ".", ending);
        // Created exclusively: an existing name or a planted link is never used.
        opened = SysFileTools::open_no_follow(file, temporary, SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY,
                                              true, 0600);
        // Another name can help only when the drawn one is taken. Any other error, such as a
        // folder that cannot be written to, would come back on the next attempts too, so the loop
        // ends at once.
        if (!opened && errno != EEXIST) break;
    }
    if (!opened) return false;
    // An empty text skips the write and counts as 0 of 0 bytes written, so saving an empty script
    // succeeds and leaves an empty file.
    const long long size = text.get_length();
    const long long written = size ? file.write(text.get_data(), size) : 0;
    // A short write or a failed flush must be noticed here, before the rename: afterwards the
    // previous content would already be gone.
    const bool complete = written == size && file.flush();
    file.close();
    // The order matters. The temporary was created with mode 0600, so its text stays private to
    // the owner while it is written; it gets its final permissions next, and takes the target's
    // name last. A failure in either step removes the temporary and leaves the old file as it was.
    if (!complete || !SysFilesystem::set_file_permissions(temporary, permissions) ||
        !SysFilesystem::rename_file(temporary, target)) {
        SysFilesystem::remove_file(temporary);
        return false;
    }
    return true;
}

// A name in lower case without punctuation: "Python 3", "python-3" and
// "PYTHON3" name the same engine.
CoreString matching_key(const CoreString& name)
{
    // Only ASCII letters and digits enter the key, so "Python 3.1" becomes "python31". Spaces,
    // punctuation and bytes outside ASCII are dropped, and a name made of nothing else gives an
    // empty key.
    CoreString key;
    for (unsigned i = 0; i < name.get_length(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    }
    return key;
}

}  // namespace

// ---- Status bar ---------------------------------------------------------------------------------------------------

GuiScriptEditorWidgetStatusBar::GuiScriptEditorWidgetStatusBar(GuiWidget& parent, const int& x, const int& y,
                                                               const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    // The message field stops short of the right edge by three column widths, which is the space
    // draw() uses for the line, column and line count texts. Changing the number of columns means
    // changing both places.
    m_message = new GuiLineEdit(*this, x + 1, y + 2, w - 3 * m_column_width - 5, h - 4, "");  // owned by the tree
    m_message->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_message->set_draw_decoration(false);
    m_message->set_background_color(static_cast<GuiColorScheme::Role>(1));
    m_message->set_read_only(true, true);
    m_message->set_offset_position_text(0, static_cast<unsigned>(-2));
}

// Takes line and column as zero-based values, with 0xffffffff for none, but line_count as a plain
// count. The texts are built from these fields when draw() runs, so a redraw is all that is needed
// here.
void GuiScriptEditorWidgetStatusBar::set_infos(const uint32_t& line, const uint32_t& column, const uint32_t& line_count)
{
    m_line = line;
    m_column = column;
    m_line_count = line_count;
    redraw();
}

CoreString GuiScriptEditorWidgetStatusBar::get_line_text() const { return CoreString("Ln: ") + number_text(m_line); }

CoreString GuiScriptEditorWidgetStatusBar::get_column_text() const
{
    return CoreString("Col: ") + number_text(m_column);
}

CoreString GuiScriptEditorWidgetStatusBar::get_line_count_text() const
{
    // A count is already the number to show, so it is not passed through number_text(), which
    // would add one.
    CoreString s("Lines: ");
    s += static_cast<unsigned long long>(m_line_count);
    return s;
}

// Paints the background itself and then the three texts, using the disabled colour group for the
// texts when the widget is disabled. The message field is a child widget and is not drawn here.
void GuiScriptEditorWidgetStatusBar::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    unsigned char r, g, b;
    dc.get_color(GuiColorScheme::GROUP_NORMAL, static_cast<GuiColorScheme::Role>(1), r, g, b);
    dc.draw_rectf(x, y, w, h, r, g, b);
    const GuiColorScheme::Group group = is_enabled() ? GuiColorScheme::GROUP_NORMAL : GuiColorScheme::GROUP_DISABLED;
    dc.get_color(group, static_cast<GuiColorScheme::Role>(12), r, g, b);
    // Left in boxes 75 wide from y + 2, centred on the box's height.
    const GuiFont& font = dc.get_font();
    const int fh = font.get_height();
    const int th = fh + font.get_descent();
    // The sum is kept doubled until the final shift, so halves are not lost early. With y 0, h 18,
    // a font height of 12 and a descent of 4, th is 16 and the baseline is (4 + 16 + 12 - 8) >> 1
    // = 12.
    const int baseline = (2 * (y + 2) + (h - 2) + fh - (th >> 1)) >> 1;
    const CoreString texts[3] = {get_line_text(), get_column_text(), get_line_count_text()};
    // Columns are counted back from the right edge. With x 0, w 400 and columns of 75, the texts
    // start at 175, 250 and 325.
    for (int i = 0; i < 3; ++i) dc.draw_text(texts[i], x + w - (3 - i) * m_column_width, baseline, r, g, b);
}

// ---- Panel ----------------------------------------------------------------------------------------------------------

GuiScriptEditorWidget::GuiScriptEditorWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiPanel(parent, x, y, w, h)
{
    set_virtual_size(1, 1);
    m_font_size = -1;
    m_toolbar = new GuiToolbar(*this, get_view_x(), get_view_y(), get_view_width(), "GuiToolbar");  // owned by the tree
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    // Maximizing or minimizing either toolbar can change the room left for the editor, so both
    // lead to on_toolbar_event(), which lays the panel out again.
    for (GuiToolbar* bar : {m_toolbar, &get_top_toolbar()}) {
        connect(*bar, GuiEvents::s_toolbar_maximize, &GuiScriptEditorWidget::on_toolbar_event, nullptr);
        connect(*bar, GuiEvents::s_toolbar_minimize, &GuiScriptEditorWidget::on_toolbar_event, nullptr);
    }
    // The height of 18 is also taken off the editor's height when it is created below. After that,
    // resize() asks the status bar for its height.
    m_status_bar = new GuiScriptEditorWidgetStatusBar(*this, x, y + h - 18, w, 18);
    m_status_bar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_search_toggle = m_toolbar->create_check_button("Search...", "", GuiToolbar::ANCHOR_LEFT);
    m_replace_toggle = m_toolbar->create_check_button("Search and Replace...", "", GuiToolbar::ANCHOR_LEFT);
    connect(*m_search_toggle, GuiEvents::s_check_button_click, &GuiScriptEditorWidget::on_search_toggle, nullptr);
    connect(*m_replace_toggle, GuiEvents::s_check_button_click, &GuiScriptEditorWidget::on_replace_toggle, nullptr);

    m_editor = new GuiScriptEdit(*this, get_view_x(), get_view_y(), get_view_width(), get_view_height() - 18);
    m_editor->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    build_menus();
    m_editor->set_background_color(static_cast<GuiColorScheme::Role>(7));
    m_editor->set_text_color(static_cast<GuiColorScheme::Role>(12));
    m_editor->set_show_line_number_column(true);
    m_editor->set_show_syntax_color(true);
    m_editor->set_highlighted_cursor_line(true);
    m_editor->set_highlighted_word_auto_mode(true);
    connect(*m_editor, GuiEvents::s_text_edit_cursor_changed, &GuiScriptEditorWidget::on_cursor_changed, nullptr);
    connect(*m_editor, GuiEvents::s_text_edit_modified, &GuiScriptEditorWidget::on_text_modified, nullptr);

    m_search_bar = new GuiSearchWidget(*this, get_view_x(), get_view_y(), w, 60, 10);
    m_search_bar->set_is_case_sensitive(false);
    m_search_bar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    connect(*m_search_bar, GuiEvents::s_search_validate, &GuiScriptEditorWidget::on_search_validate, nullptr);
    connect(*m_search_bar, GuiEvents::s_search_replace, &GuiScriptEditorWidget::on_search_replace, nullptr);
    connect(*m_search_bar, GuiEvents::s_search_replace_all, &GuiScriptEditorWidget::on_search_replace_all, nullptr);

    // Overrides the automatic word highlighting set a few lines above. From here on the stored
    // preference decides, and a missing one means off. The editor has to exist by now, since the
    // value goes straight into it.
    read_highlight_preference();
    connect(get_application(), AppPreferences::s_event_scripting_changed,
            &GuiScriptEditorWidget::on_scripting_options_changed, nullptr);

    m_search_bar->hide();
    m_dnd_enabled = false;
    // Must come after the toolbar, status bar, editor and search bar have been created, because
    // resize() uses all four without a null check.
    resize(x, y, w, h);
}

// Creates the File, Edit, Search and View menus in the top toolbar. Items whose state changes
// later are kept in members, so that the menu show handlers can update them just before the user
// sees them.
void GuiScriptEditorWidget::build_menus()
{
    struct Entry {
        const char* label;
        const char* shortcut;
    };
    GuiToolbar& top = get_top_toolbar();
    // The label serves both as the menu text and as the action's name, and on_action() compares
    // against that name. A label changed here has to be changed there as well, or the item does
    // nothing. The panel is passed as the data pointer from which on_action() recovers it.
    auto add = [&](GuiMenu& menu, const char* label, const char* shortcut, const GuiImage* icon = nullptr) {
        GuiAction* action = register_action(label, &GuiScriptEditorWidget::on_action, shortcut, "", this, icon);
        return menu.add_item(*action, label);
    };
    m_file_menu = top.create_menu("File", GuiToolbar::ANCHOR_LEFT);
    add(*m_file_menu, "Clear", "");
    add(*m_file_menu, "Open...", "ctrl+o", &GuiResource::open());
    // Left empty here; on_file_menu_show() fills it each time the File menu opens.
    m_recent_menu = m_file_menu->add_sub_menu("Open Recent", nullptr);
    m_save_item = add(*m_file_menu, "Save", "ctrl+s", &GuiResource::save());
    add(*m_file_menu, "Save As...", "ctrl+shift+s");

    GuiMenu* edit = top.create_menu("Edit", GuiToolbar::ANCHOR_LEFT);
    add(*edit, "Undo", "ctrl+z");
    add(*edit, "Redo", "ctrl+shift+z");
    edit->add_separator("");
    add(*edit, "Cut", "ctrl+x");
    add(*edit, "Copy", "ctrl+c");
    add(*edit, "Paste", "ctrl+v");
    add(*edit, "Duplicate Lines", "ctrl+d");
    edit->add_separator("");
    add(*edit, "Select All", "ctrl+a");
    edit->add_separator("");
    add(*edit, "Comment Lines", "ctrl+shift+c");
    add(*edit, "Uncomment Lines", "ctrl+shift+x");

    GuiMenu* search = top.create_menu("Search", GuiToolbar::ANCHOR_LEFT);
    add(*search, "Find...", "ctrl+f");
    add(*search, "Find Next", "f3");
    add(*search, "Search And Replace...", "ctrl+h");
    add(*search, "Goto Line", "ctrl+g");

    m_view_menu = top.create_menu("View", GuiToolbar::ANCHOR_LEFT);
    add(*m_view_menu, "Zoom In", "ctrl+plus");
    add(*m_view_menu, "Zoom Out", "ctrl+minus");
    add(*m_view_menu, "Restore Default Zoom", "ctrl+0");
    m_view_menu->add_separator("");
    m_highlight_word_item = add(*m_view_menu, "Highlight Word", "");
    m_highlight_word_item->set_checkable(true);

    // The File and View menus are brought up to date when they open, so code that changes the
    // modified flag, the read-only state or the highlight mode need not know about the menu items.
    connect(*m_file_menu, GuiMenuEvents::s_menu_show, &GuiScriptEditorWidget::on_file_menu_show, this);
    connect(*m_view_menu, GuiMenuEvents::s_menu_show, &GuiScriptEditorWidget::on_view_menu_show, this);
    connect(*m_recent_menu, GuiMenuEvents::s_menu_click, &GuiScriptEditorWidget::on_recent_menu_click, nullptr);
}

// Handles the actions registered in build_menus(). The data pointer must be the panel given at
// registration, since it is cast without a check. A name that matches no branch is ignored.
void GuiScriptEditorWidget::on_action(GuiWidget&, const GuiAction& action, void* data)
{
    GuiScriptEditorWidget& self = *static_cast<GuiScriptEditorWidget*>(data);
    GuiScriptEdit& e = *self.m_editor;
    const CoreString& name = action.get_name();
    if (name == "Clear") e.clear();
    else if (name == "Open...") self.open_script(open_file(self.get_application(), "", "Open script...", self.m_file_filter));
    else if (name == "Save") {
        // Save does not write a file. It clears the modified flag and raises an event, leaving the
        // storing to whoever listens; a listener that asks is_script_modified() already gets
        // false. Writing to a chosen file is what "Save As..." does.
        e.reset_is_text_modified();
        self.raise_event(GuiEvents::s_script_editor_widget_save);
    } else if (name == "Save As...") self.save_script_in_file();
    else if (name == "Undo") e.on_edit_undo();
    else if (name == "Redo") e.on_edit_redo();
    else if (name == "Cut") e.on_edit_cut();
    else if (name == "Copy") e.on_edit_copy(false);
    else if (name == "Paste") e.on_edit_paste();
    else if (name == "Duplicate Lines") e.on_duplicate_lines();
    else if (name == "Select All") e.on_edit_select_all();
    else if (name == "Comment Lines") e.on_comment_lines();
    else if (name == "Uncomment Lines") e.on_uncomment_lines();
    else if (name == "Find...") self.show_search_panel(true, GuiSearchWidget::MODE_SEARCH, true);
    else if (name == "Find Next") self.find_next_text();
    else if (name == "Search And Replace...") self.show_search_panel(true, GuiSearchWidget::MODE_SEARCH_REPLACE, true);
    else if (name == "Goto Line") {
        // Taken before the new window can become the front one.
        const GuiWindow* top = self.get_application().get_top_window();
        auto* window = new GuiTextEditGotoLineWindow(self.get_application(), e, 0, 0);  // destroys itself
        const int tx = top ? top->get_x() : 0, ty = top ? top->get_y() : 0;
        // Centres the window over the panel by adding half the difference in size to the panel's
        // place within the top window. With the top window at x 100, the panel at 10, and widths
        // of 800 and 300, x is 100 + 10 + 250 = 360.
        const int x = tx + self.get_x() + static_cast<int>((self.get_width() - window->get_width()) * 0.5);
        const int y = ty + self.get_y() + static_cast<int>((self.get_height() - window->get_height()) * 0.5);
        window->resize(x, y, window->get_width(), window->get_height());
        window->show_modal();
    } else if (name == "Zoom In") e.zoom_in();
    else if (name == "Zoom Out") e.zoom_out();
    else if (name == "Restore Default Zoom") e.zoom_default();
    else if (name == "Highlight Word") {
        GuiMenuItem& item = *self.m_highlight_word_item;
        e.set_highlighted_word_auto_mode(item.is_checked());
        // The editor has already switched at this point. The choice is also stored when the
        // preference item exists; otherwise it lasts only as long as the editor keeps the mode.
        AppCategoryPreferences* category = self.get_application().get_preferences().get_category("scripting");
        if (category && category->item_exists("highlight_words_on_cursor"))
            category->set_bool_value("highlight_words_on_cursor", item.is_checked());
    }
}

// Sets the starting highlight mode. A missing category or item counts as off, unlike in
// on_scripting_options_changed(), which then leaves the current mode alone.
void GuiScriptEditorWidget::read_highlight_preference()
{
    AppCategoryPreferences* category = get_application().get_preferences().get_category("scripting");
    const bool on = category && category->item_exists("highlight_words_on_cursor") &&
                    category->get_bool_value("highlight_words_on_cursor");
    m_editor->set_highlighted_word_auto_mode(on);
}

void GuiScriptEditorWidget::on_scripting_options_changed(EventObject&, const CoreString&, void*)
{
    AppCategoryPreferences* category = get_application().get_preferences().get_category("scripting");
    // Without a stored value there is nothing to follow, so a mode chosen through the View menu is
    // kept.
    if (!category || !category->item_exists("highlight_words_on_cursor")) return;
    m_editor->set_highlighted_word_auto_mode(category->get_bool_value("highlight_words_on_cursor"));
    redraw();
}

// ---- Layout ---------------------------------------------------------------------------------------------------------

void GuiScriptEditorWidget::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The base class goes first, because the view rectangle read further down depends on the new
    // size.
    GuiPanel::resize(x, y, w, h);
    // A hidden search bar counts as -1 high, which moves the editor up by one pixel but leaves its
    // bottom edge in place. With a view at 0 of height 600, a toolbar of 20 and a status bar of
    // 18, the editor gets y 19 and height 563. With a search bar of 60 it gets y 80 and height
    // 502. Both end at 582.
    int search_height = -1;
    if (m_search_bar_shown) {
        // Visibility follows m_search_bar_shown, and show() or hide() is called just when the two
        // differ. Other code therefore sets the flag and calls resize() instead of showing the bar
        // itself.
        if (!m_search_bar->is_shown()) m_search_bar->show();
        search_height = m_search_bar->get_mode() == GuiSearchWidget::MODE_SEARCH_REPLACE ? 75 : 60;
    } else if (m_search_bar->is_shown()) {
        m_search_bar->hide();
    }
    const int vx = get_view_x(), vy = get_view_y(), vw = get_view_width(), vh = get_view_height();
    const int bar = m_toolbar->get_height();
    m_toolbar->resize(vx, vy, vw, bar);
    m_search_bar->resize(vx, vy + bar, w, search_height);
    m_editor->resize(vx, vy + bar + search_height, vw, vh - search_height - bar - m_status_bar->get_height());
}

void GuiScriptEditorWidget::show()
{
    GuiPanel::show();
    // The top toolbar is made visible before the layout runs, so that the view rectangle is read
    // with the toolbar in place.
    set_top_toolbar_visible(true);
    resize(get_x(), get_y(), get_width(), get_height());
}

void GuiScriptEditorWidget::on_toolbar_maximize(GuiToolbar& sender, const CoreString& event, void* data)
{
    GuiPanel::on_toolbar_maximize(sender, event, data);
    resize(get_x(), get_y(), get_width(), get_height());
}

void GuiScriptEditorWidget::on_toolbar_event(GuiWidget&, const CoreString&, void*)
{
    resize(get_x(), get_y(), get_width(), get_height());
}

// ---- Script and state -------------------------------------------------------------------------------------------------

CoreString GuiScriptEditorWidget::get_script() const { return m_editor->get_text(); }
void GuiScriptEditorWidget::set_script(const CoreString& script) { m_editor->set_text(script); }
bool GuiScriptEditorWidget::is_script_modified() const { return m_editor->is_text_modified(); }
void GuiScriptEditorWidget::reset_is_text_modified() { m_editor->reset_is_text_modified(); }
bool GuiScriptEditorWidget::is_readonly() const { return m_editor->is_read_only(); }

void GuiScriptEditorWidget::set_readonly(const bool& readonly)
{
    // Applies the read-only state to the editor, then closes the search panel and disables the
    // search controls and the top toolbar, which carries the menus. Making the script editable
    // again enables them but does not reopen the panel.
    m_editor->set_read_only(readonly, readonly);
    m_search_toggle->set_value(false);
    m_replace_toggle->set_value(false);
    show_search_panel(false, GuiSearchWidget::MODE_SEARCH, false);
    // The casts give the braced list a single element type; without them the pointers differ in
    // type and the loop would not compile.
    for (GuiWidget* w : {static_cast<GuiWidget*>(m_search_toggle), static_cast<GuiWidget*>(m_replace_toggle),
                         static_cast<GuiWidget*>(m_search_bar), static_cast<GuiWidget*>(&get_top_toolbar())}) {
        if (readonly) w->disable();
        else w->enable();
    }
    m_editor->redraw();
}

// Drag and drop is off until this is called, and process_event() passes the drag events to the
// base class until then. The callback supplies the text to insert; with a null one, a drop inserts
// nothing. With own_line set, the text goes on a line of its own.
void GuiScriptEditorWidget::enable_dnd(DropTextCallback callback, const bool& own_line)
{
    m_dnd_enabled = true;
    m_drop_text_callback = callback;
    m_dnd_own_line = own_line;
}

void GuiScriptEditorWidget::set_status_bar_infos(uint32_t& line, uint32_t& column, uint32_t& line_count)
{
    // These values last until the next cursor change, when on_cursor_changed() writes the editor's
    // own figures over them.
    m_status_bar->set_infos(line, column, line_count);
}

void GuiScriptEditorWidget::on_cursor_changed(GuiWidget&, const CoreString&, void*)
{
    unsigned line = 0, column = 0, count = 0;
    m_editor->get_infos(line, column, count);
    m_status_bar->set_infos(line, column, count);
}

void GuiScriptEditorWidget::on_text_modified(GuiWidget&, const CoreString&, void*)
{
    // Passes the editor's event on as one of the panel's own, so listeners can connect to the
    // panel without reaching the editor inside it.
    raise_event(GuiEvents::s_script_editor_widget_script_modified);
}

// ---- Languages ----------------------------------------------------------------------------------------------------------

ModuleScripting* GuiScriptEditorWidget::get_engine(const CoreString& name) const
{
    // Both sides are compared as matching keys, so the caller may write the engine's name with
    // other case, spaces or punctuation than the class has.
    const CoreString key = matching_key(name);
    GuiApp& app = get_application();
    const CoreArray<OfClass*> classes = app.get_factory().get_classes().get_classes("Scripting");
    for (OfClass* cls : classes) {
        if (!cls || cls->get_base_name().is_empty()) continue;
        if (matching_key(cls->get_name()) != key) continue;
        // The class's own name is used for the lookup, not the caller's spelling. A matching class
        // without an object, or whose module is not a ModuleScripting, does not end the search; a
        // later class with the same key can still be found.
        OfObject* object = app.get_scripting_engine_object(cls->get_name());
        if (!object) continue;
        if (ModuleScripting* engine = dynamic_cast<ModuleScripting*>(object->get_module())) return engine;
    }
    return nullptr;
}

void GuiScriptEditorWidget::set_module_scripting(const CoreString& name)
{
    // Setting the same name again does nothing, so the language is not looked up a second time
    // even if an engine has become available since.
    if (name == m_scripting_name) return;
    m_scripting_name = name;
    ModuleScripting* engine = get_engine(name);
    // An engine's own language is preferred. Without an engine the language is looked up by name,
    // so a script can still get its language when nothing can run it. If that fails too, the
    // editor is given a null language and the file filter stays empty.
    ModuleLanguage* language = engine ? engine->get_language() : ModuleLanguage::get_language(get_application(), name);
    m_editor->set_module(language);
    m_file_filter = CoreString();
    if (!language) return;
    CoreVector<CoreString> extensions;
    for (const CoreString& e : language->get_extensions()) extensions.add(e.get_lower_case());
    m_file_filter = get_filter_from_extension(extensions);
}

// Builds the filter for the file dialogs, with a tab between the label and the pattern: "py" and
// "pyw" give "Known Files\t*.{py,pyw}". No extensions give an empty filter.
CoreString GuiScriptEditorWidget::get_filter_from_extension(const CoreVector<CoreString>& extensions)
{
    if (extensions.is_empty()) return CoreString();
    CoreString filter("Known Files\t*.{");
    filter += CoreString::join(extensions, ",");
    filter += "}";
    return filter;
}

// ---- Files ----------------------------------------------------------------------------------------------------------------

bool GuiScriptEditorWidget::load_script_from_file(const CoreString& path, CoreString& text)
{
    if (path.is_empty()) return false;
    // Only a regular file is read: a FIFO or a device would block or never end.
    if (!SysFilesystem::is_regular_file(path)) {
        CORE_LOG_ERROR("Script Editor: Script file '" << path << "' not found.\n");
        return false;
    }
    SysFile file;
    if (!file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_ASCII)) {
        CORE_LOG_ERROR("Script Editor: Script file '" << path << "' not found.\n");
        return false;
    }
    const long long size = file.get_size();
    // Counts and offsets are 32-bit: a larger file cannot be held.
    if (size < 0 || size > 0x7fffffffLL) {
        file.close();
        CORE_LOG_ERROR("Script Editor: Script file '" << path << "' could not be read whole.\n");
        return false;
    }
    // Holding the bytes and the text may need a lot of memory for a large file. Running out is
    // reported as a failed load instead of leaving the function as an exception.
    try {
        CoreVector<char> buffer;
        // At least one element is reserved, so the buffer is not empty even for an empty file,
        // which loads successfully as an empty text.
        buffer.resize(static_cast<unsigned>(size > 0 ? size : 1));
        const long long read = size > 0 ? file.read(buffer.get_data(), 1, size) : 0;
        // A file that grew since it was opened is not taken in part.
        char more = 0;
        const bool longer = file.read(&more, 1, 1) == 1;
        file.close();
        bool zero = false;
        text = CoreString();
        // The size in bytes is an upper limit for the text, since the loop only drops characters.
        text.reserve(static_cast<unsigned>(size));
        for (long long i = 0; i < read; ++i) {
            const char c = buffer[static_cast<unsigned>(i)];
            zero |= c == '\0';
            // Carriage returns are removed, so Windows line ends become plain newlines: the four
            // bytes "a\r\nb" give the three characters "a\nb". The check below compares the bytes
            // read with the file size, not the text length, so these dropped characters do not
            // look like a short read.
            if (c != '\r') text += c;
        }
        // A text cut at a zero byte or short would be saved back truncated.
        if (read != size || longer || zero) {
            text = CoreString();
            CORE_LOG_ERROR("Script Editor: Script file '" << path << "' could not be read whole.\n");
            return false;
        }
    } catch (const std::bad_alloc&) {
        text = CoreString();
        CORE_LOG_ERROR("Script Editor: Script file '" << path << "' could not be read whole.\n");
        return false;
    }
    return true;
}

bool GuiScriptEditorWidget::open_script(const CoreString& path)
{
    // Loading goes into a local text first. If it fails, the editor keeps its content and the path
    // is not added to the recent files.
    CoreString text;
    if (!load_script_from_file(path, text)) return false;
    m_editor->load_text(text);
    get_application().add_recent_script_file(path);
    CORE_LOG_INFO("Successfully loaded script '" << path << "'.\n");
    return true;
}

bool GuiScriptEditorWidget::save_script_to_file(const CoreString& path)
{
    if (path.is_empty()) return false;
    // The whitespace clean-up changes the text in the editor itself, so what is written and what
    // is shown agree. It has taken place even when the write then fails.
    m_editor->remove_whitespaces();
    if (!write_beside(path, m_editor->get_text())) {
        CORE_LOG_ERROR("Error saved script '" << path << "'.\n");
        return false;
    }
    // Reached only after the file has been replaced, so after a failed save the script still
    // counts as modified and Save stays available.
    m_editor->reset_is_text_modified();
    CORE_LOG_INFO("Successfully saved script '" << path << "'.\n");
    return true;
}

void GuiScriptEditorWidget::save_script_in_file()
{
    // The panel is disabled while the file dialog is open and enabled again whatever the outcome.
    // An empty path is turned away by save_script_to_file() before the text is touched.
    disable();
    const CoreString path = save_file(get_application(), "", "Save script as...", m_file_filter, nullptr);
    save_script_to_file(path);
    enable();
}

// ---- Menus ------------------------------------------------------------------------------------------------------------------

void GuiScriptEditorWidget::on_file_menu_show(GuiWidget&, const CoreString&, void*)
{
    update_recent_file_menu(get_application().get_recent_script_files());
    // Save is offered just when there are unsaved changes and the script may be edited.
    if (m_editor->is_text_modified() && !m_editor->is_read_only()) m_save_item->enable();
    else m_save_item->disable();
}

void GuiScriptEditorWidget::on_view_menu_show(GuiWidget&, const CoreString&, void*)
{
    // The mode can also change through the preferences, so the check mark is taken from the editor
    // each time the menu opens.
    m_highlight_word_item->check(m_editor->is_highlighted_word_auto_mode());
}

void GuiScriptEditorWidget::update_recent_file_menu(const CoreArray<CoreString>& files)
{
    // Rebuilds the submenu from scratch. With no files, or in a read-only editor, it stays empty
    // and the item that opens it is disabled.
    m_recent_menu->remove_all_items();
    // Emptying a menu drops its connections.
    connect(*m_recent_menu, GuiMenuEvents::s_menu_click, &GuiScriptEditorWidget::on_recent_menu_click, nullptr);
    GuiMenuItem* opener = m_recent_menu->get_parent_item();
    if (files.is_empty() || m_editor->is_read_only()) {
        if (opener) opener->disable();
        return;
    }
    if (opener) opener->enable();
    const CoreCustomData::Key key = CoreCustomData::get_custom_data_key(s_recent_key);
    for (unsigned i = 0; i < files.get_count() && i < k_max_recent; ++i) {
        CoreString label;
        // The label counts from one while the stored index counts from zero: the first file shows
        // as "1    name.py" and carries "0". The label has the file name alone, and the full path
        // goes into the item's doc text.
        label += static_cast<unsigned long long>(i) + 1;
        label += "    ";
        label += SysFilesystem::get_filename(files[i]);
        GuiMenuItem* item = m_recent_menu->add_item(label);
        CoreString index;
        index += static_cast<unsigned long long>(i);
        item->add_custom_data(key, index);
        item->set_doc(files[i]);
    }
    m_recent_menu->add_separator("");
    // The value "-1" cannot be a file index, so the click handler can tell this entry from the
    // files.
    m_recent_menu->add_item("Clear Recent")->add_custom_data(key, "-1");
}

void GuiScriptEditorWidget::on_recent_menu_click(GuiWidget&, const CoreString&, void*)
{
    const GuiMenuItem* item = m_recent_menu->get_last_selected_item();
    CoreString value;
    // An item without the key, such as one not added by update_recent_file_menu(), is ignored.
    if (!item || !item->get_custom_data(CoreCustomData::get_custom_data_key(s_recent_key), value)) return;
    const CoreArray<CoreString> files = get_application().get_recent_script_files();
    if (value == "-1") {
        get_application().clear_recent_script_files();
        return;
    }
    // The index refers to the list as it was when the menu was filled, while the files are fetched
    // again at the click. The range check covers a list that has become shorter in between.
    const int index = value.to_int();
    if (index >= 0 && static_cast<unsigned>(index) < files.get_count()) open_script(files[static_cast<unsigned>(index)]);
}

// ---- Search ------------------------------------------------------------------------------------------------------------------

void GuiScriptEditorWidget::show_search_panel(const bool& show, const GuiSearchWidget::Mode& mode, bool take_selection)
{
    // Hiding a panel that is already hidden changes nothing, so the search text, the focus and the
    // toggles are left alone.
    if (!show && !m_search_bar_shown) return;
    // The editor's selection becomes the search text when the panel opens, or when the caller asks
    // for it, as the menu actions do. Switching between the two modes with the toolbar buttons
    // keeps what was typed.
    if ((show && !m_search_bar_shown) || take_selection) m_search_bar->set_source_text(m_editor->get_text_selected());
    m_search_bar_shown = show;
    m_search_bar->set_mode(mode);
    m_search_bar->set_focus_on_search_field();
    // Both buttons have click handlers that call this method, so they are muted while their values
    // are set here. Of the two, the one for the current mode shows the panel's state and the other
    // is switched off.
    m_search_toggle->set_mute(true);
    m_replace_toggle->set_mute(true);
    if (mode == GuiSearchWidget::MODE_SEARCH_REPLACE) {
        m_replace_toggle->set_value(show);
        m_search_toggle->set_value(false);
    } else {
        m_replace_toggle->set_value(false);
        m_search_toggle->set_value(show);
    }
    m_search_toggle->set_mute(false);
    m_replace_toggle->set_mute(false);
    // Needed after the flag and the mode are set: resize() shows or hides the bar and picks a
    // height of 75 for replacing or 60 for searching.
    resize(get_x(), get_y(), get_width(), get_height());
    redraw();
}

void GuiScriptEditorWidget::on_search_toggle(GuiWidget&, const CoreString&, void*)
{
    // The button's new value decides: switched on it opens the panel or changes its mode, switched
    // off it closes the panel.
    show_search_panel(m_search_toggle->get_value(), GuiSearchWidget::MODE_SEARCH, false);
}

void GuiScriptEditorWidget::on_replace_toggle(GuiWidget&, const CoreString&, void*)
{
    show_search_panel(m_replace_toggle->get_value(), GuiSearchWidget::MODE_SEARCH_REPLACE, false);
}

void GuiScriptEditorWidget::find_next_text()
{
    // The search text and case setting are read from the bar even while it is hidden, so "Find
    // Next" goes on with the last search after the panel was closed.
    m_editor->find_next_text(m_search_bar->get_source_text(), m_search_bar->get_is_case_sensitive());
}

void GuiScriptEditorWidget::find_next_and_replace_text()
{
    m_editor->find_next_and_replace_text(m_search_bar->get_source_text(), m_search_bar->get_replace_text(),
                                         m_search_bar->get_is_case_sensitive());
}

void GuiScriptEditorWidget::replace_all_text()
{
    const unsigned n = m_editor->replace_all_text(m_search_bar->get_source_text(), m_search_bar->get_replace_text(),
                                                  m_search_bar->get_is_case_sensitive());
    CoreString message;
    message += static_cast<unsigned long long>(n);
    // The plural starts at two; 0 and 1 share the singular form.
    message += n > 1 ? " occurrences were replaced." : " occurrence was replaced.";
    get_application().message_box(message, "Replace All Result", AppDialog::ok(), AppDialog::STYLE_OK);
}

void GuiScriptEditorWidget::on_search_validate(GuiWidget&, const CoreString&, void*) { find_next_text(); }
void GuiScriptEditorWidget::on_search_replace(GuiWidget&, const CoreString&, void*) { find_next_and_replace_text(); }
void GuiScriptEditorWidget::on_search_replace_all(GuiWidget&, const CoreString&, void*) { replace_all_text(); }

// ---- Drag and drop ------------------------------------------------------------------------------------------------------------

bool GuiScriptEditorWidget::is_valid_dnd_data()
{
    // A single OfItem among the dragged objects is enough to accept the drag; null entries are
    // skipped.
    for (CoreBaseObject* object : get_dnd_event_data())
        if (object && object->is_kindof(OfItem::class_info())) return true;
    return false;
}

// Deals with the drag events once enable_dnd() has been called and hands other events to GuiPanel.
// A return of 1 means handled; 0 on entering refuses a drag without a usable item.
int GuiScriptEditorWidget::process_event(const CoreString& event)
{
    if (m_dnd_enabled) {
        if (event == GuiEvents::s_dnd_enter) {
            if (!is_valid_dnd_data()) return 0;
            m_editor->set_cursor_on_mouse();
            // The cursor is forced visible during the drag to show where the text would land.
            // Leaving and releasing both have to turn this off again, or it would stay on after
            // the drag.
            m_editor->set_force_display_cursor(true);
            redraw();
            return 1;
        }
        if (event == GuiEvents::s_dnd_drag) {
            m_editor->set_force_display_cursor(true);
            redraw();
            return 1;
        }
        if (event == GuiEvents::s_dnd_leave) {
            m_editor->set_force_display_cursor(false);
            redraw();
            return 1;
        }
        if (event == GuiEvents::s_dnd_release) {
            m_editor->set_force_display_cursor(false);
            redraw();
            return on_dnd_release();
        }
    }
    return GuiPanel::process_event(event);
}

int GuiScriptEditorWidget::on_dnd_release()
{
    // Without a callback, or when the callback returns an empty text, the editor is left unchanged
    // and the drop is reported as not handled.
    if (!m_drop_text_callback) return 0;
    CoreString text = m_drop_text_callback(*this, m_dnd_own_line);
    if (text.is_empty()) return 0;
    int column = 0, line = 0;
    const bool at_end = m_editor->get_current_mouse_location(column, line);
    if (m_dnd_own_line) {
        if (at_end) {
            text = CoreString("\n") + text;
        } else {
            column = 0;
            text += "\n";
        }
    }
    // The argument order differs from get_current_mouse_location() above: here the line comes
    // first, there the column. Both are ints, so swapping them would still compile.
    m_editor->insert(text, line, column);
    return 1;
}
