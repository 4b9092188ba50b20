// In-cell editing (a line edit laid over the cell, committed or cancelled
// by its own events and by presses elsewhere) and the input value edit.
#include <algorithm>

#include "qd_base/core_set.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/item_views/gui_input_value_edit.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"
#include "qd_gui/toolbars/gui_toolbar.h"

// Lets the user change cell text in two ways. For in-cell editing, start_edit_cell_content() picks
// a cell, lays a line edit over it and registers sheet and cell in process-wide sets; events of
// that line edit or a press outside it lead to hide_edit_field(), which writes the text if asked
// and tears the edit down, while cancel_edit() drops the edit without writing. The input value
// edit is a separate field whose changes are passed on to the selected cells. The sets hold bare
// pointers, so an edit must end before its cell or sheet is destroyed.
CORE_IMPLEMENT_CLASS(GuiInputValueEdit, GuiLineEdit)

namespace {
using S = GuiColorScheme;
constexpr int k_escape = 65307, k_tab = 65289;
constexpr int k_indent = 18;

// A mouse press anywhere in the application ends an edit, so the edited
// sheets and cells are known process-wide.
CoreSet<GuiSpreadsheet*>& editing_sheets()
{
    static CoreSet<GuiSpreadsheet*> sheets;
    return sheets;
}
CoreSet<GuiSpreadsheetCellBasic*>& edited_cells()
{
    static CoreSet<GuiSpreadsheetCellBasic*> cells;
    return cells;
}
}  // namespace

// ---- GuiInputValueEdit ------------------------------------------------------------------------------------------------

GuiInputValueEdit::GuiInputValueEdit(GuiWidget& parent, GuiSpreadsheet& spreadsheet, const int& x, const int& y,
                                     const int& w)
    : GuiLineEdit(parent, x, y, w, 18, ""), m_spreadsheet(&spreadsheet)
{
    set_text("", false);
}

void GuiInputValueEdit::clear()
{
    set_text("", false);
    set_cell(nullptr, -1, -1);
}

// Records the cell without owning it. on_changed() does not use this record: it works on the
// sheet's current selection.
void GuiInputValueEdit::set_cell(GuiSpreadsheetCell* cell, const int& c, const int& row)
{
    m_cell = cell;
    m_column = c;
    m_row = row;
}

// Positions are copied into a local list first, so a cell that alters the selection while handling
// the change does not disturb the loop. The cells are given their position but not the new text.
void GuiInputValueEdit::on_changed()
{
    GuiLineEdit::on_changed();
    CoreVector<RUzuzVec2<int>> cells;
    m_spreadsheet->get_selected_cells(cells);
    for (const RUzuzVec2<int>& at : cells) {
        GuiSpreadsheetCell* cell = m_spreadsheet->get_cell(at.x, at.y);
        // Cells that in-place editing refuses refuse this edit too.
        if (!cell || !cell->is_enabled()) continue;
        if (m_spreadsheet->is_read_only() && m_spreadsheet->is_column_can_read_only(at.x)) continue;
        cell->on_edit_changed(at.x, at.y);
    }
    m_spreadsheet->redraw();
}

// ---- The input value edit of the sheet ----------------------------------------------------------------------------

void GuiSpreadsheet::set_show_line_edit(const bool& show)
{
    m_show_line_edit = show;
    if (show) m_line_edit_toolbar->show();
    else m_line_edit_toolbar->hide();
    // The geometry is unchanged; resize() is run again because the toolbar has just been shown or
    // hidden.
    resize(get_x(), get_y(), get_width(), get_height());
}

// A column or row of -1 means there is no single cell to edit: the text is then shown in italics
// in a disabled field.
void GuiSpreadsheet::set_input_value_edit(const CoreString& text, GuiSpreadsheetCell* cell, const int& c,
                                          const int& row)
{
    GuiInputValueEdit& field = *m_input_value_edit;
    GuiFont::Style style;
    if (c == -1 || row == -1) {
        field.set_text(text, false);
        field.set_enable(false);
        field.set_read_only(false, false);
        style = GuiFont::STYLE_ITALIC;
    } else {
        field.set_cell(cell, c, row);
        field.set_text(text, false);
        field.set_enable(true);
        // A read-only sheet locks just the columns for which is_column_can_read_only() is true,
        // the same test that on_changed() and start_edit_cell_content() apply.
        const bool read_only = m_read_only && is_column_can_read_only(c);
        field.set_read_only(read_only, read_only);
        style = GuiFont::STYLE_NORMAL;
    }
    if (field.get_font().get_style() != style) {
        GuiFont font = field.get_font();
        font.set_style(style);
        field.set_font(font);
    }
}

