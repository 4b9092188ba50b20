/*
 * Lists one directory as rows of folders and files, and opens, renames, deletes and sorts them.
 * Requests such as a new directory, filter or sort order just set flags and mark the list dirty;
 * widget_update then refills, schedules the value timer and sorts, in that order. Dates, sizes and
 * owners are computed lazily, when drawn or in short timer steps, so that a large folder does not
 * block the interface. Rows are freed by a refill and move in a sort, so selection, cursor and
 * focus are carried across by path. After detach_browser the browser pointer is null and browser
 * actions do nothing.
 */
#include "qd_gui/browsers/gui_file_browser_spreadsheet.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "qd_appcore/app_dialog.h"
#include "qd_application/app_units.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_application/app_preferences.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/browsers/private/gui_file_browser_icons.h"
#include "qd_gui/browsers/private/gui_file_browser_paths.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_system/sys_timer.h"

CORE_IMPLEMENT_CLASS(GuiFileBrowserSpreadsheetCell, GuiSpreadsheetCellBasicText)
CORE_IMPLEMENT_CLASS(GuiFileBrowserSpreadsheet, GuiSpreadsheet)

namespace {

CoreString lower(const CoreString& text) { return text.get_lower_case(); }

// Gives local time in the locale's date format with a 12 hour clock, so 14:05 ends in "02:05 PM"
// in the C locale. A time that cannot be converted gives an empty text.
CoreString format_time(const long long& seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm local;
    if (!localtime_r(&t, &local)) return CoreString();
    char buffer[80];
    const size_t n = strftime(buffer, sizeof(buffer), "%x  %I:%M %p", &local);
    // strftime returns 0 when the result does not fit, and the buffer's content is then undefined,
    // so it is not read.
    return n ? CoreString(buffer) : CoreString();
}


} // namespace

// ---- Rows and cells ------------------------------------------------------------------------------------

GuiFileBrowserSpreadsheetRow::GuiFileBrowserSpreadsheetRow(GuiSpreadsheet& spreadsheet, const CoreString& name,
                                                           const CoreString& path, const int& type)
    : GuiSpreadsheetRow(spreadsheet), m_name(name), m_sort_name(name.get_lower_case()), m_path(path), m_type(type)
{
}

// Picks each cell by the sort type of its column, not by the column's position, so the columns
// must be set up before rows are made. Name and path are written at once; dates, size and owner
// get cells that compute their text later.
void GuiFileBrowserSpreadsheetRow::create_cells()
{
    GuiSpreadsheet& sheet = *get_spreadsheet();
    for (unsigned c = 0; c < sheet.get_column_count(); ++c) {
        GuiSpreadsheetCell* cell = nullptr;
        switch (sheet.get_column_sort_type(int(c))) {
        case GuiFileBrowserSpreadsheet::SORT_NAME: {
            auto* name = new GuiSpreadsheetCellBasicTextWithIcon(*this, m_name);
            name->set_icon(file_browser_image(is_file() ? FileBrowserIcon::FILE : FileBrowserIcon::FOLDER));
            cell = name;
            break;
        }
        case GuiFileBrowserSpreadsheet::SORT_MODIFICATION:
            cell = new GuiFileBrowserSpreadsheetCellModificationDate(*this);
            break;
        case GuiFileBrowserSpreadsheet::SORT_CREATION: cell = new GuiFileBrowserSpreadsheetCellCreationDate(*this); break;
        case GuiFileBrowserSpreadsheet::SORT_EMPTY: cell = new GuiSpreadsheetCellBasicText(*this, CoreString()); break;
        case GuiFileBrowserSpreadsheet::SORT_SIZE:
            // A folder has no size to show, so it gets an empty text cell, which keeps the column
            // filled.
            if (is_file()) cell = new GuiFileBrowserSpreadsheetCellSize(*this);
            else cell = new GuiSpreadsheetCellBasicText(*this, CoreString());
            break;
        case GuiFileBrowserSpreadsheet::SORT_OWNER: cell = new GuiFileBrowserSpreadsheetCellOwner(*this); break;
        case GuiFileBrowserSpreadsheet::SORT_PATH: cell = new GuiSpreadsheetCellBasicText(*this, m_path); break;
        default: break;
        }
        if (!cell) continue;
        // When choosing a folder, files stay visible for orientation but are disabled and cannot
        // be selected.
        if (is_file() && static_cast<GuiFileBrowserSpreadsheet&>(sheet).get_browser_mode() == MODE_SELECT_FOLDER) {
            cell->set_enable(false);
            cell->set_is_selectable(false);
        }
        add_cell(cell);
    }
}

