/*
 * Fills the rows of the item spreadsheet and draws their cells. A row holds one untyped pointer to
 * an item, an attribute or a string, with a kind that says how to cast it; the typed getters check
 * the kind and the removed state before giving it out. New data comes in through init and
 * set_data, which keep the old cells when their number still fits and leave it to prepare_cells to
 * adapt them, or to make_cells to replace them. Cells go back to their row for the data and
 * through it to the sheet for display settings, while date and has-object cells also keep what
 * they computed between draws.
 */
#include "qd_gui/item_views/gui_of_item_spreadsheet_row.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <typeinfo>

#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(GuiOfItemSpreadsheetRow, GuiSpreadsheetRow)

namespace {
// Calls class_info() once during static initialisation. The comma operator drops its result and
// leaves true as the value.
const bool s_classes_made = (GuiOfItemSpreadsheetRow::class_info(), true);

GuiOfItemSpreadsheetRow& item_row(const GuiSpreadsheetCell& cell)
{
    // The cast is unchecked: the cells that use this are created by make_cells, which hands them a
    // row of this class.
    return *static_cast<GuiOfItemSpreadsheetRow*>(cell.get_row());
}

// Line feeds become spaces: a comment shows on one line.
CoreString one_line(const CoreString& text)
{
    // Works on a copy, so the item's stored comment stays as it is. One character replaces one,
    // which keeps the length: "a", line feed, "b" becomes "a b".
    std::string out(text.get_data(), text.get_length());
    for (char& c : out)
        if (c == '\n') c = ' ';
    return CoreString(out.c_str(), static_cast<int>(out.size()));
}

// Both drawing paths of the name cell use the negation of this, so string rows and item rows treat
// selection alike.
bool highlighted_or_selected(const GuiSpreadsheetDrawContext& ctx) { return ctx.m_cell_selected || ctx.m_row_highlighted; }
}  // namespace

// ---- Rows ----------------------------------------------------------------------------------------------------------

GuiOfItemSpreadsheetRow::GuiOfItemSpreadsheetRow(GuiOfItemSpreadsheet& spreadsheet, OfItem& item, bool make_cells)
    : GuiSpreadsheetRow(spreadsheet), m_type(item.is_context() ? TYPE_CONTEXT : TYPE_OBJECT), m_data(&item)
{
    // A new row has no cells to keep, hence the false. The item's kind was read at once in the
    // initialiser, whereas init puts that off.
    if (make_cells) create_cells(false);
}

GuiOfItemSpreadsheetRow::GuiOfItemSpreadsheetRow(GuiOfItemSpreadsheet& spreadsheet, OfAttr& attr, bool make_cells)
    : GuiSpreadsheetRow(spreadsheet), m_type(attr.get_type() == OfAttr::TYPE_OBJECT ? TYPE_ATTR_OBJECT : TYPE_ATTR),
      m_data(&attr)
{
    if (make_cells) create_cells(false);
}

// Keeps the address of the string, not a copy, so the string must outlive the row or the row must
// be marked removed first. Items and attributes are held in the same way.
GuiOfItemSpreadsheetRow::GuiOfItemSpreadsheetRow(GuiOfItemSpreadsheet& spreadsheet, CoreString& text, bool make_cells)
    : GuiSpreadsheetRow(spreadsheet), m_type(TYPE_STRING), m_data(&text)
{
    if (make_cells) create_cells(false);
}

void GuiOfItemSpreadsheetRow::set_data(GuiSpreadsheet& spreadsheet, void* data, const Type& type, bool reuse,
                                       bool kind_pending)
{
    // Saved before m_type is overwritten, because the last step needs to know whether the record
    // had data before.
    const Type previous = m_type;
    m_data = data;
    m_type = type;
    m_kind_pending = kind_pending;
    // The sheet is set before the cells are dealt with, as create_cells asks the row for it and
    // does nothing without one.
    set_spreadsheet(spreadsheet);
    GuiSpreadsheetRow::init();
    // A record that never had data has no cells to prepare again.
    create_cells(reuse && previous != TYPE_NONE);
}

void GuiOfItemSpreadsheetRow::init(GuiSpreadsheet& spreadsheet, OfItem& item, bool reuse)
{
    // The item lies apart from the row, mostly out of the caches in a large
    // rebuild: its kind is read when first asked.
    set_data(spreadsheet, &item, TYPE_OBJECT, reuse, true);
}

