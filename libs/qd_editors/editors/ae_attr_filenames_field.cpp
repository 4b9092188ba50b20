/*
 * Shows the values of one attribute as rows of three cells under a toolbar, and turns clicks, cell
 * edits, deletions and added files into builtin commands on the edited attributes. The handlers
 * ask the spreadsheet which value indices a gesture covers, then issue their commands under an
 * AEHistoryPause. The rows normally follow from the result: the factory's attribute-change event
 * reaches on_attr_change(), which rebuilds them through update_rows(). A command can therefore
 * remove the rows while its handler is still running, so texts and indices are copied out of the
 * cells before it is issued.
 */
#include "qd_editors/editors/ae_attr_filenames_field.h"

#include <algorithm>

#include "qd_application/app_builtin_commands.h"
#include "qd_base/core_log.h"
#include "qd_editors/editors/ae_attr_filename_field.h"
#include "qd_editors/editors/ae_attr_filenames_spreadsheet.h"
#include "qd_editors/editors/ae_attr_string.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/editors/ae_spreadsheet_height.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AEAttrFilenamesField, GuiWidget)

namespace {

// Appends by growing the array one element and then writing the new last slot; the old count is
// read first because it is the index of that slot.
template <class T>
void push(CoreArray<T>& array, const T& value)
{
    const unsigned int n = array.get_count();
    array.set_count(n + 1);
    array[n] = value;
}


bool shift_held() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT); }

// Builds the path by which commands address a single value: a full name "p.files" with index 2
// gives "p.files[2]".
CoreString value_path(const OfAttr& attr, const unsigned int& index)
{
    CoreString path = attr.get_full_name();
    path += "[";
    path += index;
    path += "]";
    return path;
}

// A lone empty value stands for "no file yet", and on_add() replaces it instead of adding after
// it. An attribute with no values, or with two empty ones, does not count.
bool is_placeholder(const OfAttr& attr)
{
    return attr.get_value_count() == 1 && attr.get_raw_string(0, OfAttr::VALUE_PAGE_LIVE).is_empty();
}

}  // namespace

// Pauses may nest: an inner one finds the history already off, leaves m_app null, and so its
// destructor does not turn the history on while the outer pause still needs it off.
AEHistoryPause::AEHistoryPause(const AEAttrField& row)
{
    GuiApp& app = row.get_application();
    OfCommandManager& manager = app.get_command_manager();
    // Remembered, not read again: the switch reads off once turned off.
    if (manager.is_history_enabled() && !row.is_issuing_command()) {
        manager.disable_history();
        m_app = &app;
    }
}

AEHistoryPause::~AEHistoryPause()
{
    if (m_app) m_app->get_command_manager().enable_history();
}