void GuiSpreadsheet::update_input_value_edit(const CoreString& text, const bool& notify)
{
    m_input_value_edit->set_text(text, false);
    if (notify) m_input_value_edit->on_changed();
}

CoreString GuiSpreadsheet::get_input_value_edit() const { return m_input_value_edit->get_text(); }

void GuiSpreadsheet::set_focus_on_input_value_edit()
{
    if (m_input_value_edit->is_shown()) m_input_value_edit->set_focus();
}

void GuiSpreadsheet::set_input_value_edit_roundness(const GuiWidget::Roundness& roundness)
{
    if (m_input_value_edit->get_roundness() == roundness) return;
    m_input_value_edit->set_roundness(roundness);
    m_input_value_edit->redraw();
}

void GuiSpreadsheet::on_line_edit_changed(GuiInputValueEdit&, const CoreString&, void*)
{
    raise_event(GuiEvents::s_spreadsheet_line_edit_changed);
}

// ---- In-cell editing -----------------------------------------------------------------------------------------------

bool GuiSpreadsheet::is_renaming_cell() const
{
    // The set stores non-const pointers, hence the cast; the lookup changes nothing. The result is
    // also true while a cell runs an editor of its own, when m_edited_cell is null.
    return editing_sheets().contains(const_cast<GuiSpreadsheet*>(this));
}

// Takes the preselected cell, or the cursor cell if no row is preselected, and returns without
// registering an edit if that cell is missing, disabled or read-only.
void GuiSpreadsheet::start_edit_cell_content()
{
    if (is_renaming_cell()) return;
    int c = m_preselection_column, row = m_preselection_row;
    if (row == -1) {
        c = m_cursor_column;
        row = m_cursor_row;
        if (c == -1 || row == -1) return;
    }
    // With full row selection, a configured column replaces the chosen one, so a click in column 3
    // can edit column 0; -1 cast to unsigned means none is configured.
    if (m_full_row_select && m_column_index_of_full_row_edition != static_cast<unsigned>(-1)) {
        c = static_cast<int>(m_column_index_of_full_row_edition);
        m_clicked_column = c;
    }
    GuiSpreadsheetRow* r = get_row(row);
    // The negative test must come before the cast, and the count is the row's own because a row
    // may be shorter than the sheet.
    if (!r || c < 0 || static_cast<unsigned>(c) >= r->get_cell_count()) return;
    auto* cell = dynamic_cast<GuiSpreadsheetCellBasic*>(r->get_cell(static_cast<unsigned>(c)));
    if (!cell || (m_read_only && is_column_can_read_only(c)) || !cell->is_enabled()) return;

    // Registered before the cell is asked, so is_renaming_cell() is already true if
    // on_edit_content() opens an editor of its own and returns true.
    editing_sheets().add(this);
    if (cell->on_edit_content()) return;

    m_edited_cell = cell;
    const CoreString text = cell->get_text();
    int e = cell->get_edit_offset();
    // Moves the editor past the tree indentation: at depth 2 with a padding of 4 this adds 36 - 4
    // + 18 = 50 pixels. The width below shrinks by the same amount, so the right edge stays put.
    if (m_tree_mode && c == m_tree_column_index) e += r->get_depth_in_tree() * k_indent - m_padding_x + k_indent;
    const int x = get_cell_pos_x(c), y = get_cell_pos_y(row), w = get_cell_width(c), h = r->get_height();
    const int fh = get_font().get_height();
    GuiLineEdit* editor = new GuiLineEdit(*this, m_offset_text_edit_cell_x + x + e,
                                          static_cast<int>(m_offset_text_edit_cell_y + y + static_cast<int>((h - fh) * 0.5)),
                                          w - e, fh + 2 * m_padding_y + 1, "");
    m_cell_line_edit = editor;
    editor->set_font(get_font());
    editor->set_color(S::GROUP_NORMAL, S::ROLE_BASE, get_color(S::GROUP_NORMAL, S::ROLE_BASE));
    editor->set_color(S::GROUP_NORMAL, S::ROLE_FIELD_TEXT, get_color(S::GROUP_NORMAL, S::ROLE_TEXT));
    editor->set_roundness(ROUNDNESS_NONE);
    editor->set_text(text, false);
    editor->enable_tab_navigation(true);
    editor->show();
    editor->set_focus();
    editor->select_all();
    // Connected last, so changes and focus events raised during the setup above do not reach
    // on_cell_line_edit() and close the editor at once.
    for (const char* name : {GuiEvents::s_line_edit_changed, GuiEvents::s_line_edit_validate,
                             GuiEvents::s_widget_focus_out, GuiEvents::s_key_down, GuiEvents::s_key_up})
        connect(*editor, name, &GuiSpreadsheet::on_cell_line_edit, nullptr);
    get_application().add_mouse_listener(&GuiSpreadsheet::on_cell_edit_mouse_event, cell);
    edited_cells().add(cell);
}

