#pragma once
// The file browser's list of one folder: a row per folder and file, folders
// first, filtered by the browser's file types and by the search text,
// sorted by name, dates, size or owner. The list refills at the next
// update after a change; dates and sizes are formatted when first drawn,
// owners by a short timer step, the visible page first. Entries are
// renamed in place (names that would leave the folder or replace another
// entry are refused) and deleted after a question; a link is removed as a
// link, never through its target. GUI thread only.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"
#include "qd_system/sys_filesystem.h"

class GuiFileBrowserWidget;
class SysTimer;

namespace GuiEvents {
inline constexpr const char* s_file_browser_spreadsheet_filled = "EVT_ID_FILE_BROWSER_SPREADSHEET_FILLED";
}  // namespace GuiEvents

class GuiFileBrowserSpreadsheetRow : public GuiSpreadsheetRow {
public:
    GuiFileBrowserSpreadsheetRow(GuiSpreadsheet& spreadsheet, const CoreString& name, const CoreString& path,
                                 const int& type);
    virtual void create_cells();

    const CoreString& get_name() const { return m_name; }
    // The name lower-cased once, for the sorts.
    const CoreString& get_sort_name() const { return m_sort_name; }
    const CoreString& get_path() const { return m_path; }
    bool is_file() const { return m_type == 1; }
    const SysFilesystem::FileInformations& get_informations() const { return m_infos; }
    void set_informations(const SysFilesystem::FileInformations& infos) { m_infos = infos; }

private:
    CoreString m_name;
    CoreString m_sort_name;
    CoreString m_path;
    int m_type;  // 0 folder, 1 file
    SysFilesystem::FileInformations m_infos;
};

// A cell whose text is worked out once, when first needed.
class GuiFileBrowserSpreadsheetCell : public GuiSpreadsheetCellBasicText {
public:
    explicit GuiFileBrowserSpreadsheetCell(GuiSpreadsheetRow& row) : GuiSpreadsheetCellBasicText(row, CoreString()) {}
    CORE_DECLARE_CLASS(GuiFileBrowserSpreadsheetCell, GuiSpreadsheetCellBasicText)
    void compute_value();
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    const bool& is_computed() const { return m_computed; }

protected:
    virtual CoreString make_text() = 0;
    // Owners are slow: they wait for the timer step, not for drawing.
    virtual bool computed_when_drawn() const { return true; }
    const GuiFileBrowserSpreadsheetRow& file_row() const;

private:
    bool m_computed = false;
};

class GuiFileBrowserSpreadsheetCellModificationDate : public GuiFileBrowserSpreadsheetCell {
public:
    using GuiFileBrowserSpreadsheetCell::GuiFileBrowserSpreadsheetCell;

protected:
    CoreString make_text() override;
};

class GuiFileBrowserSpreadsheetCellCreationDate : public GuiFileBrowserSpreadsheetCell {
public:
    using GuiFileBrowserSpreadsheetCell::GuiFileBrowserSpreadsheetCell;

protected:
    CoreString make_text() override;
};

class GuiFileBrowserSpreadsheetCellSize : public GuiFileBrowserSpreadsheetCell {
public:
    using GuiFileBrowserSpreadsheetCell::GuiFileBrowserSpreadsheetCell;

protected:
    CoreString make_text() override;
};

class GuiFileBrowserSpreadsheetCellOwner : public GuiFileBrowserSpreadsheetCell {
public:
    using GuiFileBrowserSpreadsheetCell::GuiFileBrowserSpreadsheetCell;

protected:
    CoreString make_text() override;
    bool computed_when_drawn() const override { return false; }
};

class GuiFileBrowserSpreadsheet : public GuiSpreadsheet {
public:
    enum SortType : int {
        SORT_NAME = 0, SORT_MODIFICATION = 1, SORT_CREATION = 2, SORT_EMPTY = 3, SORT_SIZE = 4, SORT_OWNER = 5,
        SORT_PATH = 6
    };

    GuiFileBrowserSpreadsheet(GuiWidget& parent, GuiFileBrowserWidget& browser, const int& x, const int& y,
                              const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiFileBrowserSpreadsheet, GuiSpreadsheet)

    void widget_update() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void set_column_sort_type(const int& c, const int& type) override;
    // The same text again does nothing.
    void set_highlight_text(const CoreString& text, const bool& refresh_cells) override;

    void set_directory(const CoreString& path);
    const CoreString& get_directory() const { return m_directory; }
    // The entry (a name or a full path) gets the focus after the next
    // refill, and in-place editing with edit.
    virtual void focus_and_select(const CoreString& entry, bool edit);
    // The full paths of the selected file rows, in selection order.
    void get_selected_filenames(CoreArray<CoreString>& paths) const;
    const int& get_browser_mode() const;
    GuiFileBrowserSpreadsheetRow* get_file_row(const int& index) const;
    // Set while the rows are made anew: the selection it clears is nobody's choice.
    const bool& is_refilling() const { return m_refilling; }

    // A new name for the entry of the row; false, changing nothing, when
    // the name is empty, ".", "..", holds a separator or names an existing
    // entry, or when the file system refuses.
    bool rename_entry(const unsigned& row, const CoreString& name);
    // Asks, then removes the selected entries (links as links).
    void delete_selection();
    // The menu of a folder row (the current folder for -1): adding it as a
    // favourite or making it the content directory; file rows have none.
    void popup_menu(const int& row);
    void sort_rows();
    // The browser is going: no more refills, steps or call-backs.
    void detach_browser();

protected:
    ~GuiFileBrowserSpreadsheet() override;

private:
    friend class GuiFileBrowserSpreadsheetTestAccess;
    void fill_spreadsheet();
    void open_row(const unsigned& row);
    void on_click(GuiSpreadsheet&, const CoreString&, void*);
    void on_cell_updated(GuiSpreadsheet&, const CoreString&, void*);
    void on_column_sort_changed(GuiSpreadsheet&, const CoreString&, void*);
    static void compute_step(void* data);
    static void focus_step(void* data);
    // True once the step has used its time budget (then re-armed).
    bool compute_rows(unsigned& cursor, const unsigned& end);

    GuiFileBrowserWidget* m_browser;
    bool m_needs_refill = false;
    CoreString m_directory;
    CoreString m_focus_entry;
    bool m_edit_after_focus = false;
    bool m_compute_pending = false;
    unsigned int m_all_rows_cursor = 0;
    unsigned int m_page_cursor = 0;
    int m_last_first_visible_row = -1;
    std::unique_ptr<SysTimer> m_timer;
    bool m_needs_sort = false;
    int m_sort_type_columns[7] = {-1, -1, -1, -1, -1, -1, -1};
    // The entry the pending focus step looks up by name when it runs.
    CoreString m_pending_focus;
    bool m_pending_edit = false;
    bool m_refilling = false;
};