// Reads the item, so it must run while the item is alive, and only for item rows, because m_data
// is cast without a check. Being const, it lets a getter settle the kind on first use.
void GuiOfItemSpreadsheetRow::resolve_kind() const
{
    m_kind_pending = false;
    m_type = static_cast<const OfItem*>(m_data)->is_context() ? TYPE_CONTEXT : TYPE_OBJECT;
}

void GuiOfItemSpreadsheetRow::set_is_removed()
{
    // Asked before the item goes: a removed row never reads it.
    if (m_kind_pending) resolve_kind();
    GuiSpreadsheetRow::set_is_removed();
}

void GuiOfItemSpreadsheetRow::init(GuiSpreadsheet& spreadsheet, OfAttr& attr, bool reuse)
{
    // An attribute's kind is read straight away, unlike an item's, so the attribute is touched
    // during the rebuild.
    set_data(spreadsheet, &attr, attr.get_type() == OfAttr::TYPE_OBJECT ? TYPE_ATTR_OBJECT : TYPE_ATTR, reuse);
}

void GuiOfItemSpreadsheetRow::init(GuiSpreadsheet& spreadsheet, CoreString& text, bool reuse)
{
    set_data(spreadsheet, &text, TYPE_STRING, reuse);
}

// Null when the row has no sheet or sits in a sheet of another class. Callers have to test for it,
// and most fall back to default display settings.
GuiOfItemSpreadsheet* GuiOfItemSpreadsheetRow::get_item_spreadsheet() const
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    return sheet && sheet->is_kindof(GuiOfItemSpreadsheet::class_info()) ? static_cast<GuiOfItemSpreadsheet*>(sheet)
                                                                          : nullptr;
}

namespace {
// A type column's text for the row, null when the row takes an empty text cell.
const CoreString* type_text(const GuiOfItemSpreadsheetRow& row)
{
    // Static because the function returns their addresses. s_none is an empty text but not a null
    // result, and that difference decides which kind of cell the row gets.
    static const CoreString s_context("Context"), s_attribute("Attribute"), s_none;
    switch (row.get_type()) {
    case GuiOfItemSpreadsheetRow::TYPE_OBJECT: {
        const OfObject* object = row.get_object();
        // A removed object gives the empty text and not null, so the row keeps its type cell and
        // merely shows nothing in it.
        return object ? &object->get_class_name() : &s_none;
    }
    case GuiOfItemSpreadsheetRow::TYPE_CONTEXT: return &s_context;
    case GuiOfItemSpreadsheetRow::TYPE_ATTR:
    case GuiOfItemSpreadsheetRow::TYPE_ATTR_OBJECT: return &s_attribute;
    default: return nullptr;
    }
}
}  // namespace

// Returns false for a row without a type, such as a string row, and leaves the text passed in
// unchanged.
bool GuiOfItemSpreadsheetRow::get_type_text(CoreString& text) const
{
    const CoreString* type = type_text(*this);
    if (!type) return false;
    text = *type;
    return true;
}

namespace {
// The cell as T: an exact type is told without the full cast (the rows of a rebuild ask once a cell).
template <class T>
T* cell_as(GuiSpreadsheetCell* cell)
{
    // The cell must not be null, since typeid on a null pointer's target throws. A subclass of T
    // misses this exact test and is found by the cast below; an unrelated class gives null.
    if (typeid(*cell) == typeid(T)) return static_cast<T*>(cell);
    return dynamic_cast<T*>(cell);
}
}  // namespace

void GuiOfItemSpreadsheetRow::create_cells(bool reuse)
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (!sheet) return;
    // Only the number of cells is compared here. A row with 5 cells in a sheet of 5 columns keeps
    // them for prepare_cells, which checks their kinds; with 6 columns they are made anew at once.
    if (reuse && get_cell_count() == sheet->get_column_count()) set_cells_pending();
    else make_cells();
}