const GuiFileBrowserSpreadsheetRow& GuiFileBrowserSpreadsheetCell::file_row() const
{
    // The cast holds because these cells are made by create_cells, which passes its own row.
    return static_cast<const GuiFileBrowserSpreadsheetRow&>(*get_row());
}

// Runs make_text at most once per cell, so drawing and the timer step can both call it freely. A
// changed file shows its new value after a refill, which makes new cells.
void GuiFileBrowserSpreadsheetCell::compute_value()
{
    if (m_computed) return;
    m_computed = true;
    set_text(make_text());
}

void GuiFileBrowserSpreadsheetCell::draw(GuiSpreadsheetDrawContext& ctx)
{
    // Cells that answer no here stay blank until compute_rows reaches them, which keeps slow
    // lookups out of drawing.
    if (computed_when_drawn()) compute_value();
    GuiSpreadsheetCellBasicText::draw(ctx);
}

CoreString GuiFileBrowserSpreadsheetCellModificationDate::make_text()
{
    return format_time(file_row().get_informations().modification_time);
}

CoreString GuiFileBrowserSpreadsheetCellCreationDate::make_text()
{
    return format_time(file_row().get_informations().creation_time);
}

CoreString GuiFileBrowserSpreadsheetCellSize::make_text()
{
    // Bytes become megabytes before the units code formats them: 1572864 bytes give 1.5.
    const double megabytes = double(file_row().get_informations().size) * (1.0 / 1048576.0);
    return get_row()->get_application().get_units().get_value_with_unit_from_value(megabytes, "memory", 3);
}

CoreString GuiFileBrowserSpreadsheetCellOwner::make_text() { return SysFilesystem::get_file_owner(file_row().get_path()); }

// ---- The list --------------------------------------------------------------------------------------------

GuiFileBrowserSpreadsheet::GuiFileBrowserSpreadsheet(GuiWidget& parent, GuiFileBrowserWidget& browser, const int& x,
                                                     const int& y, const int& w, const int& h)
    : GuiSpreadsheet(parent, x, y, w, h, nullptr, nullptr), m_browser(&browser), m_timer(std::make_unique<SysTimer>())
{
    set_show_line_edit(false);
    set_show_header_row(false);
    set_show_horizontal_grid(false);
    set_full_row_select(true);
    set_show_cursor(false);
    set_padding_y(0);
    set_shaded(true);
    enable_column_sort(true);
    set_enable_focus_by_key(true);
    set_resize_only_one_column(true);
    const struct {
        const char* title;
        int width;
        int type;
    } columns[] = {{"Name", 260, SORT_NAME}, {"Modification Date", 125, SORT_MODIFICATION}, {"Size", 100, SORT_SIZE},
                   {"Creation Date", 125, SORT_CREATION}};
    for (const auto& column : columns) {
        // The column is added before its sort type is set, because set_column_sort_type passes the
        // type to the base for existing columns only.
        const int c = add_column(column.title, column.width, true, true);
        set_column_sort_type(c, column.type);
    }
    enabled_highlight_text(0, true);
    // Order 1 is ascending in sort_rows, 0 leaves the rows as they were added, and other values
    // sort descending.
    set_sort_order(1);
    set_sort_type(SORT_NAME);
    connect(*this, GuiEvents::s_spreadsheet_click, &GuiFileBrowserSpreadsheet::on_click, nullptr);
    connect(*this, GuiEvents::s_spreadsheet_cell_updated, &GuiFileBrowserSpreadsheet::on_cell_updated, nullptr);
    connect(*this, "EVT_ID_SPREADSHEET_COLUMN_SORT_CHANGED", &GuiFileBrowserSpreadsheet::on_column_sort_changed,
            nullptr);
}

