#pragma once
// A complete script editing panel: a script edit under a toolbar with two
// search toggles and a search-and-replace bar, a status bar (line, column,
// line count) along the bottom, and the File, Edit, Search and View menus
// in the panel's top toolbar. It opens script files, saves them under a
// new name, keeps the application's recent script files, picks the script
// language by an engine's or language's name, accepts drops of scene items
// and tells its owner when the script changes ("EVT_ID_SCRIPT_EDITOR_WIDGET_
// SCRIPT_MODIFIED") or the user asks to save ("EVT_ID_SCRIPT_EDITOR_WIDGET_SAVE").
//
// A script is loaded as one replacing undo step; Save As writes beside the
// target and renames over it, so a failed save leaves the old file and the
// modified flag. GUI thread only.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/fields/gui_search_widget.h"
#include "qd_gui/toolbars/gui_panel.h"

class EventObject;
class GuiCheckButton;
class GuiLineEdit;
class GuiMenu;
class GuiMenuItem;
class GuiScriptEdit;
class GuiToolbar;
class ModuleLanguage;
class ModuleScripting;

namespace GuiEvents {
inline constexpr const char* s_script_editor_widget_script_modified = "EVT_ID_SCRIPT_EDITOR_WIDGET_SCRIPT_MODIFIED";
inline constexpr const char* s_script_editor_widget_save = "EVT_ID_SCRIPT_EDITOR_WIDGET_SAVE";
}  // namespace GuiEvents

// Line, column and line count at the panel's bottom.
class GuiScriptEditorWidgetStatusBar : public GuiWidget {
public:
    GuiScriptEditorWidgetStatusBar(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    GuiScriptEditorWidgetStatusBar(const GuiScriptEditorWidgetStatusBar&) = delete;
    GuiScriptEditorWidgetStatusBar& operator=(const GuiScriptEditorWidgetStatusBar&) = delete;

    void draw(GuiDc& dc) override;
    void set_infos(const uint32_t& line, const uint32_t& column, const uint32_t& line_count);
    // The three texts drawn: "Ln: 5", "Col: 3", "Lines: 9"; a line or
    // column not reported yet reads "-".
    CoreString get_line_text() const;
    CoreString get_column_text() const;
    CoreString get_line_count_text() const;

protected:
    ~GuiScriptEditorWidgetStatusBar() override = default;

private:
    int m_column_width = 75;
    uint32_t m_line = 0xffffffffu;
    uint32_t m_column = 0xffffffffu;
    uint32_t m_line_count = 0;
    GuiLineEdit* m_message = nullptr;  // a child
};

class GuiScriptEditorWidget : public GuiPanel {
public:
    // Supplies the text of a drop: the panel and the own-line flag.
    typedef CoreString (*DropTextCallback)(GuiWidget& panel, bool own_line);

    GuiScriptEditorWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    // A copy would share the child widgets, which both would destroy.
    GuiScriptEditorWidget(const GuiScriptEditorWidget&) = delete;
    GuiScriptEditorWidget& operator=(const GuiScriptEditorWidget&) = delete;
    CORE_DECLARE_CLASS(GuiScriptEditorWidget, GuiPanel)

    void show() override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void on_toolbar_maximize(GuiToolbar& sender, const CoreString& event, void* data) override;
    virtual bool is_valid_dnd_data();
    virtual int on_dnd_release();

    CoreString get_script() const;
    void set_script(const CoreString& script);
    bool is_script_modified() const;
    void reset_is_text_modified();
    bool is_readonly() const;
    void set_readonly(const bool& readonly);
    void set_module_scripting(const CoreString& name);
    const CoreString& get_module_scripting() const { return m_scripting_name; }
    GuiToolbar* get_toolbar() const { return m_toolbar; }
    void enable_dnd(DropTextCallback callback, const bool& own_line);
    void set_status_bar_infos(uint32_t& line, uint32_t& column, uint32_t& line_count);
    void show_search_panel(const bool& show, const GuiSearchWidget::Mode& mode, bool take_selection);
    void find_next_text();
    void find_next_and_replace_text();
    void replace_all_text();
    static CoreString get_filter_from_extension(const CoreVector<CoreString>& extensions);