AEAttrFilenamesField::AEAttrFilenamesField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row,
                                           const int& value_index)
    : GuiWidget(parent, x, y, 1, 5 * (parent.get_font().get_height() + parent.get_font().get_descent()) + 6),
      AEAttrEdit(row, value_index)
{
    // With a font height of 14 and a descent of 4, a line is 18: the widget starts 5 * 18 + 6 = 96
    // high and the list 4 * 18 - 3 = 69. These are starting sizes, as update_rows() below fits the
    // height to the rows.
    const int line = parent.get_font().get_height() + parent.get_font().get_descent();
    // Children of this widget: the widget tree frees them.
    m_toolbar = new GuiToolbar(*this, x, y + 3, 1, "GuiToolbar");
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    m_toolbar->set_minimizable(false);
    m_edit_menu = m_toolbar->create_menu("Edit", GuiToolbar::Anchor(0));
    m_edit_items.build(*m_edit_menu);
    connect(*m_edit_menu, "EVT_ID_MENU_SHOW", &AEAttrFilenamesField::on_edit_menu_show, nullptr);
    connect(*m_edit_menu, "EVT_ID_MENU_CLICK", &AEAttrFilenamesField::on_edit_menu_click, nullptr);
    m_add_button = m_toolbar->create_button("Add...", CoreString(), GuiToolbar::Anchor(0));
    connect(*m_add_button, "EVT_ID_PUSH_BUTTON_CLICK", &AEAttrFilenamesField::on_add, nullptr);
    // Set here for the first display; set_read_only() applies the same lock test whenever the
    // read-only state is set later.
    if (is_parent_locked()) m_toolbar->disable();
    m_spreadsheet = new AEAttrFilenamesSpreadsheet(*this, *this, x, m_toolbar->get_y() + m_toolbar->get_height(), 1,
                                                   4 * line - 3);
    m_spreadsheet->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // The column order is a contract with create_row() and the handlers: 0 is the eye, 1 the
    // expression state, 2 the file name or the expression.
    m_spreadsheet->add_column(CoreString(), 25, false, true);
    m_spreadsheet->add_column(CoreString(), 25, false, true);
    m_spreadsheet->add_column(CoreString(), 0.75, true, true);
    m_spreadsheet->set_column_can_read_only(1, false);
    connect(*m_spreadsheet, GuiEvents::s_spreadsheet_click, &AEAttrFilenamesField::on_spreadsheet_click, nullptr);
    // Editing started on a row as a whole, as by F2, goes to the text in column 2.
    m_spreadsheet->set_column_index_of_full_row_edition(2);
    // The action handler is static, so the editor travels as its data and on_edit_action() casts
    // it back to exactly this type.
    register_action("Edit", &AEAttrFilenamesField::on_edit_action, "F2", "Edit", this, nullptr);
    connect(*m_spreadsheet, GuiEvents::s_spreadsheet_cell_updated, &AEAttrFilenamesField::on_cell_updated, nullptr);
    connect(*m_spreadsheet, GuiEvents::s_spreadsheet_line_edit_hidden, &AEAttrFilenamesField::on_line_edit_hidden,
            nullptr);
    // The factory reports attribute changes of its objects in general, not just of the edited
    // ones; on_attr_change() does the filtering.
    connect(get_application().get_factory(), "EVT_ID_OF_OBJECT_ATTR_CHANGE", &AEAttrFilenamesField::on_attr_change,
            nullptr);
    // Comes last because it fills the spreadsheet and measures it together with the toolbar, so
    // both must exist.
    update_rows();
}

AEAttrFilenamesField::~AEAttrFilenamesField() = default;

// Concerns embedded objects: an attribute of another type, or no attribute, gives false even when
// its parent object is locked.
bool AEAttrFilenamesField::is_parent_locked() const
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr || attr->get_type() != OfAttr::TYPE_OBJECT) return false;
    const OfObject* parent = attr->get_parent_object();
    return parent && (parent->is_remote() || parent->is_content_locked());
}

bool AEAttrFilenamesField::shows_resolved_expressions() const { return !AEAttrString::is_expression_display(*this); }

// ---- Rows -----------------------------------------------------------------------------------------------------------

void AEAttrFilenamesField::update_rows()
{
    // Tells on_delete() that the rows have been rebuilt since its command was issued, so it must
    // not remove rows a second time.
    m_removal_pending = false;
    OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    AEAttrFilenamesSpreadsheet& sheet = *m_spreadsheet;
    sheet.remove_all_data(false);
    const unsigned int n = attr->get_value_count();
    for (unsigned int i = 0; i < n; ++i) sheet.add_row(*sheet.create_row(attr, i), false);
    const bool resolved = shows_resolved_expressions();
    // The cells are set in a second pass, once the rows have been added, and each value is found
    // by the index stored in its row.
    for (unsigned int r = 0; r < sheet.get_row_count(); ++r) {
        auto* row = dynamic_cast<AEAttrFilenamesSpreadsheetRow*>(sheet.get_row(int(r)));
        if (!row) continue;
        const unsigned int i = row->get_value_index();
        // A checked eye means the value is in use, hence the negation; on_disable_cell_click()
        // negates it back.
        if (auto* eye = dynamic_cast<GuiSpreadsheetCellCheckbox*>(row->get_cell(0)))
            eye->set_is_checked(!attr->is_value_disabled(i));
        auto* state = dynamic_cast<AEAttrFilenamesSpreadsheetCellExprState*>(row->get_cell(1));
        const bool activated = attr->is_expression_activated(i);
        // Bound and activated are separate: a value may keep an expression that is switched off,
        // and the state cell draws the two differently.
        if (state) {
            state->set_bound(attr->is_expression_bound(i));
            state->set_activated(activated);
        }
        // create_row() chose the third cell by activation alone. Here the display mode counts too,
        // so an active expression gets a file-name cell when shows_resolved_expressions() is
        // false.
        if (activated && resolved) sheet.show_expression_cell(*row, false);
        else sheet.show_filename_cell(*row);
    }
    fit_height();
}