GuiFileBrowserSpreadsheet::~GuiFileBrowserSpreadsheet()
{
    // Both steps hold this list: none may fire once it is gone.
    get_application().remove_timer(&GuiFileBrowserSpreadsheet::compute_step, this);
    get_application().remove_timer(&GuiFileBrowserSpreadsheet::focus_step, this);
}

// Lets the list outlive its browser: the pointer is cleared for the null tests in the other
// methods, and both timers are dropped so that no step starts afterwards.
void GuiFileBrowserSpreadsheet::detach_browser()
{
    m_browser = nullptr;
    get_application().remove_timer(&GuiFileBrowserSpreadsheet::compute_step, this);
    get_application().remove_timer(&GuiFileBrowserSpreadsheet::focus_step, this);
}

const int& GuiFileBrowserSpreadsheet::get_browser_mode() const
{
    // Static because the method returns a reference. The browser's mode is used as an index from 0
    // to 3; without a browser, or out of that range, the result is MODE_SAVE_FILE.
    static const int modes[] = {MODE_SAVE_FILE, MODE_OPEN_FILE, MODE_OPEN_FILES, MODE_SELECT_FOLDER};
    const int mode = m_browser ? int(m_browser->get_mode()) : 0;
    return mode >= 0 && mode <= 3 ? modes[mode] : modes[0];
}

GuiFileBrowserSpreadsheetRow* GuiFileBrowserSpreadsheet::get_file_row(const int& index) const
{
    return static_cast<GuiFileBrowserSpreadsheetRow*>(get_row(index));
}

void GuiFileBrowserSpreadsheet::set_column_sort_type(const int& c, const int& type)
{
    // Records which column shows a type, for sort_rows to look up. The entry is written even when
    // c is not an existing column, so sort_rows checks it against the column count before reading
    // a cell.
    if (type >= 0 && type < 7) m_sort_type_columns[type] = c;
    if (c >= 0 && unsigned(c) < get_column_count()) GuiSpreadsheet::set_column_sort_type(c, type);
}

void GuiFileBrowserSpreadsheet::set_highlight_text(const CoreString& text, const bool& refresh_cells)
{
    // The text also filters which entries get a row, so a change needs a full refill. The same
    // text again returns early and spares reading the directory.
    if (text == get_highlight_text_as_given()) return;
    GuiSpreadsheet::set_highlight_text(text, refresh_cells);
    m_needs_refill = true;
    set_is_dirty(true);
}

// Nothing is read here; the next widget_update fills the list. The path has to end with a
// separator, because the fill appends names directly to it.
void GuiFileBrowserSpreadsheet::set_directory(const CoreString& path)
{
    m_directory = path;
    m_needs_refill = true;
    set_is_dirty(true);
}

// The entry may be a name or a full row path, and a folder's row path ends with a separator. It is
// kept until a fill finds it, since the row may not exist yet, as after a rename. An empty entry
// asks for no focus.
void GuiFileBrowserSpreadsheet::focus_and_select(const CoreString& entry, bool edit)
{
    m_focus_entry = entry;
    m_edit_after_focus = edit;
    if (m_browser) m_browser->refresh_and_rebuild_parent_directory(m_browser->get_current_path());
    m_needs_refill = true;
    set_is_dirty(true);
}

void GuiFileBrowserSpreadsheet::get_selected_filenames(CoreArray<CoreString>& paths) const
{
    CoreVector<unsigned int> rows;
    get_ordered_row_selection(rows);
    CoreVector<CoreString> out;
    for (unsigned int r : rows)
        if (GuiFileBrowserSpreadsheetRow* row = get_file_row(int(r)); row && row->is_file()) out.add(row->get_path());
    paths = CoreArray<CoreString>(out);
}