    // Loads the file and puts it in the editor (one undoable step), first in
    // the recent files; false, with the error logged, when it cannot be read.
    bool open_script(const CoreString& path);
    // The file's bytes without carriage returns. An empty path fails
    // silently; a file that is not a regular file, cannot be opened or read
    // whole, or holds a zero byte fails with an error logged.
    static bool load_script_from_file(const CoreString& path, CoreString& text);
    // Strips trailing blanks (undoably) and writes the text through a
    // temporary file beside path; the modified flag clears only on success.
    bool save_script_to_file(const CoreString& path);
    // Save As: the save dialog, then save_script_to_file.
    void save_script_in_file();
    // The recent menu for the files, most recent first (20 at most).
    void update_recent_file_menu(const CoreArray<CoreString>& files);

    GuiScriptEdit& get_editor() const { return *m_editor; }
    GuiSearchWidget& get_search_bar() const { return *m_search_bar; }
    GuiScriptEditorWidgetStatusBar& get_status_bar() const { return *m_status_bar; }
    GuiCheckButton& get_search_toggle() const { return *m_search_toggle; }
    GuiCheckButton& get_replace_toggle() const { return *m_replace_toggle; }
    GuiMenu& get_recent_menu() const { return *m_recent_menu; }
    GuiMenu& get_file_menu() const { return *m_file_menu; }
    GuiMenu& get_view_menu() const { return *m_view_menu; }
    GuiMenuItem& get_save_item() const { return *m_save_item; }
    GuiMenuItem& get_highlight_word_item() const { return *m_highlight_word_item; }
    const CoreString& get_file_filter() const { return m_file_filter; }
    const bool& is_search_bar_shown() const { return m_search_bar_shown; }
    void set_font_size(const int& size) { m_font_size = size; }

protected:
    ~GuiScriptEditorWidget() override = default;

private:
    ModuleScripting* get_engine(const CoreString& name) const;
    void build_menus();
    void read_highlight_preference();
    void on_cursor_changed(GuiWidget& sender, const CoreString& event, void* data);
    void on_text_modified(GuiWidget& sender, const CoreString& event, void* data);
    void on_toolbar_event(GuiWidget& sender, const CoreString& event, void* data);
    void on_search_toggle(GuiWidget& sender, const CoreString& event, void* data);
    void on_replace_toggle(GuiWidget& sender, const CoreString& event, void* data);
    void on_file_menu_show(GuiWidget& sender, const CoreString& event, void* data);
    void on_view_menu_show(GuiWidget& sender, const CoreString& event, void* data);
    void on_recent_menu_click(GuiWidget& sender, const CoreString& event, void* data);
    void on_search_validate(GuiWidget& sender, const CoreString& event, void* data);
    void on_search_replace(GuiWidget& sender, const CoreString& event, void* data);
    void on_search_replace_all(GuiWidget& sender, const CoreString& event, void* data);
    void on_scripting_options_changed(EventObject& sender, const CoreString& event, void* data);
    static void on_action(GuiWidget& widget, const GuiAction& action, void* data);

    GuiMenuItem* m_highlight_word_item = nullptr;
    bool m_dnd_enabled = false;
    bool m_dnd_own_line = false;
    DropTextCallback m_drop_text_callback = nullptr;
    GuiToolbar* m_toolbar = nullptr;  // children of the panel
    GuiMenuItem* m_save_item = nullptr;
    GuiCheckButton* m_search_toggle = nullptr;
    GuiCheckButton* m_replace_toggle = nullptr;
    GuiMenu* m_recent_menu = nullptr;
    CoreString m_file_filter;
    GuiScriptEdit* m_editor = nullptr;
    GuiSearchWidget* m_search_bar = nullptr;
    GuiScriptEditorWidgetStatusBar* m_status_bar = nullptr;
    bool m_search_bar_shown = false;
    int m_font_size = -1;
    CoreString m_scripting_name;
    GuiMenu* m_file_menu = nullptr;
    GuiMenu* m_view_menu = nullptr;
};
