/*
 * Shows the objects held by an editor's attributes as spreadsheet rows and turns clicks, drags and
 * drops on those rows into selections and commands. The owner makes rows with create_row, adds
 * them and records their positions with set_object_row; lookups then go through an index built on
 * first use. Actions start from the rows concerned and are translated into value indices of each
 * attribute, because the attributes of one editor row may hold their values in different orders.
 * Painting the check boxes runs as a small state machine in process_event, whose state reset_paint
 * clears. A row move is computed at the drop, parked in m_pending and sent from a timer after its
 * values have been checked again.
 */
#include "qd_editors/editors/ae_attr_object_spreadsheet.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <unordered_set>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AEAttrObjectSpreadsheet, GuiSpreadsheet)
CORE_IMPLEMENT_CLASS(AEAttrObjectSpreadsheetObjectCell, GuiSpreadsheetCellBasic)

namespace {

constexpr int k_key_delete = 0xFFFF;
constexpr int k_key_escape = 0xFF1B;
// How far the mouse may travel from the press point, on either axis, before a press on a check box
// becomes a paint. The test is strict: 8 is still a click, 9 starts painting.
constexpr int k_paint_threshold = 8;

bool ctrl() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL); }
bool shift() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT); }

// The run-time class is tested before the cast, so null and items of other classes both come back
// as null and callers need one test.
OfObject* as_object(CoreBaseObject* item)
{
    return item && item->is_kindof(OfObject::class_info()) ? static_cast<OfObject*>(item) : nullptr;
}

OfContext* as_context(CoreBaseObject* item)
{
    return item && item->is_kindof(OfContext::class_info()) ? static_cast<OfContext*>(item) : nullptr;
}

const OfContext* viewport_context(const GuiWidget& widget)
{
    // The walk starts at the widget itself and stops at the first viewport widget met on the way
    // up, so with nested viewports the innermost one supplies the context.
    for (const GuiWidget* w = &widget; w; w = w->get_parent())
        if (w->is_kindof(GuiViewportWidget::class_info()))
            return static_cast<const GuiViewportWidget*>(w)->get_working_context();
    return nullptr;
}

bool is_kind_of_any(const OfObject& object, const CoreBasicArray<CoreString>& classes)
{
    // An empty class list matches nothing: with no object filters on the attribute, no single
    // dropped object is accepted.
    for (unsigned int i = 0; i < classes.get_count(); ++i)
        if (object.is_kindof(classes[i])) return true;
    return false;
}

CoreString object_name(const OfAttr& attr, const unsigned int& i)
{
    // An unset value gives an empty name, so the lists of names compared in commit keep one entry
    // per value and stay aligned with the value indices.
    const OfObject* o = attr.get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
    return o ? o->get_full_name() : CoreString();
}

}  // namespace

// ---- Rows and cells ------------------------------------------------------------------------------------------------

AEAttrObjectSpreadsheetRow::~AEAttrObjectSpreadsheetRow() = default;
AEAttrObjectSpreadsheetObjectCell::~AEAttrObjectSpreadsheetObjectCell() = default;

const OfObject* AEAttrObjectSpreadsheetObjectCell::get_shown_object() const
{
    const auto* row = static_cast<const AEAttrObjectSpreadsheetRow*>(get_row());
    // A null result is what makes draw and get_text show "Item removed", so a row marked as
    // removed must not reach its object pointer.
    if (!row || row->is_removed()) return nullptr;
    return row->get_object();
}

void AEAttrObjectSpreadsheetObjectCell::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasic::draw(ctx);
    // The cast requires that these cells live in an AEAttrObjectSpreadsheet, which holds because
    // create_row is where they are made.
    auto& sheet = static_cast<AEAttrObjectSpreadsheet&>(*ctx.m_spreadsheet);
    const OfContext* context = sheet.get_display_context();
    const int column = int(sheet.get_cell_indices(*this).x);
    GuiItemDraw::ItemDrawInfo info;
    info.m_item = get_shown_object();
    info.m_x = ctx.m_x, info.m_y = ctx.m_y;
    // The base draw has already run for the full cell; the item gets the width that is left once
    // the edit offset is taken off.
    info.m_width = ctx.m_width - get_edit_offset(), info.m_height = ctx.m_height;
    for (int i = 0; i < 3; ++i) info.m_color[i] = ctx.m_text_color[i];
    // The cell's own text color applies to plain rows. On a selected cell or a highlighted row the
    // override is off.
    info.m_use_override_color = !ctx.m_cell_selected && !ctx.m_row_highlighted;
    info.m_icon_size = ImageIcon::IMAGE_ICON_SIZE_16;
    // The item is drawn as disabled when the sheet is disabled, or when it is read-only and this
    // column is one that read-only affects.
    info.m_enabled = sheet.is_enabled() && !(sheet.is_read_only() && sheet.is_column_can_read_only(column));
    info.m_name_display = sheet.get_name_display();
    // A relative path has no meaning without a context to start from, so the full name is used
    // instead.
    if (info.m_name_display == GuiItemDraw::NAME_DISPLAY_RELATIVE_PATH && !context)
        info.m_name_display = GuiItemDraw::NAME_DISPLAY_FULL_NAME;
    info.m_context = context;
    info.m_default_name = "Item removed";
    // The override is asked for when there is an object to draw; a removed item keeps the default
    // icon of the draw info.
    if (info.m_item) info.m_icon = sheet.get_icon_override(*this);
    GuiItemDraw::draw_item(ctx, info);
}