// The steps depend on their order: a refill comes first because it replaces the rows, and it
// requests computing so that the new cells get their values.
void GuiFileBrowserSpreadsheet::widget_update()
{
    GuiSpreadsheet::widget_update();
    if (!m_browser) return;
    if (m_needs_refill) {
        fill_spreadsheet();
        m_needs_refill = false;
        m_compute_pending = true;
    }
    if (m_compute_pending) {
        // Both walks start over, the visible one at the first row on screen. Starting over is
        // cheap, as cells already computed return at once. The pending flag is cleared by
        // compute_step, not here.
        m_all_rows_cursor = 0;
        m_page_cursor = unsigned(std::max(0, get_row_offset_index()));
        get_application().add_timer(0, &GuiFileBrowserSpreadsheet::compute_step, this, true);
    }
    if (m_needs_sort) sort_rows();
}

// Builds the rows from disk, folders first and then files, and leaves them sorted where the needed
// values are known. The caller has checked that there is a browser.
void GuiFileBrowserSpreadsheet::fill_spreadsheet()
{
    reset_scrollbar();
    m_refilling = true;
    unselect_all(true);
    remove_all_data(true);
    m_refilling = false;
    const bool hidden = m_browser->is_show_hidden_folder_and_files();
    const CoreString separator = SysFilesystem::get_folder_separator();
    CoreVector<SysFilesystem::FileInformations> infos;
    const CoreVector<CoreString> folders = SysFilesystem::get_folders(m_directory, hidden, &infos);
    for (unsigned i = 0; i < folders.get_count(); ++i) {
        if (!is_valid_by_text_filter(folders[i])) continue;
        // The folder's path gets a closing separator and a file's does not. Renaming, deleting and
        // focusing rely on this difference.
        auto* row = new GuiFileBrowserSpreadsheetRow(*this, folders[i], m_directory + folders[i] + separator, 0);
        // The informations run parallel to the unfiltered names, so the index stays right when the
        // text filter skips entries.
        if (i < infos.get_count()) row->set_informations(infos[i]);
        row->create_cells();
        add_row(*row, false);
    }
    const CoreVector<CoreString> patterns = m_browser->get_current_filters();
    // A "*" among the patterns lets all files through. Otherwise the lower-case extension must
    // equal a pattern, so a pattern with capitals matches nothing.
    const bool all = std::find(patterns.begin(), patterns.end(), CoreString("*")) != patterns.end();
    // Emptied before reuse, so that a folder's informations cannot be left at a file's index.
    infos.remove_all();
    const CoreVector<CoreString> files = SysFilesystem::get_files(m_directory, hidden, &infos);
    for (unsigned i = 0; i < files.get_count(); ++i) {
        if (!is_valid_by_text_filter(files[i])) continue;
        const CoreString extension = lower(SysFilesystem::get_file_extension(files[i]));
        if (!all && std::find(patterns.begin(), patterns.end(), extension) == patterns.end()) continue;
        auto* row = new GuiFileBrowserSpreadsheetRow(*this, files[i], m_directory + files[i], 1);
        if (i < infos.get_count()) row->set_informations(infos[i]);
        row->create_cells();
        add_row(*row, false);
    }
    // Calls the base version on purpose: the refill flag is still set, and this class's own
    // widget_update would enter the fill again.
    GuiSpreadsheet::widget_update();
    // Sorting by owner waits, because the owner cells of new rows are still empty. compute_step
    // asks for that sort once it has been through the rows.
    if (get_sort_order() != 0 && get_row_count() > 0 && get_sort_type() != SORT_OWNER) sort_rows();
    if (!m_focus_entry.is_empty()) {
        for (unsigned r = 0; r < get_row_count(); ++r) {
            const GuiFileBrowserSpreadsheetRow& row = *get_file_row(int(r));
            if (row.get_name() != m_focus_entry && row.get_path() != m_focus_entry) continue;
            // By name, not by row: a refill before the step runs frees the rows.
            m_pending_focus = row.get_path();
            m_pending_edit = m_edit_after_focus;
            get_application().add_timer(0, &GuiFileBrowserSpreadsheet::focus_step, this, true);
            break;
        }
    }
    // No row was added, so the redraw is requested here to clear what the old rows left on screen.
    if (get_row_count() == 0) redraw();
    raise_event(GuiEvents::s_file_browser_spreadsheet_filled);
}