void GuiSpreadsheet::on_cell_line_edit(GuiLineEdit& editor, const CoreString& event, void*)
{
    // hide_edit_field() clears both members before it destroys the editor, so late events from the
    // dying editor stop here.
    if (!m_edited_cell || &editor != m_cell_line_edit) return;
    const int key = Gui::get_last_key_pressed();
    if (event == GuiEvents::s_key_down) {
        if (key != k_escape && key != k_tab) return;
    } else if (editor.is_shown() && event == GuiEvents::s_key_up) {
        return;
    }
    // Unchanged text is not written, which avoids a cell-updated event. Escape and Tab arrive as
    // key-down events, for which commit stays false.
    const bool differs = editor.get_text() != m_edited_cell->get_text();
    const bool commit = differs && (event == GuiEvents::s_line_edit_validate || event == GuiEvents::s_line_edit_changed ||
                                    event == GuiEvents::s_widget_focus_out);
    hide_edit_field(*m_edited_cell, commit);
}

void GuiSpreadsheet::on_cell_edit_mouse_event(GuiWidget&, const CoreString& event, void* data)
{
    if (event != GuiEvents::s_mouse_down) return;
    auto* cell = static_cast<GuiSpreadsheetCellBasic*>(data);
    // The set is searched by address before the cell is dereferenced, so a cell whose edit has
    // ended is not touched.
    if (!edited_cells().contains(cell)) return;
    GuiSpreadsheet* sheet = cell->get_spreadsheet();
    if (!sheet || !sheet->m_cell_line_edit) return;
    GuiLineEdit& editor = *sheet->m_cell_line_edit;
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(&editor, mx, my);
    const int x = editor.get_x(), y = editor.get_y();
    // Presses on the border count as inside: with x 100 and width 80, 100 to 180 keeps the edit
    // open.
    if (mx >= x && mx <= x + editor.get_width() && my >= y && my <= y + editor.get_height()) return;
    sheet->hide_edit_field(*cell, editor.get_text() != cell->get_text());
}

// The order matters: the text is read while the editor still exists, and the members are cleared
// before destroy() so its events are ignored. The hidden event is raised before
// end_edit_cell_content(), so its handlers still see is_renaming_cell() as true.
void GuiSpreadsheet::hide_edit_field(GuiSpreadsheetCellBasic& cell, bool commit)
{
    get_application().remove_mouse_listener(&GuiSpreadsheet::on_cell_edit_mouse_event, &cell);
    GuiSpreadsheet* sheet = cell.get_spreadsheet();
    if (commit && sheet && m_cell_line_edit) sheet->set_cell_content(cell, m_cell_line_edit->get_text());
    edited_cells().remove(&cell);
    m_edited_cell = nullptr;
    if (GuiLineEdit* editor = m_cell_line_edit) {
        m_cell_line_edit = nullptr;
        editor->destroy();
    }
    raise_event(GuiEvents::s_spreadsheet_line_edit_hidden);
    end_edit_cell_content();
    set_focus();
    redraw();
}

void GuiSpreadsheet::set_cell_content(GuiSpreadsheetCellBasic& cell, const CoreString& text)
{
    cell.set_text(text);
    raise_event(GuiEvents::s_spreadsheet_cell_updated);
}

// Drops the preselection that process_mouse_up() leaves in place during an edit. It also
// unregisters a sheet whose cell ran its own editor, a case in which cancel_edit() returns early.
void GuiSpreadsheet::end_edit_cell_content()
{
    m_preselection_column = m_preselection_row = -1;
    m_clicked_column = m_clicked_row = -1;
    editing_sheets().remove(this);
}

// Unlike hide_edit_field(), writes no text, raises no event of the sheet and leaves focus and
// preselection alone.
void GuiSpreadsheet::cancel_edit()
{
    if (!m_edited_cell) return;
    GuiSpreadsheetCellBasic* cell = m_edited_cell;
    get_application().remove_mouse_listener(&GuiSpreadsheet::on_cell_edit_mouse_event, cell);
    edited_cells().remove(cell);
    m_edited_cell = nullptr;
    if (GuiLineEdit* editor = m_cell_line_edit) {
        m_cell_line_edit = nullptr;
        editor->destroy();
    }
    editing_sheets().remove(this);
}

// Rows are compared by address, so an edit in another row goes on undisturbed.
void GuiSpreadsheet::cancel_edit_in_row(const GuiSpreadsheetRow& row)
{
    if (m_edited_cell && m_edited_cell->get_row() == &row) cancel_edit();
}