CoreString AEAttrObjectSpreadsheetObjectCell::get_text()
{
    const GuiSpreadsheet* sheet = get_spreadsheet();
    // The text follows the presence of a context alone, not the sheet's name display that draw
    // uses. A list drawn with short names therefore still gives paths here.
    const OfContext* context = sheet ? static_cast<const AEAttrObjectSpreadsheet*>(sheet)->get_display_context() : nullptr;
    return GuiItemDraw::get_of_item_name(get_shown_object(),
                                         context ? GuiItemDraw::NAME_DISPLAY_RELATIVE_PATH
                                                 : GuiItemDraw::NAME_DISPLAY_FULL_NAME,
                                         context, "Item removed");
}

// ---- The spreadsheet ------------------------------------------------------------------------------------------------

AEAttrObjectSpreadsheet::AEAttrObjectSpreadsheet(GuiWidget& parent, AEAttrEdit& edit, const int& x, const int& y,
                                                 const int& width, const int& height)
    : GuiSpreadsheet(parent, x, y, width, height, nullptr, nullptr), m_edit(&edit)
{
    set_tree_mode(false);
    set_show_line_edit(false);
    set_show_header_column(false);
    set_show_header_row(false);
    set_show_horizontal_grid(false);
    set_shaded(true);
    set_row_height(14);
    set_full_row_select(true);
    set_show_cursor(false);
    // The pressed row is read back through get_preselection_row, on which get_rows_concerned and
    // do_initiate_dnd_event depend.
    enable_preselection(true);
    // Insert mode makes a drop fall between rows, which move_dropped_rows turns into an insertion
    // index. It also means on_dnd_drag highlights no row unless the mode is changed.
    set_dnd_mode(DND_MODE_INSERT);
    connect(*this, GuiEvents::s_spreadsheet_selection_changed, &AEAttrObjectSpreadsheet::on_selection_changed, nullptr);
    connect(get_application().get_factory(), "EVT_ID_OF_OBJECT_RENAME", &AEAttrObjectSpreadsheet::on_object_rename,
            nullptr);
}

// Each timer holds the bare address of a record owned by m_pending. The timers must be removed
// before the members are destroyed, or a later tick would read a freed record and a freed sheet.
AEAttrObjectSpreadsheet::~AEAttrObjectSpreadsheet()
{
    // A move not sent yet goes with the list.
    for (const std::unique_ptr<Permutation>& record : m_pending)
        get_application().remove_timer(&AEAttrObjectSpreadsheet::commit_permutation, record.get());
}

const OfContext* AEAttrObjectSpreadsheet::get_display_context() const { return viewport_context(*this); }

void AEAttrObjectSpreadsheet::set_icons(GuiImage* checkbox, GuiImage* checkbox_selected, GuiImage* select,
                                        GuiImage* select_selected)
{
    // The images are kept as plain pointers and are not freed here, so they must outlive the
    // sheet. The check box and select images together decide has_image_columns, and with it
    // whether create_row makes three cells or one.
    m_checkbox_icon = checkbox;
    m_checkbox_icon_selected = checkbox_selected;
    m_select_icon = select;
    m_select_icon_selected = select_selected;
}

AEAttrObjectSpreadsheetRow* AEAttrObjectSpreadsheet::create_row(OfObject* object)
{
    // One object that is not embedded switches the whole list to relative paths. The setting
    // belongs to the sheet, not to the row, and remove_all_data leaves it as it is.
    if (object && !object->is_embedded()) m_name_display = GuiItemDraw::NAME_DISPLAY_RELATIVE_PATH;
    // Spare rows are tried from the back until one has the right number of cells. One that does
    // not fit is freed when the local pointer leaves scope, so the pool cannot keep offering it.
    while (!m_spare_rows.empty()) {
        std::unique_ptr<AEAttrObjectSpreadsheetRow> row = std::move(m_spare_rows.back());
        m_spare_rows.pop_back();
        // Cells made for other image columns are of no use.
        if (row->get_cell_count() != (has_image_columns() ? 3u : 1u)) continue;
        row->init();
        // remove_all_data cleared the object when it put the row aside, so the row has to be given
        // its new one here.
        row->set_object(object);
        // Every cell create_row makes is a basic cell.
        for (unsigned int i = 0; i < row->get_cell_count(); ++i) {
            // The row may come back with the state of its former life, such as disabled cells, so
            // what a new row would start with is set again.
            auto* cell = static_cast<GuiSpreadsheetCellBasic*>(row->get_cell(i));
            cell->set_enable(true);
            cell->refresh_highlight();
        }
        if (has_image_columns()) {
            // Three cells mean the row was built below in the order eye, select icon, name, which
            // is what these casts by index rely on. The plain images are put back because the row
            // may have been selected when it was set aside and still carry the selected ones.
            auto* eye = static_cast<GuiSpreadsheetCellCheckbox*>(row->get_cell(0));
            eye->set_icon(m_checkbox_icon);
            eye->set_value(GuiSpreadsheetCellCheckbox::VALUE_UNCHECKED);
            static_cast<GuiSpreadsheetCellBasicIcon*>(row->get_cell(1))->set_icons(m_select_icon, nullptr);
        }
        // The spreadsheet takes the row when the owner adds it.
        return row.release();
    }
    // The spreadsheet takes the row when the owner adds it.
    auto* row = new AEAttrObjectSpreadsheetRow(*this, object);
    if (has_image_columns()) {
        // Clicks on the eye and the select icon leave the selection as it
        // is: they act on the selected rows when their row is one of them.
        // Selected rows get the selected eye (on_selection_changed): no
        // tinted copy of the picture per row, which made long lists slow.
        auto* eye = new GuiSpreadsheetCellCheckbox(*row, m_checkbox_icon, false);
        // Kept out of the selection so that a click on the eye of a selected row can act on all
        // selected rows instead of first reducing the selection to one.
        eye->set_is_selectable(false);
        row->add_cell(eye);
        auto* select = new GuiSpreadsheetCellBasicIcon(*row, m_select_icon, nullptr);
        // Passed by the spreadsheet's own click handling.
        select->set_is_locked(true);
        select->set_is_selectable(false);
        row->add_cell(select);
    }
    // The name cell goes in last, so its column is 2 with image columns and 0 without. The reuse
    // branch above and on_cell_click depend on this order.
    row->add_cell(new AEAttrObjectSpreadsheetObjectCell(*row));
    return row;
}