void AEAttrFilenamesField::fit_height()
{
    // The toolbar's height is passed in because this widget has to hold both the toolbar and the
    // list.
    const int height = ae_fitted_spreadsheet_height(*m_spreadsheet, m_toolbar->get_height());
    // Read before set_size(), since the row is told the difference and not the new height: going
    // from 96 to 150 passes 54, and going back passes -54.
    const int old = get_height();
    set_size(get_x(), get_y(), get_width(), height);
    m_attr_field->update_height(height - old);
}

// ---- The mixin ------------------------------------------------------------------------------------------------------

void AEAttrFilenamesField::synchronize_from_attrs()
{
    update_rows();
    // update_rows() returns early when the row has no attribute, without fitting the height; this
    // call covers that case.
    fit_height();
    redraw();
}

void AEAttrFilenamesField::set_read_only(const bool& read_only)
{
    // The list follows the flag alone, while the toolbar also needs an attribute and an unlocked
    // parent. Clearing read-only on a locked parent therefore leaves the toolbar disabled.
    m_spreadsheet->set_read_only(read_only);
    if (read_only || !m_attr_field->get_attr() || is_parent_locked()) m_toolbar->disable();
    else m_toolbar->enable();
}

void AEAttrFilenamesField::clear_data() { m_spreadsheet->remove_all_data(false); }

// Removes the values of the rows concerned from each modifiable attribute, and with Shift held
// also the other values with the same texts. Returns 0 when there is no attribute or the parent is
// locked, and 1 otherwise.
int AEAttrFilenamesField::on_delete()
{
    if (!m_attr_field->get_attr()) return 0;
    if (is_parent_locked()) {
        CORE_LOG_ERROR("Can't remove embedded object as the parent object is locked\n");
        return 0;
    }
    // Taken before the commands run, because the events they raise may rebuild the list and with
    // it the selection; the fallback at the end needs the original row numbers.
    const CoreVector<unsigned int> rows = m_spreadsheet->get_rows_concerned();
    CoreArray<CoreArray<unsigned int>> lists;
    m_spreadsheet->collect_value_indices(lists, shift_held());
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    // Two groups of parallel arrays: names goes with value_lists and contexts with context_lists,
    // so an entry must be added to both arrays of a group or to neither.
    CoreVector<CoreString> names;
    CoreArray<CoreArray<unsigned int>> value_lists, context_lists;
    CoreVector<OfContext*> contexts;
    for (unsigned int a = 0; a < attrs.get_count() && a < lists.get_count(); ++a) {
        if (OfContext* context = AEAttrFilenameField::get_reference_context(*attrs[a])) {
            contexts.add(context);
            push(context_lists, lists[a]);
        } else {
            names.add(attrs[a]->get_full_name());
            push(value_lists, lists[a]);
        }
    }
    if (!names.is_empty() || !contexts.is_empty()) {
        // Must be set before the commands: if one of them changes the shown attribute,
        // on_attr_change() calls update_rows(), which clears it before control returns here.
        m_removal_pending = true;
        AEHistoryPause pause(*m_attr_field);
        AppBuiltinCommands& commands = get_application().get_builtin_commands();
        if (!names.is_empty()) commands.remove_value(names, value_lists, m_attr_field);
        if (!contexts.is_empty()) commands.remove_reference_filename(contexts, context_lists, m_attr_field);
    }
    if (m_removal_pending) {
        // The events did not rebuild the rows: the rows concerned go.
        CoreArray<unsigned> gone;
        // Copied element by element into a CoreArray, the form in which the row numbers are handed
        // to remove_rows().
        for (unsigned int r = 0; r < rows.get_count(); ++r) push(gone, rows[r]);
        m_spreadsheet->remove_rows(gone);
        fit_height();
    }
    return 1;
}