// Finds the row again by path, gives it the focus and makes it the single selected row. The
// request is cleared whether or not the row was found, so it is not repeated at later fills.
void GuiFileBrowserSpreadsheet::focus_step(void* data)
{
    auto& self = *static_cast<GuiFileBrowserSpreadsheet*>(data);
    for (unsigned r = 0; r < self.get_row_count(); ++r) {
        if (self.get_file_row(int(r))->get_path() != self.m_pending_focus) continue;
        self.set_focus();
        self.unselect_all(false);
        self.set_selection_row(int(r), true);
        // The cursor goes to column 0, the name, before editing starts, since on_cell_updated
        // takes the edited row from the cursor.
        self.set_cursor_position(0, int(r));
        if (self.m_pending_edit) self.start_edit_cell_content();
        break;
    }
    self.m_focus_entry = CoreString();
    self.m_edit_after_focus = false;
    self.m_pending_focus = CoreString();
    self.m_pending_edit = false;
}

// Reorders the rows and puts selection and cursor back on the same entries. With sort order 0 the
// rows stay put, but the selection is still rebuilt.
void GuiFileBrowserSpreadsheet::sort_rows()
{
    m_needs_sort = false;
    CoreVector<CoreString> selected;
    CoreVector<unsigned int> rows;
    get_ordered_row_selection(rows);
    for (unsigned int r : rows) selected.add(get_file_row(int(r))->get_path());
    int cursor_column = -1, cursor_row = -1;
    get_cursor_position(cursor_column, cursor_row);
    // Left empty when the cursor is on no row, which later means that the cursor is not moved.
    const CoreString cursor_path =
        cursor_row >= 0 && unsigned(cursor_row) < get_row_count() ? get_file_row(cursor_row)->get_path() : CoreString();
    if (get_sort_order() != 0 && get_row_count() > 0) {
        const int type = get_sort_type();
        // Without a column of that type there is no cell to read: by name.
        const int column = type >= 0 && type < 7 ? m_sort_type_columns[type] : -1;
        const bool by_cells = column >= 0 && unsigned(column) < get_column_count();
        const auto ascending = [type, by_cells, column](GuiSpreadsheetRow* l, GuiSpreadsheetRow* r) {
            const auto& a = static_cast<const GuiFileBrowserSpreadsheetRow&>(*l);
            const auto& b = static_cast<const GuiFileBrowserSpreadsheetRow&>(*r);
            // Folders come before files whatever the column. The descending sort swaps the
            // arguments, so there the folders come last.
            if (a.is_file() != b.is_file()) return !a.is_file();
            if (by_cells) {
                const SysFilesystem::FileInformations &ai = a.get_informations(), &bi = b.get_informations();
                switch (type) {
                case SORT_MODIFICATION:
                    // Equal values leave the switch and are decided by name, as are types without
                    // a case here.
                    if (ai.modification_time != bi.modification_time)
                        return ai.modification_time < bi.modification_time;
                    break;
                case SORT_CREATION:
                    if (ai.creation_time != bi.creation_time) return ai.creation_time < bi.creation_time;
                    break;
                case SORT_SIZE:
                    if (ai.size != bi.size) return ai.size < bi.size;
                    break;
                case SORT_OWNER: {
                    // The owners the timer step put in the cells.
                    GuiSpreadsheetCell* ac = a.get_cell(unsigned(column));
                    GuiSpreadsheetCell* bc = b.get_cell(unsigned(column));
                    const CoreString ao = ac ? ac->get_text() : CoreString();
                    const CoreString bo = bc ? bc->get_text() : CoreString();
                    // Rows with the same owner compare as equal and are not ordered by name; the
                    // stable sort keeps the order they had.
                    return std::strcmp(ao.get_data(), bo.get_data()) < 0;
                }
                default: break;
                }
            }
            // A byte comparison of lower-case names: "Beta" follows "alpha", and "file10" comes
            // before "file2" because '1' is less than '2'.
            return std::strcmp(a.get_sort_name().get_data(), b.get_sort_name().get_data()) < 0;
        };
        CoreVector<GuiSpreadsheetRow*>& all = get_rows();
        if (get_sort_order() == 1) std::stable_sort(all.begin(), all.end(), ascending);
        else
            std::stable_sort(all.begin(), all.end(),
                             [&ascending](GuiSpreadsheetRow* l, GuiSpreadsheetRow* r) { return ascending(r, l); });
    }
    unselect_all(false);
    for (unsigned r = 0; r < get_row_count(); ++r) {
        const CoreString& path = get_file_row(int(r))->get_path();
        if (std::find(selected.begin(), selected.end(), path) != selected.end()) set_selection_row(int(r), true);
        // A cursor without a column, -1, is put on column 0.
        if (!cursor_path.is_empty() && path == cursor_path) set_cursor_position(std::max(0, cursor_column), int(r));
    }
    redraw();
}