void AEAttrObjectSpreadsheet::set_object_row(const OfObject* object, const unsigned int& row)
{
    // Nothing is looked up here. The pair waits until index_rows folds it into the map at the next
    // question about a row.
    m_row_records.emplace_back(object, row);
}

// Const because lookups call it; the two containers it changes are mutable. Records are applied in
// the order they came, so (A,0), (B,1), (A,2) leaves A at row 2 and B at row 1.
void AEAttrObjectSpreadsheet::index_rows() const
{
    if (m_row_records.empty()) return;
    m_row_by_object.reserve(m_row_by_object.size() + m_row_records.size());
    for (const auto& record : m_row_records) m_row_by_object[record.first].row = record.second;
    m_row_records.clear();
}

int AEAttrObjectSpreadsheet::get_object_row_index(const OfObject* object) const
{
    index_rows();
    const auto found = m_row_by_object.find(object);
    // -1 stands for an object that was not recorded, or whose entry went with its row.
    return found == m_row_by_object.end() ? -1 : int(found->second.row);
}

GuiSpreadsheetRow* AEAttrObjectSpreadsheet::get_object_row(const OfObject* object) const
{
    const int index = get_object_row_index(object);
    return index < 0 ? nullptr : get_row(index);
}

OfObject* AEAttrObjectSpreadsheet::get_row_object(const unsigned int& row) const
{
    // The dynamic cast lets the owner add rows of other kinds: they give null here, and the
    // callers that collect objects skip them.
    const auto* r = dynamic_cast<const AEAttrObjectSpreadsheetRow*>(get_row(int(row)));
    return r ? r->get_object() : nullptr;
}

void AEAttrObjectSpreadsheet::get_selected_objects(CoreSet<OfObject*>& objects) const
{
    CoreVector<unsigned int> rows;
    get_selected_rows(rows);
    for (unsigned int i = 0; i < rows.get_count(); ++i)
        if (OfObject* o = get_row_object(rows[i])) objects.add(o);
}

void AEAttrObjectSpreadsheet::on_removing_row(const unsigned& row)
{
    GuiSpreadsheet::on_removing_row(row);
    if (row >= get_row_count()) return;
    // Overrides are keyed by cell address. They are dropped while the row can still be read, so
    // that a later cell at the same address does not inherit an old icon.
    if (const GuiSpreadsheetRow* gone = get_row(int(row)))
        for (unsigned int c = 0; c < gone->get_cell_count(); ++c) m_icon_overrides.erase(gone->get_cell(c));
    // Waiting records hold positions from before the removal, so they must enter the index before
    // the positions are shifted.
    index_rows();
    const OfObject* object = get_row_object(row);
    const auto found = m_row_by_object.find(object);
    // The entry goes if it names this very row. With A in rows 0 and 2 the index says 2, so
    // removing row 0 keeps the entry and the loop below lowers it to 1.
    if (found != m_row_by_object.end() && found->second.row == row) m_row_by_object.erase(found);
    // Rows below the removed one move up by one. With A, B, C in rows 0, 1, 2, removing row 1
    // erases B, moves C to 1 and leaves A at 0.
    for (auto& entry : m_row_by_object)
        if (entry.second.row > row) --entry.second.row;
}

void AEAttrObjectSpreadsheet::set_icon_override(const GuiSpreadsheetCell& cell, const GuiIcon* icon)
{
    // A null icon removes the entry rather than storing it, so the map holds real overrides and
    // get_icon_override can return null for "none".
    if (icon) m_icon_overrides[&cell] = icon;
    else m_icon_overrides.erase(&cell);
}

const GuiIcon* AEAttrObjectSpreadsheet::get_icon_override(const GuiSpreadsheetCell& cell) const
{
    const auto found = m_icon_overrides.find(&cell);
    return found == m_icon_overrides.end() ? nullptr : found->second;
}