// ---- Toolbar --------------------------------------------------------------------------------------------------------

void AEAttrFilenamesField::on_edit_menu_show(GuiMenu&, const CoreString&, void*)
{
    // The items are brought up to date each time the menu opens, so they reflect the selection and
    // attributes of that moment.
    m_edit_items.update(*m_spreadsheet, *m_attr_field);
}

void AEAttrFilenamesField::on_edit_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    m_edit_items.run(menu, *m_spreadsheet, *this);
}

void AEAttrFilenamesField::on_add(GuiPushButton&, const CoreString&, void*)
{
    const OfAttr* shown = m_attr_field->get_attr();
    if (!shown) return;
    // Fetched before the dialog opens, while this editor surely exists; the reference is used
    // again after the dialog.
    GuiApp& app = get_application();
    // The dialog runs the GUI: the edited items stay until it closes, the editor may not.
    const CoreVector<OfAttr*> attrs = m_attr_field->get_modifiable_attrs();
    const AEAttrField& row = *m_attr_field;
    CoreVector<OfItem*> kept;
    // Fills kept with items whose deletion is held off; the loop after the dialog gives each of
    // them its delete capability back.
    row.protect_items(kept, false);
    // Becomes null if this widget is destroyed while the dialog is open, which is tested before
    // any member is touched again.
    GuiWidgetHandle self(*this);
    const CoreArray<CoreString> files = open_files(
        app, CoreString(), "Open File(s)...",
        GuiFilenameField::get_browser_formated_extensions(shown->get_filename_extensions()));
    // Runs before the early return, so that cancelling the dialog or losing the editor also ends
    // the protection. It uses just local variables, as the editor may be gone by now.
    for (unsigned int i = kept.get_count(); i-- > 0;) kept[i]->set_cap_delete(true);
    if (files.is_empty() || !self.get()) return;
    // A placeholder attribute is entered twice, once to have its empty value removed and once to
    // receive the files. Other attributes appear in the second role only.
    CoreVector<CoreString> names, placeholder_names;
    CoreVector<OfContext*> contexts, placeholder_contexts;
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        const bool placeholder = is_placeholder(*attrs[a]);
        if (OfContext* context = AEAttrFilenameField::get_reference_context(*attrs[a])) {
            contexts.add(context);
            if (placeholder) placeholder_contexts.add(context);
        } else {
            names.add(attrs[a]->get_full_name());
            if (placeholder) placeholder_names.add(attrs[a]->get_full_name());
        }
    }
    // Makes one index list {0} per target, the position of a placeholder's single value: a count
    // of 2 gives {{0}, {0}}.
    auto first_only = [](const unsigned int& count) {
        CoreArray<CoreArray<unsigned int>> lists;
        for (unsigned int i = 0; i < count; ++i) {
            CoreArray<unsigned int> zero;
            push(zero, 0u);
            push(lists, zero);
        }
        return lists;
    };
    // Declared before the batch begins and destroyed after it ends, so the history state does not
    // change in the middle of the batch.
    AEHistoryPause pause(*m_attr_field);
    OfCommandManager& manager = app.get_command_manager();
    AppBuiltinCommands& commands = app.get_builtin_commands();
    // With plain attributes and no placeholder there is a single add_value() command, which needs
    // no batch. The other cases may issue several commands and are grouped.
    const bool batch = !contexts.is_empty() || !placeholder_names.is_empty() || !placeholder_contexts.is_empty();
    if (batch) manager.begin_batch("Add Values");
    // The removal has to come before the addition, while index 0 is still the empty value. Adding
    // a and b to a placeholder thus goes from one empty value to none and then to a, b.
    if (!placeholder_names.is_empty())
        commands.remove_value(placeholder_names, first_only(placeholder_names.get_count()), m_attr_field);
    if (!names.is_empty()) commands.add_value(names, files, m_attr_field);
    // The same order holds for reference contexts: the empty name goes first, then the files are
    // added.
    if (!placeholder_contexts.is_empty())
        commands.remove_reference_filename(placeholder_contexts, first_only(placeholder_contexts.get_count()),
                                           m_attr_field);
    if (!contexts.is_empty()) commands.add_reference_filename(contexts, files, m_attr_field);
    if (batch) manager.end_batch();
}