// Computes cells from the cursor up to end and returns true if it stopped early. The cursor
// belongs to the caller and keeps the place: stopping after row 12 leaves it at 13, where the next
// step goes on.
bool GuiFileBrowserSpreadsheet::compute_rows(unsigned& cursor, const unsigned& end)
{
    for (; cursor < end && cursor < get_row_count(); ++cursor) {
        GuiSpreadsheetRow& row = *get_row(int(cursor));
        for (unsigned c = 0; c < row.get_cell_count(); ++c)
            if (auto* cell = dynamic_cast<GuiFileBrowserSpreadsheetCell*>(row.get_cell(c))) cell->compute_value();
        redraw();
        const bool shown = m_browser->get_file_browser_window().is_shown();
        // Tested after a row is done, so each step advances by at least one row even when a single
        // lookup is slow. If the window is not shown no timer is added, and the work rests until
        // computing is requested again.
        if (m_timer->get_elapsed_time() > 50 || !shown) {
            ++cursor;
            if (shown) get_application().add_timer(20, &GuiFileBrowserSpreadsheet::compute_step, this, true);
            redraw();
            return true;
        }
    }
    return false;
}

// Fills the visible page first and goes through all rows only when sorting by owner, where the
// order needs each row's text. An early stop ends the step, and the next one resumes at the saved
// cursors.
void GuiFileBrowserSpreadsheet::compute_step(void* data)
{
    auto& self = *static_cast<GuiFileBrowserSpreadsheet*>(data);
    if (!self.m_browser) return;
    // Cleared before the work, so that the update requested at the end sorts without starting the
    // computing again.
    self.m_compute_pending = false;
    self.m_timer->reset();
    const int first = std::max(0, self.get_row_offset_index());
    // One past the next page's position, as end is exclusive: with first 30 and next page 50, rows
    // 30 to 50 are computed. compute_rows also stops at the row count.
    const unsigned last = unsigned(std::max(first, self.get_next_page_row_position(first))) + 1;
    if (self.compute_rows(self.m_page_cursor, last)) return;
    if (self.get_sort_type() != SORT_OWNER) return;
    if (self.compute_rows(self.m_all_rows_cursor, self.get_row_count())) return;
    self.redraw();
    self.m_needs_sort = true;
    self.set_is_dirty(true);
}

void GuiFileBrowserSpreadsheet::draw(GuiDc& dc)
{
    GuiSpreadsheet::draw(dc);
    // Scrolling is noticed here by the first visible row. Remembering that row keeps a redraw
    // without scrolling from requesting more work, and a pending refill will request it anyway.
    if (m_needs_refill || get_row_offset_index() == m_last_first_visible_row) return;
    m_last_first_visible_row = get_row_offset_index();
    m_compute_pending = true;
    set_is_dirty(true);
}

// Requests both a sort and the computing. For the owner column the first sort uses the texts
// present so far, and compute_step requests another when the rest are in.
void GuiFileBrowserSpreadsheet::on_column_sort_changed(GuiSpreadsheet&, const CoreString&, void*)
{
    m_compute_pending = true;
    m_needs_sort = true;
    m_all_rows_cursor = 0;
    set_is_dirty(true);
}

void GuiFileBrowserSpreadsheet::open_row(const unsigned& index)
{
    GuiFileBrowserSpreadsheetRow* row = get_file_row(int(index));
    if (!row || !m_browser) return;
    if (row->is_file()) m_browser->valid_selection(row->get_path());
    else m_browser->set_directory(row->get_path(), true);
}

