#pragma once
// The toolkit's own file dialog: a modal window (GuiFileBrowser) around its
// body (GuiFileBrowserWidget), which keeps the mode, the current directory,
// the file-type filters, the typed file name and the outcome of a run.
// Callers set the mode, file name, filters, selected filter, title and
// directory, call show (which returns once the dialog closed), then read the
// selected filter and the file name or names; an empty name means
// cancelled. The body's toolbar goes back, forward and up through the
// folders, makes new folders, adds favourites and shows or hides hidden
// entries, around the path bar and the search field; the folders tree with
// the places and favourites sits left of the file list of the current
// folder.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"

class FileBrowserFoldersTree;
class GuiCheckButton;
class GuiFileBrowser;
class GuiFileBrowserPathField;
class GuiFileBrowserSpreadsheet;
class GuiGrid;
class GuiTree;
class GuiSpreadsheet;
class GuiLineEdit;
class GuiListButton;
class GuiPushButton;
class GuiSearchField;
class GuiToolbar;

enum FileBrowserMode : int { MODE_SAVE_FILE = 0, MODE_OPEN_FILE = 1, MODE_OPEN_FILES = 2, MODE_SELECT_FOLDER = 3 };

class GuiFileBrowserWidget : public GuiWidget {
public:
    enum FileBrowserValue : int { VALUE_ACCEPTED = 0, VALUE_CANCELLED = 1 };

    GuiFileBrowserWidget(GuiFileBrowser& browser, const int& x, const int& y, const int& w, const int& h);
    ~GuiFileBrowserWidget() override;
    CORE_DECLARE_CLASS(GuiFileBrowserWidget, GuiWidget)

    // The window or this body is going (children may be deleted after
    // their parent): the file list calls back no more.
    void release_file_list();

    int process_event(const CoreString& event) override;
    // Rebuilds the places of the folders tree first.
    void show() override;
    void draw(GuiDc& dc) override;

    // Prepares a run: the outcome becomes cancelled, the volumes are read
    // again and the folders tree rebuilt, and a widget without filters gets
    // the single entry "All Files (*.*)".
    void init_widget();
    // The keys to the file name field (outside the folder mode), so that a
    // name typed at once goes there rather than to the list's type-ahead.
    void focus_name_field();
    void set_mode(const FileBrowserMode& mode);
    const FileBrowserMode& get_mode() const { return m_mode; }
    // False, changing nothing, when the folder does not exist.
    bool set_directory(const CoreString& path, bool clear_forward);
    CoreString get_current_path() const { return m_current_directory; }
    // One file type a line: a description, a tab and a specification.
    void set_filters(const CoreString& filters);
    CoreVector<CoreString> get_current_filters() const { return m_current_filters; }
    // The entries' labels, "All Files (*.*)" last.
    const CoreVector<CoreString>& get_filter_labels() const { return m_filter_labels; }
    // Entry 0 for an index outside the entries.
    void set_selected_filter_index(int index);
    int get_selected_filter_index() const;
    void set_filename(const CoreString& name);
    const CoreString& get_typed_filename() const;
    // Empty unless the last run was accepted.
    CoreString get_filename() const;
    CoreArray<CoreString> get_filenames() const;
    const FileBrowserValue& get_value() const { return m_value; }
    GuiFileBrowser& get_file_browser_window() const { return *m_browser; }
    static CoreString get_last_path() { return m_last_path; }
    // Accepts the path as the run's choice and closes the dialog; in the
    // save mode an existing file is replaced only when the user agrees and
    // it is writable.
    void valid_selection(const CoreString& path);

    void go_home();
    // Nothing at the root.
    void goto_parent_folder();
    bool is_show_hidden_folder_and_files() const;
    // Directories to go back and forward to, the next one last.
    const CoreVector<CoreString>& get_back_history() const { return m_back_history; }
    const CoreVector<CoreString>& get_forward_history() const { return m_forward_history; }
    GuiFileBrowserSpreadsheet& get_file_list() const { return *m_file_list; }
    FileBrowserFoldersTree& get_folders_tree() const { return *m_folders_tree; }
    GuiFileBrowserPathField& get_path_field() const { return *m_path_field; }
    GuiSearchField& get_search_field() const { return *m_search_field; }
    const CoreVector<CoreString>& get_volumes() const { return m_volumes; }
    void on_files_tree_select(GuiSpreadsheet&, const CoreString&, void*);
    void on_folders_tree_select(GuiTree&, const CoreString&, void*);
    // Opens the favourite window over the browser: an index with its top
    // bit set (such as -1) adds a favourite, any other edits that one.
    void open_favorite_window(const CoreString& path, CoreString label, unsigned index);
    // Rebuilds the places of the folders tree.
    void fill_favorites();
    // Rebuilds the folders tree and lists the path again.
    void refresh_and_rebuild_parent_directory(const CoreString& path);
    // Set while the body moves the tree's selection itself.
    const bool& is_tree_sync() const { return m_tree_sync; }
    // Set while the body refills the list or edits the name field.
    const bool& is_list_update() const { return m_list_update; }
    // Set while a place or a favourite is being entered.
    const bool& is_place_navigation() const { return m_place_navigation; }