void AEAttrFilenamesField::on_edit_action(GuiWidget&, const GuiAction&, void* data)
{
    static_cast<AEAttrFilenamesField*>(data)->m_spreadsheet->start_edit_cell_content();
}

// ---- Clicks and cell commits ----------------------------------------------------------------------------------------

void AEAttrFilenamesField::on_spreadsheet_click(GuiSpreadsheet&, const EventObject::EventInfo& info, void*)
{
    // The event may carry the clicked cell; without one, the cell under the mouse is taken.
    GuiSpreadsheetCell* cell = static_cast<GuiSpreadsheetCell*>(info.get_data());
    if (!cell) cell = m_spreadsheet->get_cell_under_mouse();
    if (!cell) return;
    int column = -1, row = -1;
    m_spreadsheet->get_cell_position(*cell, column, row);
    if (row < 0) return;
    // Clicks in column 2 send nothing from here; its edits arrive through on_cell_updated() and
    // on_line_edit_hidden().
    if (column == 0) on_disable_cell_click(*cell, row);
    else if (column == 1) on_expression_state_click(*cell, row);
}

void AEAttrFilenamesField::collect_for_click(const int& row, CoreArray<CoreArray<unsigned int>>& lists,
                                             const CoreBasicArray<OfAttr*>* attrs)
{
    AEAttrFilenamesSpreadsheet& sheet = *m_spreadsheet;
    // The selection is saved so that clicking an icon outside it does not change what the user had
    // selected.
    CoreVector<unsigned int> before;
    sheet.get_selected_rows(before);
    // With rows 1 and 2 selected, a click in row 5 collects row 5 alone and then selects 1 and 2
    // again, while a click in row 2 collects both 1 and 2.
    const bool alone = !sheet.is_row_selected(row);
    if (alone) {
        sheet.unselect_all(false);
        sheet.set_selection_row(row, true);
    }
    // The clicked row stands for the rows concerned, not the one under the mouse.
    const int pre_column = sheet.get_preselection_column(), pre_row = sheet.get_preselection_row();
    // get_rows_concerned() looks at the preselected row first, so that row is moved to the clicked
    // one for the collection and put back afterwards.
    sheet.set_preselection(pre_column, row);
    if (attrs) sheet.collect_value_indices(lists, shift_held(), *attrs);
    else sheet.collect_value_indices(lists, shift_held());
    sheet.set_preselection(pre_column, pre_row);
    if (alone) {
        sheet.unselect_all(false);
        for (unsigned int i = 0; i < before.get_count(); ++i) sheet.set_selection_row(int(before[i]), true);
    }
}

void AEAttrFilenamesField::on_disable_cell_click(GuiSpreadsheetCell& cell, const int& row)
{
    const auto* eye = dynamic_cast<const GuiSpreadsheetCellCheckbox*>(&cell);
    if (!eye) return;
    // The eye shows the state asked for, and the whole set of collected values gets that state
    // rather than each being flipped.
    const bool disabled = !eye->is_checked();
    // Every attribute of the row, each list from its own values.
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_attrs();
    CoreArray<CoreArray<unsigned int>> lists;
    collect_for_click(row, lists, &attrs);
    CoreVector<CoreString> names;
    CoreVector<unsigned int> indices;
    // The command takes flat parallel arrays, one pair per value: lists {0, 2} for an attribute p
    // and {1} for q give names p, p, q with indices 0, 2, 1.
    for (unsigned int a = 0; a < attrs.get_count() && a < lists.get_count(); ++a)
        for (unsigned int k = 0; k < lists[a].get_count(); ++k) {
            names.add(attrs[a]->get_full_name());
            indices.add(lists[a][k]);
        }
    if (names.is_empty()) return;
    AEHistoryPause pause(*m_attr_field);
    get_application().get_builtin_commands().set_value_disabled(names, indices, disabled, this);
}