// The click has already changed the selection, so a double click opens the last row of it. On an
// empty selection nothing happens.
void GuiFileBrowserSpreadsheet::on_click(GuiSpreadsheet&, const CoreString&, void*)
{
    if (!m_browser || !Gui::is_double_click()) return;
    CoreVector<unsigned int> rows;
    get_ordered_row_selection(rows);
    if (!rows.is_empty()) open_row(rows.get_last());
}

// The cell already holds the typed text when this runs. If the rename is refused, the row's stored
// name is written back, so the list keeps showing what is on disk.
void GuiFileBrowserSpreadsheet::on_cell_updated(GuiSpreadsheet&, const CoreString&, void*)
{
    int c = -1, r = -1;
    get_cursor_position(c, r);
    GuiFileBrowserSpreadsheetRow* row = get_file_row(r);
    if (!row || row->get_cell_count() == 0) return;
    const CoreString name = row->get_cell(0)->get_text();
    if (!rename_entry(unsigned(r), name))
        if (auto* cell = dynamic_cast<GuiSpreadsheetCellBasic*>(row->get_cell(0))) cell->set_text(row->get_name());
}

// Returns true only when the entry was renamed on disk. Each refusal comes before anything is
// changed, and an unchanged name counts as a refusal.
bool GuiFileBrowserSpreadsheet::rename_entry(const unsigned& index, const CoreString& name)
{
    GuiFileBrowserSpreadsheetRow* row = get_file_row(int(index));
    if (!row || name == row->get_name()) return false;
    // A name is one entry of this folder: nothing that climbs out or goes
    // into another, and nothing that replaces an entry already there.
    if (!file_browser_is_plain_name(name)) return false;
    const CoreString separator = SysFilesystem::get_folder_separator();
    CoreString folder = m_directory;
    if (!folder.ends_with(separator)) folder += separator;
    const CoreString target = folder + name;
    if (SysFilesystem::entry_exists(target)) return false;
    CoreString from = row->get_path();
    // A folder's row path loses its closing separator, so "/p/old/" is renamed as "/p/old".
    if (!row->is_file()) from = from.sub_string(0, from.get_length() - 1);
    if (!SysFilesystem::rename_file(from, target)) return false;
    // The separator is put back for a folder, because the focus is matched against row paths:
    // "/p/new" would not find the row "/p/new/".
    focus_and_select(row->is_file() ? target : target + separator, false);
    return true;
}

// Asks once for the whole selection, with a wording that depends on the mix of files and folders,
// then removes the entries and requests a refill.
void GuiFileBrowserSpreadsheet::delete_selection()
{
    CoreVector<unsigned int> rows;
    get_ordered_row_selection(rows);
    if (rows.is_empty() || !m_browser) return;
    unsigned folders = 0, files = 0;
    // The conditional picks the counter to increase, so one pass counts both kinds.
    for (unsigned int r : rows) (get_file_row(int(r))->is_file() ? files : folders) += 1;
    const CoreString title = folders && files ? "Delete Multiple Items" : folders ? "Delete Folder(s)" : "Delete File(s)";
    CoreString text("Are you sure you want to delete ");
    if (folders && files) text += folders + files, text += " items?";
    else if (files == 1) text += "this file?";
    else if (files > 1) text += files, text += " files?";
    else if (folders == 1) text += "this folder?";
    else text += folders, text += " folders?";
    GuiFileBrowser& window = m_browser->get_file_browser_window();
    auto* box = new GuiMessageBox(window, 0, 0, title, text);
    box->set_style(AppDialog::STYLE_YES_NO);
    // Centres the box on the browser window: a window at 100 and 800 wide with a box 300 wide puts
    // the box at 100 + 400 - 150 = 350.
    box->set_position(window.get_x() + window.get_width() / 2 - box->get_width() / 2,
                      window.get_y() + window.get_height() / 2 - box->get_height() / 2, true);
    box->show();
    // The answer is read before the box is destroyed. Anything but yes, not just no, leaves the
    // files alone.
    const int answer = box->get_value().get_value();
    box->destroy();
    if (answer != AppDialog::VALUE_YES) return;
    // The entry to focus comes from the rows as they were.
    const unsigned last = rows.get_last();
    // Takes the row after the last selected one where there is one: with rows 2 and 3 of ten
    // selected, the focus goes to row 4.
    const unsigned next = last + 1 < get_row_count() ? last + 1 : last;
    const CoreString focus = next == 0 ? CoreString() : get_file_row(int(next))->get_path();
    for (unsigned int r : rows) {
        const GuiFileBrowserSpreadsheetRow& row = *get_file_row(int(r));
        // A link is removed as a link: the recursive folder removal refuses
        // links, and following one would empty a folder outside the list's.
        if (row.is_file() || file_browser_is_link(row.get_path())) {
            // The separator is stripped because a link to a folder has a row path ending in one,
            // and a path written that way refers to the folder behind the link.
            SysFilesystem::remove_file(file_browser_without_separator(row.get_path()));
        } else {
            SysFilesystem::remove_folder(row.get_path(), true);
        }
    }
    focus_and_select(focus, false);
}