// Fits kept cells to the row's new data. A cell can be kept when its class suits both the column
// and the row's kind; the first one that does not makes the whole row start over in make_cells.
void GuiOfItemSpreadsheetRow::prepare_cells()
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (!sheet) return;
    // The smaller count guards both lookups in case columns were added or removed since the cells
    // were kept.
    const unsigned columns = std::min(sheet->get_column_count(), get_cell_count());
    // Uses m_type directly: a kind not yet settled is object or context in either case, so the
    // item need not be read for this.
    const bool item_kind = m_type == TYPE_OBJECT || m_type == TYPE_CONTEXT;
    for (unsigned c = 0; c < columns; ++c) {
        GuiSpreadsheetCell* cell = get_cell(c);
        if (!cell) continue;
        cell->init(*this);
        // Found words were marked in the text of the row's last item.
        cell->refresh_data();
        const int type = sheet->get_column_sort_type(static_cast<int>(c));
        bool fits = true;
        if (type == GuiBrowser::COLUMN_TYPE_MODIFIED_DATE || type == GuiBrowser::COLUMN_TYPE_CREATION_DATE) {
            auto* date = cell_as<GuiOfItemSpreadsheetCellDate>(cell);
            // Two pairings are kept: an item row with a date cell and another row with a plain
            // text cell. If an object row's record now holds a string, it still has a date cell,
            // so neither branch applies and the cells are rebuilt.
            if (item_kind && date)
                date->set_type(type == GuiBrowser::COLUMN_TYPE_MODIFIED_DATE ? GuiOfItemSpreadsheetCellDate::TYPE_MODIFIED
                                                                             : GuiOfItemSpreadsheetCellDate::TYPE_CREATED);
            else if (!item_kind && !date) static_cast<GuiSpreadsheetCellBasic*>(cell)->set_text(CoreString());
            else fits = false;
        } else if (type == GuiBrowser::COLUMN_TYPE_TYPE) {
            // The text is copied into the cell's own bytes: no string is made per row.
            const CoreString* text = type_text(*this);
            auto* type_cell = cell_as<GuiOfItemSpreadsheetCellType>(cell);
            // Same pairing as for dates: a type text needs a type cell, no type text needs a plain
            // cell, and a mix of the two forces a rebuild.
            if (text && type_cell) type_cell->set_text(*text);
            else if (!text && !type_cell) static_cast<GuiSpreadsheetCellBasic*>(cell)->set_text(CoreString());
            else fits = false;
        } else if (type == GuiBrowser::COLUMN_TYPE_HAS_OBJECT) {
            if (auto* has_object = cell_as<GuiOfItemSpreadsheetCellHasObject>(cell)) has_object->init(*this);
        }
        if (!fits) {
            make_cells();  // the cells' kinds no longer fit the row
            // make_cells has replaced the cells, including those already prepared, so the loop
            // must not go on with them.
            return;
        }
    }
}

void GuiOfItemSpreadsheetRow::make_cells()
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (!sheet) return;
    const unsigned columns = sheet->get_column_count();
    const bool item_kind = m_type == TYPE_OBJECT || m_type == TYPE_CONTEXT;
    // Old cells go first, so that the cells added below start at index 0 and cell c belongs to
    // column c, as prepare_cells expects.
    remove_all_data();
    for (unsigned c = 0; c < columns; ++c) {
        const int type = sheet->get_column_sort_type(static_cast<int>(c));
        GuiSpreadsheetCell* cell = nullptr;
        switch (type) {
        case GuiBrowser::COLUMN_TYPE_NAME: cell = new GuiOfItemSpreadsheetCellName(*this); break;
        case GuiBrowser::COLUMN_TYPE_MODIFIED_DATE:
        case GuiBrowser::COLUMN_TYPE_CREATION_DATE:
            // Only items have dates. Other rows get an empty plain cell, which keeps the column
            // filled.
            if (item_kind)
                cell = new GuiOfItemSpreadsheetCellDate(*this, type == GuiBrowser::COLUMN_TYPE_MODIFIED_DATE
                                                                   ? GuiOfItemSpreadsheetCellDate::TYPE_MODIFIED
                                                                   : GuiOfItemSpreadsheetCellDate::TYPE_CREATED);
            else cell = new GuiSpreadsheetCellBasicText(*this, CoreString());
            break;
        case GuiBrowser::COLUMN_TYPE_TYPE: {
            CoreString text;
            if (get_type_text(text)) cell = new GuiOfItemSpreadsheetCellType(*this, text);
            else cell = new GuiSpreadsheetCellBasicText(*this, CoreString());
            break;
        }
        case GuiBrowser::COLUMN_TYPE_SOURCE: cell = new GuiOfItemSpreadsheetCellInstanceName(*this); break;
        case GuiBrowser::COLUMN_TYPE_PATH: cell = new GuiOfItemSpreadsheetCellPath(*this); break;
        case GuiBrowser::COLUMN_TYPE_HAS_OBJECT: cell = new GuiOfItemSpreadsheetCellHasObject(*this); break;
        case GuiBrowser::COLUMN_TYPE_COMMENT: cell = new GuiOfItemSpreadsheetCellComment(*this); break;
        // An unknown column type still gets a cell. Without it the later cells would slip one
        // column to the left and the count would no longer match the columns.
        default: cell = new GuiSpreadsheetCellBasicText(*this, CoreString("Column type does not exists")); break;
        }
        add_cell(cell);
    }
}