void AEAttrFilenamesField::on_expression_state_click(GuiSpreadsheetCell& cell, const int& row)
{
    auto* state = dynamic_cast<AEAttrFilenamesSpreadsheetCellExprState*>(&cell);
    auto* sheet_row = dynamic_cast<AEAttrFilenamesSpreadsheetRow*>(m_spreadsheet->get_row(row));
    if (!state || !sheet_row || !sheet_row->get_attr()) return;
    // Taken from the cell, which toggle() has flipped, and not from the attribute, which still
    // holds the previous state.
    const bool activated = state->is_activated();
    // With no expression bound there is nothing to activate yet. The cell turns into an expression
    // editor that starts from the quoted file name, or back into a name editor, and a command
    // follows only when that edit is committed.
    if (!sheet_row->get_attr()->is_expression_bound(sheet_row->get_value_index())) {
        if (activated) m_spreadsheet->show_expression_cell(*sheet_row, true);
        else m_spreadsheet->show_filename_cell(*sheet_row);
        cell.start_edit_content(true);
        return;
    }
    CoreArray<CoreArray<unsigned int>> lists;
    collect_for_click(row, lists, nullptr);
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    CoreVector<CoreString> paths;
    CoreVector<bool> flags;
    // Each collected value gets its own path and the same flag, so a mixed selection ends up
    // uniformly on or off.
    for (unsigned int a = 0; a < attrs.get_count() && a < lists.get_count(); ++a)
        for (unsigned int k = 0; k < lists[a].get_count(); ++k) {
            paths.add(value_path(*attrs[a], lists[a][k]));
            flags.add(activated);
        }
    if (paths.is_empty()) return;
    AEHistoryPause pause(*m_attr_field);
    get_application().get_builtin_commands().activate_expression(paths, flags, this);
}

void AEAttrFilenamesField::on_cell_updated(GuiSpreadsheet&, const CoreString&, void*)
{
    int column = -1, row = -1;
    m_spreadsheet->get_clicked_cell_position(column, row);
    // The state cell raises the same event from toggle(), so updates outside column 2 have to be
    // ignored here.
    if (row < 0 || column != 2) return;
    auto* sheet_row = dynamic_cast<AEAttrFilenamesSpreadsheetRow*>(m_spreadsheet->get_row(row));
    GuiSpreadsheetCell* cell = sheet_row ? sheet_row->get_cell(2) : nullptr;
    if (!cell) return;
    // The row's flag, and not the class of the cell, tells whether the text is a file name or an
    // expression.
    if (!sheet_row->is_expression_edit()) commit_filename_cell(*cell);
    // An emptied expression is no expression: the hidden editor puts the name back.
    else if (!cell->get_text().is_empty()) commit_expression_cell(*cell);
}

void AEAttrFilenamesField::on_line_edit_hidden(GuiSpreadsheet&, const CoreString&, void*)
{
    int column = -1, row = -1;
    m_spreadsheet->get_clicked_cell_position(column, row);
    auto* sheet_row = row < 0 ? nullptr : dynamic_cast<AEAttrFilenamesSpreadsheetRow*>(m_spreadsheet->get_row(row));
    // Plain file names are committed by the cell update alone; just expression edits need work
    // when the line editor closes.
    if (!sheet_row || !sheet_row->is_expression_edit()) return;
    GuiSpreadsheetCell* clicked = column >= 0 ? sheet_row->get_cell(unsigned(column)) : nullptr;
    GuiSpreadsheetCell* cell = sheet_row->get_cell(2);
    const OfAttr* attr = sheet_row->get_attr();
    const unsigned int i = sheet_row->get_value_index();
    if (clicked && cell && !clicked->get_text().is_empty()) {
        // A confirmed edit was committed by its cell update already.
        const bool committed = attr && attr->is_expression_activated(i) && attr->get_expression(i) == cell->get_text();
        // Handles an editor that closed without a cell update. When the attribute already has this
        // very expression active, sending it again is skipped.
        if (!committed) commit_expression_cell(*cell);
        return;
    }
    // The text is empty, so the expression edit is dropped and the row shows the stored file name
    // again.
    m_spreadsheet->show_filename_cell(*sheet_row);
    // A click on the sigma had switched the state on before any expression existed. The state is
    // taken back so that the icon matches the attribute.
    if (attr && !attr->is_expression_bound(i))
        if (auto* state = dynamic_cast<AEAttrFilenamesSpreadsheetCellExprState*>(sheet_row->get_cell(1))) {
            state->set_bound(false);
            state->set_activated(false);
        }
}