void AEAttrObjectSpreadsheet::remove_all_data(bool reset_cursor)
{
    // The paint state points at a cell of the rows about to go, so it is cleared first. The icon
    // overrides go too, because the cells they are keyed by will be reused for other objects.
    reset_paint();
    m_icon_overrides.clear();
    // The rows made here are kept for the next fill; the base frees the others.
    CoreVector<GuiSpreadsheetRow*>& rows = get_rows();
    CoreVector<GuiSpreadsheetRow*> others;
    m_spare_rows.reserve(m_spare_rows.size() + rows.get_count());
    for (unsigned int i = 0; i < rows.get_count(); ++i) {
        const GuiSpreadsheetRow& made = *rows[i];
        // The exact type is compared, not the base class: a derived row may carry state that
        // create_row would not reset, so it is left to the base to free.
        if (typeid(made) == typeid(AEAttrObjectSpreadsheetRow)) {
            auto* row = static_cast<AEAttrObjectSpreadsheetRow*>(rows[i]);
            // A spare row must not keep pointing at an object that may be destroyed before the row
            // is used again.
            row->set_object(nullptr);
            m_spare_rows.emplace_back(row);
        } else {
            others.add(rows[i]);
        }
    }
    // rows is a reference to the sheet's own array, so this takes the kept rows away from the base
    // before it clears. Otherwise they would be owned twice, by the base and by m_spare_rows.
    rows = others;
    GuiSpreadsheet::remove_all_data(reset_cursor);
    m_row_records.clear();
    m_row_by_object.clear();
}