    // The last directory validated in this process.
    static CoreString m_last_path;
    static const CoreString s_favorites_label;  // "*Favorites*"

private:
    friend class GuiFileBrowserTestAccess;
    void on_ok_button(GuiPushButton&, const CoreString&, void*);
    void on_cancel_button(GuiPushButton&, const CoreString&, void*);
    void on_back_button(GuiPushButton&, const CoreString&, void*);
    void on_next_button(GuiPushButton&, const CoreString&, void*);
    void on_parent_button(GuiPushButton&, const CoreString&, void*);
    void on_create_button(GuiPushButton&, const CoreString&, void*);
    void on_add_favorite_button(GuiPushButton&, const CoreString&, void*);
    void on_current_path_edit(GuiFileBrowserPathField&, const CoreString&, void*);
    void file_spreadsheet_filled(GuiFileBrowserSpreadsheet&, const CoreString&, void*);
    void on_hidden_files_button(GuiCheckButton&, const CoreString&, void*);
    void on_current_filename_edit(GuiLineEdit&, const CoreString&, void*);
    void on_extension_filter(GuiListButton&, const CoreString&, void*);
    void on_search_field_changed(GuiSearchField&, const CoreString&, void*);
    void ok_button();
    void cancel_button();
    bool go_navigation_back();
    void go_navigation_forward();
    void refresh_filter_selected();
    void update_accept_button();
    // The answer of a modal question centred over the browser window.
    int ask(const CoreString& title, const CoreString& text, const int& style);

    bool m_tree_sync = false;
    bool m_list_update = false;
    bool m_place_navigation = false;
    GuiFileBrowser* m_browser;
    CoreVector<CoreString> m_volumes;
    FileBrowserMode m_mode = MODE_SAVE_FILE;
    CoreString m_current_directory;
    CoreString m_selected_file;
    CoreVector<CoreString> m_current_filters;
    CoreVector<CoreVector<CoreString>> m_filter_lists;
    CoreVector<CoreString> m_filter_labels;
    CoreVector<CoreString> m_back_history;
    CoreVector<CoreString> m_forward_history;
    GuiToolbar* m_toolbar = nullptr;
    GuiPushButton* m_back_button = nullptr;
    GuiPushButton* m_next_button = nullptr;
    GuiPushButton* m_parent_button = nullptr;
    GuiFileBrowserPathField* m_path_field = nullptr;
    GuiSearchField* m_search_field = nullptr;
    GuiCheckButton* m_hidden_button = nullptr;
    GuiPushButton* m_create_button = nullptr;
    GuiPushButton* m_add_favorite_button = nullptr;
    GuiGrid* m_grid = nullptr;
    FileBrowserFoldersTree* m_folders_tree = nullptr;
    GuiFileBrowserSpreadsheet* m_file_list = nullptr;
    GuiWidgetHandle m_file_list_handle;  // the list may be deleted after this body
    GuiLineEdit* m_filename_field = nullptr;
    GuiListButton* m_filetype_list = nullptr;
    GuiPushButton* m_accept_button = nullptr;
    GuiPushButton* m_cancel_button = nullptr;
    FileBrowserValue m_value = VALUE_CANCELLED;
};

class GuiFileBrowser : public GuiWindow {
public:
    GuiFileBrowser(GuiApp& app, const int& x, const int& y, const int& w, const int& h);
    GuiFileBrowser(GuiWindow& parent, const int& x, const int& y, const int& w, const int& h);
    ~GuiFileBrowser() override;
    CORE_DECLARE_CLASS(GuiFileBrowser, GuiWindow)

    // Returns once the dialog closed (a second call during a run only shows it).
    void show() override;
    void hide() override;

    void set_mode(const FileBrowserMode& mode) { m_widget->set_mode(mode); }
    void set_filename(const CoreString& name) { m_widget->set_filename(name); }
    void set_filters(const CoreString& filters) { m_widget->set_filters(filters); }
    void set_selected_filter_index(int index) { m_widget->set_selected_filter_index(index); }
    int get_selected_filter_index() const { return m_widget->get_selected_filter_index(); }
    // "." stands for the last validated directory.
    bool set_directory(const CoreString& path);
    // The chosen path without surrounding blanks; empty when cancelled.
    CoreString get_filename() const { return m_widget->get_filename().get_trim(); }
    CoreArray<CoreString> get_filenames() const { return m_widget->get_filenames(); }
    GuiFileBrowserWidget& get_file_browser_widget() const { return *m_widget; }
    const bool& is_running() const { return m_running; }

    // The extensions one filter line names (without the dot); empty when it names none.
    static CoreVector<CoreString> parse_filters(CoreString filter);

protected:
    int on_modal_loop() override { return m_modal_result; }

private:
    void init();
    GuiFileBrowserWidget* m_widget = nullptr;
    GuiWidgetHandle m_widget_handle;
    int m_modal_result = -1;
    bool m_running = false;
};