void AEAttrFilenamesField::commit_filename_cell(GuiSpreadsheetCell& cell)
{
    if (!m_attr_field->get_attr()) return;
    CoreArray<CoreArray<unsigned int>> lists;
    m_spreadsheet->collect_value_indices(lists, shift_held());
    if (lists.is_empty()) return;
    // Copied now, because the command's event may lead to update_rows(), which removes the row
    // that holds this cell.
    const CoreString text = cell.get_text();
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    CoreVector<CoreString> paths, texts;
    CoreVector<OfContext*> contexts;
    CoreArray<CoreArray<unsigned int>> context_lists;
    for (unsigned int a = 0; a < attrs.get_count() && a < lists.get_count(); ++a) {
        if (OfContext* context = AEAttrFilenameField::get_reference_context(*attrs[a])) {
            contexts.add(context);
            push(context_lists, lists[a]);
            // The texts form one flat array across contexts, one per index: lists {0, 1} and {3}
            // need three copies of the text.
            for (unsigned int k = 0; k < lists[a].get_count(); ++k) texts.add(text);
        } else {
            for (unsigned int k = 0; k < lists[a].get_count(); ++k) paths.add(value_path(*attrs[a], lists[a][k]));
        }
    }
    if (paths.is_empty() && contexts.is_empty()) return;
    AEHistoryPause pause(*m_attr_field);
    GuiApp& app = get_application();
    // Plain values and reference contexts need different commands; a batch joins them when both
    // are present.
    const bool batch = !paths.is_empty() && !contexts.is_empty();
    if (batch) app.get_command_manager().begin_batch("Set Values");
    if (!paths.is_empty()) app.get_builtin_commands().set_value(paths, text, m_attr_field);
    if (!contexts.is_empty())
        app.get_builtin_commands().set_reference_filename(contexts, context_lists, texts, m_attr_field);
    if (batch) app.get_command_manager().end_batch();
}

// File-reference attributes are not treated apart here: expressions are set by value path on plain
// and reference attributes alike.
void AEAttrFilenamesField::commit_expression_cell(GuiSpreadsheetCell& cell)
{
    if (!m_attr_field->get_attr()) return;
    CoreArray<CoreArray<unsigned int>> lists;
    m_spreadsheet->collect_value_indices(lists, shift_held());
    if (lists.is_empty()) return;
    // Copied for the same reason as in commit_filename_cell(): the cell may not outlive the
    // command.
    const CoreString text = cell.get_text();
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    CoreVector<CoreString> paths, expressions;
    for (unsigned int a = 0; a < attrs.get_count() && a < lists.get_count(); ++a)
        for (unsigned int k = 0; k < lists[a].get_count(); ++k) {
            paths.add(value_path(*attrs[a], lists[a][k]));
            expressions.add(text);
        }
    if (paths.is_empty()) return;
    AEHistoryPause pause(*m_attr_field);
    get_application().get_builtin_commands().set_expression(paths, expressions, m_attr_field);
}

void AEAttrFilenamesField::on_attr_change(OfObjectFactory& factory, const EventObject::EventInfo&, void*)
{
    // The event does not say what changed, so the object and its changing attribute are read from
    // the factory and may both be absent.
    OfObject* object = factory.get_last_event_object();
    const OfAttr* changed = object ? object->get_changing_attr() : nullptr;
    if (!changed || changed->is_hidden() || changed->get_event_info().m_type == OfAttrEvent::TYPE_PROPAGATE) return;
    // A change in another edited attribute does not alter the rows, which show the displayed
    // attribute alone.
    if (changed == m_attr_field->get_attr()) update_rows();
}