OfItem* GuiOfItemSpreadsheetRow::get_item() const
{
    // Object and context are both items, so m_type serves even while the kind is not yet settled,
    // and the item is not read.
    return (m_type == TYPE_OBJECT || m_type == TYPE_CONTEXT) && !is_removed() ? static_cast<OfItem*>(m_data) : nullptr;
}

OfObject* GuiOfItemSpreadsheetRow::get_object() const
{
    // Asks get_type() and not m_type, because here it matters whether the item is an object or a
    // context.
    return get_type() == TYPE_OBJECT && !is_removed() ? static_cast<OfItem*>(m_data)->to_object() : nullptr;
}

OfContext* GuiOfItemSpreadsheetRow::get_context() const
{
    return get_type() == TYPE_CONTEXT && !is_removed() ? static_cast<OfItem*>(m_data)->to_context() : nullptr;
}

OfAttr* GuiOfItemSpreadsheetRow::get_attr() const
{
    return is_attr() && !is_removed() ? static_cast<OfAttr*>(m_data) : nullptr;
}

CoreString* GuiOfItemSpreadsheetRow::get_string() const
{
    // A removed row gives null even though m_data still holds the old address, which may no longer
    // be valid.
    return m_type == TYPE_STRING && !is_removed() ? static_cast<CoreString*>(m_data) : nullptr;
}

CoreString GuiOfItemSpreadsheetRow::get_item_name() const
{
    const GuiOfItemSpreadsheet* sheet = get_item_spreadsheet();
    // A row outside an item spreadsheet shows the plain name, with no context to relate it to.
    const GuiItemDraw::NameDisplay display = sheet ? sheet->get_display_object_name() : GuiItemDraw::NAME_DISPLAY_NAME;
    const OfContext* context = sheet ? sheet->get_current_context() : nullptr;
    switch (m_type) {
    case TYPE_OBJECT:
    // The getter gives null for a removed row, and the last argument is the name to show in that
    // case.
    case TYPE_CONTEXT: return GuiItemDraw::get_of_item_name(get_item(), display, context, CoreString("Item removed"));
    case TYPE_ATTR:
    case TYPE_ATTR_OBJECT: return GuiItemDraw::get_of_item_name(get_attr(), display, context, CoreString("Item removed"));
    case TYPE_STRING: return get_string() ? *get_string() : CoreString();
    default: return CoreString();
    }
}

void GuiOfItemSpreadsheetRow::refresh_data()
{
    for (unsigned c = 0; c < get_cell_count(); ++c)
        if (GuiSpreadsheetCell* cell = get_cell(c)) cell->refresh_data();
}

// ---- Name cell -----------------------------------------------------------------------------------------------------

CoreString GuiOfItemSpreadsheetCellName::get_text() { return item_row(*this).get_item_name(); }

int GuiOfItemSpreadsheetCellName::get_edit_offset()
{
    const GuiOfItemSpreadsheet* sheet = item_row(*this).get_item_spreadsheet();
    // The width of the icon plus a gap of 4, so a 16 pixel icon puts the text 20 pixels in.
    // Without an item spreadsheet the small icon size is assumed.
    return ImageIcon::get_image_icon_int_size(sheet ? sheet->get_icon_size() : ImageIcon::IMAGE_ICON_SIZE_16) + 4;
}