// Keys are handled when the list has the focus and a browser; a right release opens the menu
// without needing the focus. Whatever is not handled goes to the base class.
int GuiFileBrowserSpreadsheet::process_event(const CoreString& event)
{
    if (m_browser && has_focus() && event == GuiEvents::s_key_down) {
        const int key = Gui::get_last_key_pressed();
        CoreVector<unsigned int> rows;
        get_selected_rows(rows);
        switch (key) {
        // Goes up a folder and still passes the key to the base class, unlike the handled keys
        // below, which end here with 1.
        case 0xFF08: m_browser->goto_parent_folder(); return GuiSpreadsheet::process_event(event);
        case 0xFFBF:
            // Editing a name needs exactly one selected row. With none or several the key is
            // consumed without effect.
            if (rows.get_count() == 1) {
                set_cursor_position(0, int(rows[0]));
                start_edit_cell_content();
            }
            return 1;
        case 0xFF0D:
        case 0xFF8D:
            // With no row or several selected there is no single entry to open, so the key is left
            // to the base class.
            if (rows.get_count() != 1) break;
            open_row(rows[0]);
            redraw();
            return 1;
        case 0xFFFF: delete_selection(); return 1;
        default: break;
        }
    }
    if (m_browser && event == GuiEvents::s_mouse_up && Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_RIGHT) {
        // Empty space, or right of the last column: the current folder.
        const int row = get_column_index_under_mouse() < 0 ? -1 : get_row_index_under_mouse();
        // A row index past the end is turned into -1 too, so popup_menu receives either an
        // existing row or -1.
        popup_menu(row >= 0 && unsigned(row) < get_row_count() ? row : -1);
        return 1;
    }
    return GuiSpreadsheet::process_event(event);
}

// Offers actions on a folder: the row's, or the current one for -1. A file row gets no menu.
void GuiFileBrowserSpreadsheet::popup_menu(const int& index)
{
    if (!m_browser) return;
    const GuiFileBrowserSpreadsheetRow* row = index >= 0 ? get_file_row(index) : nullptr;
    if (row && row->is_file()) return;
    // Copied before the menu opens, because a refill during its loop would free the row.
    const CoreString path = row ? row->get_path() : m_browser->get_current_path();
    auto* menu = new GuiMenu(this);
    const GuiMenuItem* add = menu->add_item("Add Favorite...");
    menu->add_separator(CoreString());
    const GuiMenuItem* content = menu->add_item("Set As Content Directory");
    GuiWidgetHandle alive(*this);
    int mx = 0, my = 0;
    Gui::get_mouse_screen_position(mx, my);
    menu->popup(mx, my);
    const GuiMenuItem* chosen = menu->get_last_selected_item();
    // The choice is kept as two flags, since the items it is compared with go away with the menu.
    const bool adding = chosen && chosen == add, setting = chosen && chosen == content;
    menu->destroy();
    // The loop may have taken the list or its browser away.
    if (!alive.get() || is_recursive_destroyed() || !m_browser) return;
    if (adding) m_browser->open_favorite_window(path, CoreString(), unsigned(-1));
    if (setting) {
        // The preference is stored before the favorites are filled again, so the fill runs with
        // the new value in place.
        get_application().get_preferences().set_string_value("project", "content_directory", path);
        m_browser->fill_favorites();
    }
}