void AEAttrObjectSpreadsheet::remove_selected_rows()
{
    CoreVector<unsigned int> rows;
    get_selected_rows(rows);
    std::vector<unsigned int> sorted(rows.begin(), rows.end());
    // Removal runs from the highest index down so that it does not shift the indices still to
    // come: for rows 1 and 4, row 4 goes first and 1 still means the same row. Duplicates are
    // dropped because a second pass on one index would free a different row.
    std::sort(sorted.begin(), sorted.end(), std::greater<unsigned int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    reset_paint();
    for (const unsigned int& index : sorted) {
        // remove_row gives the row back: nobody else frees it.
        std::unique_ptr<GuiSpreadsheetRow> owned(get_row(int(index)));
        // The row is released from the sheet here but freed at the end of the pass, so
        // on_removing_row can still read its cells and object.
        remove_row(int(index));
    }
    redraw();
}

// ---- Value indices ---------------------------------------------------------------------------------------------------

CoreVector<unsigned int> AEAttrObjectSpreadsheet::get_rows_concerned() const
{
    CoreVector<unsigned int> rows;
    const int pressed = get_preselection_row();
    // With rows 2 and 5 selected, a press on 5 gives 2 and 5, a press on 7 gives 7 alone, and no
    // press (-1) gives the selection. A pressed index beyond the last row gives an empty list.
    if (pressed == -1 || is_row_selected(pressed)) get_selected_rows(rows);
    else if (unsigned(pressed) < get_row_count()) rows.add(unsigned(pressed));
    return rows;
}

void AEAttrObjectSpreadsheet::collect_value_indices(CoreArray<CoreArray<unsigned int>>& out,
                                                    const CoreBasicArray<OfAttr*>& attrs) const
{
    const CoreVector<unsigned int> rows = get_rows_concerned();
    std::unordered_set<std::string> names;
    // Full names are compared, not pointers, so one name matches in every attribute and at every
    // position where it occurs. Rows without an object add nothing.
    for (unsigned int i = 0; i < rows.get_count(); ++i)
        if (const OfObject* o = get_row_object(rows[i])) names.insert(o->get_full_name().get_data());
    out.set_count(attrs.get_count());
    for (unsigned int k = 0; k < attrs.get_count(); ++k) {
        CoreVector<unsigned int> list;
        const OfAttr* attr = attrs[k];
        // A null attribute counts as having no values. It still gets an empty list, which keeps
        // out parallel to attrs.
        const unsigned int count = attr ? attr->get_value_count(false) : 0;
        for (unsigned int i = 0; i < count; ++i) {
            const OfObject* o = attr->get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
            if (o && names.count(o->get_full_name().get_data())) list.add(i);
        }
        out[k] = list;
    }
}

void AEAttrObjectSpreadsheet::collect_value_indices(CoreArray<CoreArray<unsigned int>>& out, const bool& by_identity) const
{
    const CoreVector<OfAttr*>& attrs = m_edit->get_attr_field().get_attrs();
    if (by_identity) {
        collect_value_indices(out, attrs);
        return;
    }
    const CoreVector<unsigned int> rows = get_rows_concerned();
    std::unordered_map<std::string, unsigned int> counts;
    // Counts how many of the rows show each name; that count is the number of occurrences to take
    // from each of the other attributes.
    for (unsigned int i = 0; i < rows.get_count(); ++i)
        if (const OfObject* o = get_row_object(rows[i])) ++counts[o->get_full_name().get_data()];
    const unsigned int n = attrs.get_count();
    out.set_count(n);
    // The last attribute is the displayed one and is handled after the loop. Writing k + 1 < n
    // instead of k < n - 1 keeps the unsigned arithmetic right when there are no attributes.
    for (unsigned int k = 0; k + 1 < n; ++k) {
        // Each attribute uses up its own copy of the counts. If two of the rows show A and an
        // attribute holds A, B, A, A, the list is 0 and 2, and the third A is left out.
        std::unordered_map<std::string, unsigned int> left = counts;
        CoreVector<unsigned int> list;
        const unsigned int count = attrs[k]->get_value_count(false);
        for (unsigned int i = 0; i < count; ++i) {
            const OfObject* o = attrs[k]->get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
            if (!o) continue;
            const auto found = left.find(o->get_full_name().get_data());
            if (found == left.end() || found->second == 0) continue;
            --found->second;
            list.add(i);
        }
        out[k] = list;
    }
    if (n) {
        // The rows are the values of the displayed attribute.
        CoreVector<unsigned int> list;
        const unsigned int count = attrs[n - 1]->get_value_count(false);
        // A row number is itself a value index here. Rows past the attribute's current count are
        // left out, as the list may be longer than the values until it is refilled.
        for (unsigned int i = 0; i < rows.get_count(); ++i)
            if (rows[i] < count) list.add(rows[i]);
        out[n - 1] = list;
    }
}

// ---- Painting the check boxes ---------------------------------------------------------------------------------------

GuiSpreadsheetCellCheckbox* AEAttrObjectSpreadsheet::get_checkbox(const int& row) const
{
    if (!has_image_columns() || row < 0) return nullptr;
    // Outside a paint m_paint_column is -1, which the maximum turns into column 0. A row whose
    // cell there is not a check box gives null.
    return dynamic_cast<GuiSpreadsheetCellCheckbox*>(get_cell(std::max(m_paint_column, 0), row));
}

void AEAttrObjectSpreadsheet::reset_paint()
{
    // m_paint_cancelled is deliberately not touched: Escape sets it and then calls this, and the
    // mouse release that follows still has to see it.
    m_paint_row = m_paint_column = -1;
    m_paint_states.clear();
    m_paint_cell = nullptr;
    m_paint_started = false;
}

int AEAttrObjectSpreadsheet::process_event(const CoreString& event)
{
    // A press on an eye records the cell, a drag turns the press into a paint, and the release
    // hands the painted rows to the owner. Returning 1 keeps an event from the base class; falling
    // out of the chain passes it on, so an ordinary click still works.
    if (event == GuiEvents::s_mouse_down) {
        reset_paint();
        m_paint_cancelled = false;
        // Presses with Ctrl or Shift, double clicks and other buttons start no paint and go to the
        // base with the paint state cleared.
        if (!ctrl() && !shift() && !Gui::is_double_click() &&
            Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_LEFT) {
            m_paint_row = get_row_index_under_mouse();
            m_paint_column = get_column_index_under_mouse();
            GuiSpreadsheetCellCheckbox* cell = m_paint_row != -1 && m_paint_column == 0 ? get_checkbox(m_paint_row) : nullptr;
            if (cell) {
                int x = 0, y = 0;
                // The press point is kept so that the drag branch can measure the distance from
                // it.
                Gui::get_absolute_mouse_coords(this, x, y);
                m_paint_press_x = x, m_paint_press_y = y;
                m_paint_cell = cell;
                // The value before the paint is saved now, since Escape puts it back from this
                // map.
                m_paint_states[uint32_t(m_paint_row)] = int16_t(cell->get_value());
                m_paint_started = false;
            } else {
                m_paint_row = m_paint_column = -1;
            }
        }
    } else if (event == GuiEvents::s_mouse_drag && m_paint_cell) {
        const int r = get_row_index_under_mouse();
        if (!m_paint_started) {
            int x = 0, y = 0;
            Gui::get_absolute_mouse_coords(this, x, y);
            // Leaving the pressed row starts the paint at once; within the row the mouse has to
            // pass the threshold, so a slightly shaky click stays a click.
            if (r != m_paint_row || std::abs(x - m_paint_press_x) > k_paint_threshold ||
                std::abs(y - m_paint_press_y) > k_paint_threshold) {
                m_paint_cell->set_value(m_paint_cell->get_value() == 0 ? GuiSpreadsheetCellCheckbox::VALUE_UNCHECKED
                                                                       : GuiSpreadsheetCellCheckbox::VALUE_CHECKED);
                m_paint_started = true;
            }
        }
        // A row is handled the first time the mouse enters it. Coming back does not overwrite its
        // saved value, which Escape needs in order to restore the state from before the paint.
        // Positions outside the rows give -1 and are skipped.
        if (m_paint_started && r != -1 && !m_paint_states.count(uint32_t(r)))
            if (GuiSpreadsheetCellCheckbox* cell = get_checkbox(r)) {
                m_paint_states[uint32_t(r)] = int16_t(cell->get_value());
                cell->set_value(m_paint_states[uint32_t(m_paint_row)] == 0 ? GuiSpreadsheetCellCheckbox::VALUE_UNCHECKED
                                                                          : GuiSpreadsheetCellCheckbox::VALUE_CHECKED);
            }
        redraw();
        // A paint is no row drag.
        return 1;
    } else if (event == GuiEvents::s_mouse_up && m_paint_cell && m_paint_started) {
        // The owner acts on selected rows, so the painted rows are made the selection while the
        // click event is raised. The user's own selection is saved here and put back afterwards.
        CoreVector<unsigned int> selected;
        get_selected_rows(selected);
        std::vector<uint32_t> painted;
        for (const auto& entry : m_paint_states) painted.push_back(entry.first);
        // The cell and the painted rows are copied out first, because reset_paint clears both
        // members. Resetting before the event also means that handlers see no paint in progress.
        GuiSpreadsheetCellCheckbox* cell = m_paint_cell;
        reset_paint();
        unselect_all(false);
        for (const uint32_t& row : painted)
            if (row < get_row_count()) set_selection_row(int(row), true);
        // The owner commits the painted rows as a selection.
        raise_event(EventObject::EventInfo(GuiEvents::s_spreadsheet_click, cell));
        unselect_all(false);
        // The row count is checked again because handlers of the click may have changed the rows.
        for (unsigned int i = 0; i < selected.get_count(); ++i)
            if (selected[i] < get_row_count()) set_selection_row(int(selected[i]), true);
        // The base class does not get this release, so the pressed row and the pressed state are
        // cleared by hand. A pressed row left behind would keep steering get_rows_concerned.
        set_preselection(-1, -1);
        set_pressed_inside(false);
        redraw();
        return 1;
    } else if (event == GuiEvents::s_mouse_up && m_paint_cancelled) {
        // The release that follows Escape is swallowed, so that it does not reach the base as a
        // click on the check box.
        m_paint_cancelled = false;
        set_preselection(-1, -1);
        set_pressed_inside(false);
        redraw();
        return 1;
    } else if (event == GuiEvents::s_mouse_up) {
        // The press stayed a click: the paint state is forgotten and the base handles the release.
        reset_paint();
    } else if (event == GuiEvents::s_key_down) {
        const int key = Gui::get_last_key_pressed();
        if (key == k_key_delete) {
            // The key is taken in a read-only list too, where it deletes nothing. What a delete
            // means is left to the owning editor.
            if (!is_read_only()) m_edit->on_delete();
            return 1;
        }
        if (key == k_key_escape) {
            if (m_paint_cell) {
                // The saved values must be put back before reset_paint, which empties the map and
                // forgets the column that get_checkbox uses. A press that has not become a paint
                // yet is cancelled in the same way.
                for (const auto& entry : m_paint_states)
                    if (GuiSpreadsheetCellCheckbox* cell = get_checkbox(int(entry.first)))
                        cell->set_value(GuiSpreadsheetCellCheckbox::Value(entry.second));
                m_paint_cancelled = true;
            }
            reset_paint();
            redraw();
            return 1;
        }
    }
    return GuiSpreadsheet::process_event(event);
}

// ---- Clicks, selection, drawing ----------------------------------------------------------------------------------------

void AEAttrObjectSpreadsheet::on_selection_changed(GuiSpreadsheet&, const CoreString&, void*)
{
    if (!has_image_columns()) return;
    // Every row is visited, so rows that left the selection get the plain images back. Rows with
    // other kinds of cells in these columns are passed over.
    for (unsigned int r = 0; r < get_row_count(); ++r) {
        const bool selected = is_row_selected(int(r));
        if (auto* box = dynamic_cast<GuiSpreadsheetCellCheckbox*>(get_cell(0, int(r))))
            box->set_icon(selected ? m_checkbox_icon_selected : m_checkbox_icon);
        if (auto* select = dynamic_cast<GuiSpreadsheetCellBasicIcon*>(get_cell(1, int(r))))
            select->set_icons(selected ? m_select_icon_selected : m_select_icon, nullptr);
    }
}

// A redraw is enough: the name cells ask the object for its name each time they draw and store no
// text.
void AEAttrObjectSpreadsheet::on_object_rename(OfObjectFactory&, const CoreString&, void*) { redraw(); }

bool AEAttrObjectSpreadsheet::on_cell_click(GuiSpreadsheetCell& cell, const int& c, const int& row, const bool& pressed)
{
    // The select icon selects objects in the viewport and leaves the values alone, so it also
    // works in a read-only list.
    if (has_image_columns() && c == 1) {
        CoreVector<unsigned int> rows;
        if (is_row_selected(row)) get_selected_rows(rows);
        else rows.add(unsigned(row));
        // The objects are looked up again by full name in every attribute of the row, since the
        // attributes may hold different objects or the same ones at other positions.
        std::vector<std::string> names;
        for (unsigned int i = 0; i < rows.get_count(); ++i)
            if (const OfObject* o = get_row_object(rows[i])) names.push_back(o->get_full_name().get_data());
        CoreVector<OfItem*> objects;
        std::unordered_set<const OfObject*> taken;
        const CoreVector<OfAttr*>& attrs = m_edit->get_attr_field().get_attrs();
        for (unsigned int k = 0; k < attrs.get_count(); ++k)
            for (const std::string& name : names) {
                const unsigned int count = attrs[k]->get_value_count(false);
                for (unsigned int i = 0; i < count; ++i) {
                    OfObject* o = attrs[k]->get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
                    if (!o || name != o->get_full_name().get_data()) continue;
                    // The first value with the name is taken from each attribute and the search
                    // stops there. An object held by two attributes is added once, because the set
                    // of taken objects refuses it the second time.
                    if (taken.insert(o).second) objects.add(o);
                    break;
                }
            }
        if (GuiViewportWidget* viewport = GuiItemActions::find_viewport(*this))
            viewport->select_items(objects, AppSelection::get_global_group_label(), true);
        return true;
    }
    // In a read-only list the click does not reach the base, but it is still reported as handled.
    if (!is_read_only()) GuiSpreadsheet::on_cell_click(cell, c, row, pressed);
    return true;
}

// Rows hold bare object pointers and the name cells read through them, so nothing is drawn while a
// rebuild is waiting.
void AEAttrObjectSpreadsheet::draw(GuiDc& dc)
{
    // The listed objects may be gone until the panel rebuilds.
    if (AEWidget* panel = m_edit->get_attr_field().get_panel())
        if (panel->is_ask_rebuild()) return;
    GuiSpreadsheet::draw(dc);
}

// ---- Drag and drop ----------------------------------------------------------------------------------------------------

bool AEAttrObjectSpreadsheet::do_initiate_dnd_event()
{
    // The pressed row decides what is dragged: the whole selection if it belongs to it, otherwise
    // its own object. Without a valid pressed row no drag starts.
    const int row = get_preselection_row();
    if (row < 0 || unsigned(row) >= get_row_count()) return false;
    if (!is_row_selected(row)) return initiate_dnd_event(get_row_object(unsigned(row)));
    CoreVector<unsigned int> rows;
    get_selected_rows(rows);
    CoreVector<CoreBaseObject*> objects;
    for (unsigned int i = 0; i < rows.get_count(); ++i)
        if (OfObject* o = get_row_object(rows[i])) objects.add(o);
    return initiate_dnd_event(objects);
}

bool AEAttrObjectSpreadsheet::is_valid_dnd_data()
{
    if (is_read_only()) return false;
    const OfAttr* attr = m_edit->get_attr_field().get_attr();
    if (!attr) return false;
    const OfObject* parent = attr->get_parent_object();
    // The attribute's own top object is refused, so an object cannot be dropped into a list that
    // belongs to it.
    const OfObject* top = parent ? parent->get_top_object() : nullptr;
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    bool counted = false;
    for (unsigned int i = 0; i < data.get_count(); ++i) {
        // A context is accepted without looking inside; add_dropped_items filters its objects
        // later and may end up adding none. Among single objects one match is enough, and those
        // that do not match are skipped at the drop.
        if (as_context(data[i])) return true;
        const OfObject* o = as_object(data[i]);
        if (o && o != top && is_kind_of_any(*o, attr->get_object_filters())) counted = true;
    }
    return counted;
}

int AEAttrObjectSpreadsheet::on_dnd_enter() { return is_valid_dnd_data() ? 1 : 0; }

int AEAttrObjectSpreadsheet::on_dnd_drag()
{
    GuiSpreadsheet::on_dnd_drag();
    // The highlight is rebuilt on each drag event after the base has run, so the row highlighted
    // before does not stay lit.
    clear_highlight();
    if (get_dnd_mode() == DND_MODE_CELL) set_highlighted_row(get_row_index_under_mouse(), true);
    redraw();
    return 1;
}

int AEAttrObjectSpreadsheet::on_dnd_leave() { return GuiSpreadsheet::on_dnd_leave(); }

int AEAttrObjectSpreadsheet::on_dnd_release()
{
    // A drag that began in this list reorders its values, and one from any other widget adds
    // objects. Both read the drop data before the base handles the release.
    if (get_dnd_widget() == this) move_dropped_rows();
    else add_dropped_items();
    return GuiSpreadsheet::on_dnd_release();
}

void AEAttrObjectSpreadsheet::move_dropped_rows()
{
    int drop_row = -1, column = -1;
    bool after = false;
    get_dnd_info(drop_row, column, after);
    const unsigned int rows = get_row_count();
    // drop is an insertion index from 0 to rows. With 5 rows, dropping after row 2 gives 3, after
    // row 4 gives 5, and below the rows (-1) also gives 5, the end.
    unsigned int drop = drop_row < 0 ? rows : std::min(rows, unsigned(drop_row) + (after ? 1u : 0u));
    CoreArray<CoreArray<unsigned int>> moved;
    // Holding Shift moves every occurrence of the objects; otherwise as many occurrences move as
    // there are rows.
    collect_value_indices(moved, shift());
    bool any = false;
    for (unsigned int k = 0; k < moved.get_count(); ++k) any = any || !moved[k].is_empty();
    if (!any) return;
    const CoreVector<OfAttr*>& attrs = m_edit->get_attr_field().get_attrs();
    const OfAttr* displayed = attrs.get_count() ? attrs[attrs.get_count() - 1] : nullptr;
    // The displayed value in front of which the rows land. The other attributes look for this
    // object to find their own place for the drop; at the end of the list there is none.
    const OfObject* anchor_object =
        displayed && drop < displayed->get_value_count(false) ? displayed->get_object(drop, OfAttr::VALUE_PAGE_LIVE, false)
                                                             : nullptr;
    auto record = std::make_unique<Permutation>();
    record->sheet = this;
    record->orders.set_count(attrs.get_count());
    for (unsigned int k = 0; k < attrs.get_count(); ++k) {
        const OfAttr& a = *attrs[k];
        const unsigned int count = a.get_value_count(false);
        // Marks the moved values. Repeated or out-of-range indices are dropped, so each value
        // index enters the order once.
        std::vector<char> is_moved(count, 0);
        CoreVector<unsigned int> block;
        for (const unsigned int& i : moved[k])
            if (i < count && !is_moved[i]) is_moved[i] = 1, block.add(i);
        CoreVector<unsigned int> order;
        // Adds the values that stay, in their old order, for one stretch of indices. The new order
        // is made of such stretches with the moved block between them.
        auto others = [&](const unsigned int& from, const unsigned int& to) {
            for (unsigned int i = from; i < to; ++i)
                if (!is_moved[i]) order.add(i);
        };
        if (drop == rows) {
            others(0, count);
            for (const unsigned int& i : block) order.add(i);
        } else if (drop == 0) {
            for (const unsigned int& i : block) order.add(i);
            others(0, count);
        } else {
            // The drop index applies directly if this attribute holds the same object there;
            // otherwise the first value with the anchor's name is used.
            int anchor = -1;
            if (drop < count && a.get_object(drop, OfAttr::VALUE_PAGE_LIVE, false) == anchor_object) {
                anchor = int(drop);
            } else if (anchor_object) {
                for (unsigned int i = 0; i < count && anchor < 0; ++i) {
                    const OfObject* o = a.get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
                    if (o && o->get_name() == anchor_object->get_name()) anchor = int(i);
                }
            }
            // This attribute has no matching place, so its order is left unchanged. An entry is
            // still made, which keeps orders parallel to paths.
            if (anchor < 0) {
                for (unsigned int i = 0; i < count; ++i) order.add(i);
            } else {
                // With values A to E, moving 0 and 1 in front of index 3 gives 2, then 0 and 1,
                // then 3 and 4: the order 2, 0, 1, 3, 4, or C, A, B, D, E. The anchor may itself
                // be one of the moved values, since the stretches skip those.
                others(0, unsigned(anchor));
                for (const unsigned int& i : block) order.add(i);
                others(unsigned(anchor), count);
            }
        }
        record->orders[k] = order;
        // An attribute with a source is recorded by its source, so the path and the names saved
        // for the check in commit belong to the same attribute.
        const OfAttr* source = a.get_source() ? a.get_source() : &a;
        record->paths.add(source->get_full_name());
        std::vector<CoreString> held;
        for (unsigned int i = 0; i < source->get_value_count(false); ++i) held.push_back(object_name(*source, i));
        record->values.push_back(std::move(held));
    }
    // Sent from the next timer tick, after the drag has ended.
    Permutation* pending = record.get();
    // The vector owns the record while the timer keeps its bare address. That address stays valid
    // when the vector grows, because the pointers move and not the records.
    m_pending.push_back(std::move(record));
    get_application().add_timer(0, &AEAttrObjectSpreadsheet::commit_permutation, pending, true);
}

void AEAttrObjectSpreadsheet::commit_permutation(void* data)
{
    auto* record = static_cast<Permutation*>(data);
    // The timer passes a bare pointer, so the record carries its sheet to get back to the member
    // function.
    record->sheet->commit(*record);
}

void AEAttrObjectSpreadsheet::commit(Permutation& record)
{
    // The record is taken out of m_pending before anything else, so it is freed on every return
    // below and no longer counts as a pending move.
    std::unique_ptr<Permutation> owned;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if (it->get() == &record) {
            owned = std::move(*it);
            m_pending.erase(it);
            break;
        }
    if (!owned) return;
    const OfObjectFactory& factory = get_application().get_factory();
    for (unsigned int k = 0; k < owned->paths.get_count(); ++k) {
        // A command in between changed the values: the order was made for others.
        const OfAttr* attr = factory.find_attribute(owned->paths[k]);
        const std::vector<CoreString>& held = owned->values[k];
        // All paths are checked before anything is sent, so one mismatch drops the whole move
        // instead of applying it to some attributes. The names must match position by position; a
        // rename in the meantime therefore cancels the move as well.
        if (!attr || attr->get_value_count(false) != held.size()) return;
        for (unsigned int i = 0; i < held.size(); ++i)
            if (object_name(*attr, i) != held[i]) return;
    }
    get_application().get_builtin_commands().permute_values(owned->paths, owned->orders, nullptr);
}

void AEAttrObjectSpreadsheet::add_dropped_items()
{
    AEAttrField& row = m_edit->get_attr_field();
    const OfAttr* attr = row.get_attr();
    if (!attr) return;
    GuiApp& app = get_application();
    const OfObject* parent = attr->get_parent_object();
    const OfObject* top = parent ? parent->get_top_object() : nullptr;
    const CoreVector<CoreString>& filters = attr->get_object_filters();
    CoreVector<CoreString> names;
    std::unordered_set<std::string> seen;
    // Applies the same tests as is_valid_dnd_data and also leaves out objects the application does
    // not show. An object dropped both by itself and through its context is added once, at its
    // first place.
    auto take = [&](const OfObject* o) {
        if (!o || o == top || !app.is_visible_object(o) || !is_kind_of_any(*o, filters)) return;
        if (seen.insert(o->get_full_name().get_data()).second) names.add(o->get_full_name());
    };
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    for (unsigned int i = 0; i < data.get_count(); ++i) {
        if (const OfContext* context = as_context(data[i])) {
            CoreArray<OfObject*> objects;
            context->get_all_objects(objects, OfItem::no_static_and_read_only_flags_mask, false);
            for (unsigned int j = 0; j < objects.get_count(); ++j) take(objects[j]);
        } else {
            take(as_object(data[i]));
        }
    }
    // Reached with no names when, for example, a dropped context holds nothing that passes the
    // filters. No command is sent then.
    if (names.is_empty()) return;
    CoreVector<CoreString> paths;
    // The first attribute's filters decide what may be added, but the command goes to the
    // attributes of the row that can be modified.
    const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
    for (unsigned int i = 0; i < attrs.get_count(); ++i) paths.add(attrs[i]->get_full_name());
    OfCommandManager& manager = app.get_command_manager();
    // The history is paused if it was on and the row is not already issuing a command. The flag
    // makes sure that it is turned on again just when it was turned off here, so a caller's own
    // pause stays in force.
    const bool pause_history = manager.is_history_enabled() && !row.is_issuing_command();
    if (pause_history) manager.disable_history();
    app.get_builtin_commands().add_value(paths, names, nullptr);
    if (pause_history) manager.enable_history();
}