void GuiOfItemSpreadsheetCellName::draw(GuiSpreadsheetDrawContext& ctx)
{
    // The base draws first, so that the marks and the text come to lie on top of what it paints.
    GuiSpreadsheetCellBasic::draw(ctx);
    GuiOfItemSpreadsheetRow& row = item_row(*this);
    GuiOfItemSpreadsheet* sheet = row.get_item_spreadsheet();
    if (!sheet) return;
    const int offset = get_edit_offset();
    const CoreString text = get_text();
    // String rows have no icon but keep its space, so their text lines up with the names of the
    // other rows.
    if (row.is_string()) {
        draw_highlight(ctx, text, offset, 0, false);
        // The text starts after the icon space, where the found words' marks are.
        ctx.draw_text_clampable(text, ctx.m_text_x + offset, ctx.m_text_y, ctx.m_text_width - offset,
                                ctx.m_text_height, ctx.m_text_color[0], ctx.m_text_color[1], ctx.m_text_color[2],
                                !highlighted_or_selected(ctx), false, false);
        return;
    }
    // The marks of found words are drawn before the name, which would otherwise be covered by
    // them.
    draw_highlight(ctx, text, offset, 0, false);
    GuiItemDraw::ItemDrawInfo info;
    if (row.is_attr()) info.m_item = row.get_attr();
    else info.m_item = row.get_item();
    info.m_x = ctx.m_text_x, info.m_y = ctx.m_text_y;
    info.m_width = ctx.m_text_width - offset, info.m_height = ctx.m_text_height;
    for (int i = 0; i < 3; ++i) info.m_color[i] = ctx.m_text_color[i];
    info.m_padding_top = info.m_padding_bottom = sheet->get_padding_y();
    info.m_use_override_color = !highlighted_or_selected(ctx);
    info.m_icon_size = sheet->get_icon_size();
    // The column index is needed because a read-only sheet greys out only the columns that can be
    // read only. The drop check in is_valid_dnd_data uses the same pair of conditions.
    const int c = static_cast<int>(sheet->get_cell_indices(*this).x);
    info.m_enabled = sheet->is_enabled() && is_enabled() && !(sheet->is_read_only() && sheet->is_column_can_read_only(c));
    info.m_name_display = sheet->get_display_object_name();
    info.m_context = sheet->get_current_context();
    info.m_default_name = "Item removed";
    GuiItemDraw::draw_item(ctx, info);
}

// ---- Type cell -----------------------------------------------------------------------------------------------------

void GuiOfItemSpreadsheetCellType::draw(GuiSpreadsheetDrawContext& ctx)
{
    // The font has to be set before the call to the base, which is what writes the text here.
    ctx.get_font().set_weight(GuiFont::WEIGHT_NORMAL);
    ctx.get_font().set_style(GuiFont::STYLE_NORMAL);
    GuiSpreadsheetCellBasicText::draw(ctx);
}

// ---- Date cell -----------------------------------------------------------------------------------------------------

GuiOfItemSpreadsheetCellDate::GuiOfItemSpreadsheetCellDate(GuiOfItemSpreadsheetRow& row, const Type& type)
    : GuiSpreadsheetCellBasicText(row, CoreString()), m_type(type)
{
}

// A kept cell moves on to another item, so the old date must go. The empty text is the sign that
// nothing has been formatted yet.
void GuiOfItemSpreadsheetCellDate::init(GuiSpreadsheetRow& row)
{
    GuiSpreadsheetCellBasicText::init(row);
    m_date = 0;
    set_text(CoreString());
}

void GuiOfItemSpreadsheetCellDate::compute_date()
{
    const OfItem* item = item_row(*this).get_item();
    if (!item) {
        m_date = 0;
        set_text(CoreString());
        return;
    }
    const uint64_t date = m_type == TYPE_MODIFIED ? item->get_modified_date() : item->get_creation_date();
    // Formatting is skipped when the text is there and the date unchanged. The text test is needed
    // because m_date starts at 0: an item whose date is 0 would otherwise never be formatted. The
    // base's get_text is called by name, as this class's own would call compute_date again without
    // end.
    if (!GuiSpreadsheetCellBasicText::get_text().is_empty() && date == m_date) return;
    m_date = date;
    const std::time_t t = static_cast<std::time_t>(date);
    std::tm local{};
    char buffer[80] = {0};
    // The date follows the locale and the time is on a 12-hour clock, so 14:05 ends in "02:05 PM"
    // where the locale has such marks. If the conversion fails, the buffer stays empty and the
    // next call tries again.
    if (localtime_r(&t, &local)) std::strftime(buffer, sizeof(buffer), "%x  %I:%M %p", &local);
    // Counts real formatting only; calls answered from the stored text do not reach it.
    ++m_format_count;
    set_text(CoreString(buffer));
}

CoreString GuiOfItemSpreadsheetCellDate::get_text()
{
    compute_date();
    return GuiSpreadsheetCellBasicText::get_text();
}

void GuiOfItemSpreadsheetCellDate::draw(GuiSpreadsheetDrawContext& ctx)
{
    // The base draws the stored text, so it has to be brought up to date first.
    compute_date();
    GuiSpreadsheetCellBasicText::draw(ctx);
}

// Clearing the text is what makes the next compute_date format again, even when the item's date is
// the same as before.
void GuiOfItemSpreadsheetCellDate::refresh_date()
{
    m_date = 0;
    set_text(CoreString());
}

void GuiOfItemSpreadsheetCellDate::set_type(const Type& type)
{
    // The same cell may pass from the modified to the creation date when columns change, so the
    // text of the former kind must not survive.
    m_type = type;
    m_date = 0;
    set_text(CoreString());
}

// ---- Comment cell --------------------------------------------------------------------------------------------------

CoreString GuiOfItemSpreadsheetCellComment::get_text()
{
    GuiOfItemSpreadsheetRow& row = item_row(*this);
    // The row's kind outlives its object, so a removed row still comes here, gets null from the
    // getter and shows that it was removed.
    if (row.get_type() == GuiOfItemSpreadsheetRow::TYPE_OBJECT)
        return row.get_object() ? one_line(row.get_object()->get_comment()) : CoreString("Object removed");
    if (row.is_context())
        return row.get_context() ? one_line(row.get_context()->get_comment()) : CoreString("Context removed");
    return CoreString();
}

void GuiOfItemSpreadsheetCellComment::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasic::draw(ctx);
    const int offset = get_edit_offset();
    // The start moves right and the width shrinks by the same offset, which leaves the right edge
    // of the text inside the cell.
    ctx.draw_text_clampable(get_text(), ctx.m_text_x + offset, ctx.m_text_y, ctx.m_text_width - offset,
                            ctx.m_text_height, ctx.m_text_color[0], ctx.m_text_color[1], ctx.m_text_color[2], true,
                            false, false);
}

// ---- Instance-name cell --------------------------------------------------------------------------------------------

CoreString GuiOfItemSpreadsheetCellInstanceName::get_text()
{
    GuiOfItemSpreadsheetRow& row = item_row(*this);
    if (const OfObject* object = row.get_object()) {
        // An object that is not an instance has no source to show and gives an empty text. For an
        // instance, the path to the source is asked from the object's own context.
        const OfObject* source = object->is_instance() ? object->get_source() : nullptr;
        const OfContext* context = object->get_context();
        return source && context ? context->get_object_path(*source) : CoreString();
    }
    if (const OfContext* context = row.get_context()) {
        // A context asks itself for the path to its source, where an object had to ask the context
        // it lies in.
        const OfContext* source = context->is_instance() ? context->get_source() : nullptr;
        return source ? context->get_context_path(*source) : CoreString();
    }
    return CoreString();
}

void GuiOfItemSpreadsheetCellInstanceName::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasic::draw(ctx);
    // Set after the base has drawn and before the text, since this cell writes its text itself.
    ctx.get_font().set_weight(GuiFont::WEIGHT_NORMAL);
    ctx.get_font().set_style(GuiFont::STYLE_NORMAL);
    const CoreString text = get_text();
    // The last argument matches the clamping at the start used for the text below, so the marks
    // stay under the words they belong to. The path cell passes false in both places.
    draw_highlight(ctx, text, 0, 0, true);
    // Clamped at its start: the end of a path stays visible.
    ctx.draw_text_clampable(text, ctx.m_text_x, ctx.m_text_y, ctx.m_text_width, ctx.m_text_height,
                            ctx.m_text_color[0], ctx.m_text_color[1], ctx.m_text_color[2], true, true, false);
}

// ---- Path cell -----------------------------------------------------------------------------------------------------

CoreString GuiOfItemSpreadsheetCellPath::get_text()
{
    GuiOfItemSpreadsheetRow& row = item_row(*this);
    if (row.get_type() == GuiOfItemSpreadsheetRow::TYPE_OBJECT) {
        const OfObject* object = row.get_object();
        const OfContext* context = object ? object->get_context() : nullptr;
        // The path column shows where an object lies, so this is the full name of its context and
        // does not include the object's own name.
        return context ? context->get_full_name() : CoreString("Object removed");
    }
    if (row.is_context()) {
        const OfContext* context = row.get_context();
        if (!context) return CoreString("Context removed");
        // A context shows its parent's path: one at a/b shows a. A context without a parent shows
        // its own name, as there is nothing above it.
        return context->get_parent() ? context->get_parent()->get_full_name() : context->get_full_name();
    }
    return CoreString();
}

void GuiOfItemSpreadsheetCellPath::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasic::draw(ctx);
    const CoreString text = get_text();
    draw_highlight(ctx, text, 0, 0, false);
    ctx.draw_text_clampable(text, ctx.m_text_x, ctx.m_text_y, ctx.m_text_width, ctx.m_text_height,
                            ctx.m_text_color[0], ctx.m_text_color[1], ctx.m_text_color[2], true, false, false);
}

// ---- Has-object cell -----------------------------------------------------------------------------------------------

void GuiOfItemSpreadsheetCellHasObject::compute_value()
{
    // 0 means not asked yet, 1 yes and 2 no. The sheet is asked once and the answer kept until the
    // value is reset to 0.
    if (m_has_object != 0) return;
    GuiOfItemSpreadsheetRow& row = item_row(*this);
    const GuiOfItemSpreadsheet* sheet = row.get_item_spreadsheet();
    // A row without a sheet or without an item counts as no, and that answer is kept as well.
    m_has_object = sheet && row.get_item() && sheet->has_object(row.get_item()) ? 1 : 2;
}

CoreString GuiOfItemSpreadsheetCellHasObject::get_text()
{
    compute_value();
    // The text form of the mark; draw paints an image instead.
    return CoreString(m_has_object == 1 ? "X" : " ");
}

int GuiOfItemSpreadsheetCellHasObject::get_edit_offset()
{
    const GuiOfItemSpreadsheet* sheet = item_row(*this).get_item_spreadsheet();
    return ImageIcon::get_image_icon_int_size(sheet ? sheet->get_icon_size() : ImageIcon::IMAGE_ICON_SIZE_16) + 4;
}

const GuiImage& GuiOfItemSpreadsheetCellHasObject::get_has_object_icon() const
{
    // Loaded on the first call and shared by the cells from then on. The image has one size,
    // whatever icon size the sheet uses.
    static const GuiImage image(*GuiResource::open_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16));
    return image;
}

namespace {
// The mark in the colour last asked for, recoloured only when it changes.
const GuiImage& tinted(const GuiImage& source, const unsigned char* color)
{
    // One image serves all cells, so the reference returned is good only until a call with another
    // colour replaces it. Draw it at once and do not store it.
    static std::unique_ptr<GuiImage> image;
    static unsigned char last[3] = {0, 0, 0};
    // The test for a missing image is needed because the last colour starts as black: a first
    // request for black would otherwise match and return no image.
    if (!image || last[0] != color[0] || last[1] != color[1] || last[2] != color[2]) {
        // Starts from the untinted source each time, so one colour is never laid over another.
        image = std::make_unique<GuiImage>(source);
        image->fill(color[0], color[1], color[2]);
        for (int i = 0; i < 3; ++i) last[i] = color[i];
    }
    return *image;
}
}  // namespace

void GuiOfItemSpreadsheetCellHasObject::draw(GuiSpreadsheetDrawContext& ctx)
{
    compute_value();
    GuiSpreadsheetCellBasic::draw(ctx);
    // For a no, the cell keeps just what the base has drawn.
    if (m_has_object != 1) return;
    const GuiImage& image = tinted(get_has_object_icon(), ctx.m_text_color);
    // Centres the image: a cell at 100 with width 50 and an image 16 wide give 100 + 25 - 8 = 117.
    const int x = static_cast<int>(ctx.m_x + ctx.m_width * 0.5 - image.get_width() * 0.5);
    // Centred in the same way and then moved down by 2: a cell at 40 with height 20 and an image
    // 16 high give 40 + 10 - 8 + 2 = 44.
    const int y = static_cast<int>(ctx.m_y + ctx.m_height * 0.5 - image.get_height() * 0.5 + 2);
    GuiSpreadsheet* sheet = get_spreadsheet();
    // Without a sheet the mark is drawn as disabled.
    image.draw(sheet && sheet->is_enabled(), x, y, false);
}
