/*
 * Shows resources as spreadsheet rows whose cells compute their text when drawn. A row keeps the
 * resource's pointer and key, its requesters and its size; since the resource may be freed
 * meanwhile, cells that read it take the manager's lock and go through get_resource, which checks
 * the pointer against the manager's table. Sizes are filled in late: drawing a cell without one
 * asks the view for a memory pass, and update_memory stores the result. The path column has two
 * sort types, path and colour, which the sheet steps through as one cycle.
 */
#include "resource_view_panel/resource_spreadsheet.h"

#include "qd_application/app_units.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_img/image_icon.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_resources/resource_manager.h"
#include "qd_resources/resource_object.h"
#include "resource_view_panel/resource_view.h"
#include "resource_view_panel/resource_view_rows.h"

namespace {
constexpr int k_delete_key = 0xFFFF;

// Both sort types belong to the same column, so a change between them is a step in its cycle and
// not a change of column.
bool is_path_sort(const int& type) { return type == RESOURCE_SORT_PATH || type == RESOURCE_SORT_COLOR; }

// Column 0 and indexes out of range give false, so callers may pass any raw column.
bool is_path_column(const GuiSpreadsheet& sheet, const int& raw_column)
{
    const CoreVector<GuiSpreadsheetHeaderData>& columns = sheet.get_columns();
    return raw_column >= 1 && static_cast<unsigned>(raw_column) < columns.get_count() &&
           columns[raw_column].get_sort_type() == RESOURCE_SORT_PATH;
}

// Render threads request and drop while a cell reads its resource.
ResourceManager& resources_of(const GuiSpreadsheetCell& cell) { return cell.get_row()->get_application().get_resources(); }
}  // namespace

// ---- GuiResourceSpreadsheet ------------------------------------------------------------------------------------------

GuiResourceSpreadsheet::GuiResourceSpreadsheet(GuiWidget& parent, ResourceView& view, const int& x, const int& y,
                                               const int& w, const int& h)
    : GuiSpreadsheet(parent, x, y, w, h, nullptr, nullptr), m_view(&view)
{
    enable_column_sort(true);
    enable_copy_to_clipboard(false);
}

int GuiResourceSpreadsheet::process_event(const CoreString& event)
{
    const bool key_down = event == GuiEvents::s_key_down;
    if ((key_down || event == GuiEvents::s_key_up) && has_focus() && Gui::get_last_key_pressed() == k_delete_key) {
        // Only the press clears the selection. The release is consumed too, so the base class does
        // not see half of a key stroke.
        if (key_down) m_view->clear_selected();
        return 1;
    }
    return GuiSpreadsheet::process_event(event);
}

// Lets one column serve two sort types. Within the path and colour pair, the order steps from 0 to
// 1, from 1 to -1 (2 wraps round), and from -1 to 0, where the type changes instead: path goes on
// to colour, and colour goes back to path unsorted. Other changes of type are left to the base
// class.
void GuiResourceSpreadsheet::set_sort_type(const int& type)
{
    const int current = get_sort_type();
    if (is_path_sort(current) && is_path_sort(type)) {
        int next = get_sort_order() + 1;
        if (next == 2) next = -1;
        if (next != 0) set_sort_order(next);
        else if (current == RESOURCE_SORT_COLOR) {
            // The base class is named explicitly, because a plain call would enter this override
            // again and take another step in the cycle.
            GuiSpreadsheet::set_sort_type(RESOURCE_SORT_PATH);
            set_sort_order(0);
        } else
            GuiSpreadsheet::set_sort_type(RESOURCE_SORT_COLOR);
        return;
    }
    GuiSpreadsheet::set_sort_type(type);
}

const GuiImage* GuiResourceSpreadsheet::get_sort_indicator(int raw_column) const
{
    // Only an active colour sort needs its own arrows; for the rest, and for order 0, the base
    // class decides.
    if (get_sort_type() != RESOURCE_SORT_COLOR || get_sort_order() == 0)
        return GuiSpreadsheet::get_sort_indicator(raw_column);
    // A colour sort is marked in the path column alone, so the others show no arrow.
    if (!is_path_column(*this, raw_column)) return nullptr;
    return get_sort_order() == -1 ? &GuiResource::small_left_triangle() : &GuiResource::small_right_triangle();
}

// Keeps the colour indicator's width free at the right of the path column, so that text does not
// run under it.
int GuiResourceSpreadsheet::get_column_right_margin(int raw_column)
{
    return is_path_column(*this, raw_column) ? GuiItemDraw::get_color_indicator_width(*this) : 0;
}

// ---- GuiSpreadsheetResourceRow ---------------------------------------------------------------------------------------

GuiSpreadsheetResourceRow::GuiSpreadsheetResourceRow(GuiSpreadsheet& spreadsheet, ResourceObject& resource,
                                                     const CoreSet<ModuleObject*>& requesters, const double& size)
    : GuiSpreadsheetRow(spreadsheet),
      m_resource(&resource),
      m_key(resource.get_key()),
      m_requesters(requesters),
      m_size(size)
{
    // The row owns its cells.
    add_cell(new GuiSpreadsheetCellFullname(*this));
    add_cell(new GuiSpreadsheetCellClassName(*this));
    add_cell(new GuiSpreadsheetCellTagName(*this));
    add_cell(new GuiSpreadsheetCellSize(*this));
    add_cell(new GuiSpreadsheetCellRequesterCount(*this));
    add_cell(new GuiSpreadsheetCellShare(*this));
    // A resource without data is still listed, but with its cells disabled. This is decided once,
    // when the row is made.
    if (!resource.get_data())
        for (unsigned i = 0; i < get_cell_count(); ++i) get_cell(i)->set_enable(false);
}

void GuiSpreadsheetResourceRow::remove_all_data()
{
    GuiSpreadsheetRow::remove_all_data();
    // After this get_object returns null, so the cells that name the requester come out empty
    // instead of reading old pointers.
    m_requesters = CoreSet<ModuleObject*>();
}

ResourceObject* GuiSpreadsheetResourceRow::get_resource() const
{
    // A removed resource may be freed already: only the manager's table says
    // whether the row's pointer is still one.
    return get_application().get_resources().resource_exists(m_key) == m_resource ? m_resource : nullptr;
}

void GuiSpreadsheetResourceRow::update_memory()
{
    if (needs_memory()) m_size = ResourceViewRows::get_size_in_mib(*m_resource);
}

// The first requester stands for the whole row; name, class and tag are taken from it even when
// several share the resource.
OfObject* GuiSpreadsheetResourceRow::get_object() const
{
    return m_requesters.is_empty() ? nullptr : m_requesters[0]->get_object();
}

// ---- Cells -------------------------------------------------------------------------------------------------------------

void GuiSpreadsheetResourceCell::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasic::draw(ctx);
    if (!draws_text()) return;
    ctx.draw_text_clampable(get_text(), ctx.m_text_x, ctx.m_text_y, ctx.m_text_width, ctx.m_text_height,
                            ctx.m_text_color[0], ctx.m_text_color[1], ctx.m_text_color[2], true, false, false);
}

void GuiSpreadsheetCellFullname::draw(GuiSpreadsheetDrawContext& ctx)
{
    const GuiSpreadsheetResourceRow& row = resource_row();
    const OfObject* object = nullptr;
    {
        // Held just for the check and the fetch, in a block of its own, so that the drawing below
        // does not keep render threads waiting.
        const ResourceManager::ScopedLock lock(resources_of(*this));
        if (row.get_resource()) object = row.get_object();
    }
    if (!object) {
        GuiSpreadsheetResourceCell::draw(ctx);
        return;
    }
    GuiSpreadsheetCellBasic::draw(ctx);
    const CoreString text =
        GuiItemDraw::get_of_item_name(object, GuiItemDraw::NAME_DISPLAY_FULL_NAME, nullptr, "Unknown");
    // The highlight starts where the name does, to the right of the icon, and the item's width is
    // shortened by the same amount.
    const int offset = get_edit_offset();
    draw_highlight(ctx, text, offset, 0, false);
    GuiItemDraw::ItemDrawInfo info;
    info.m_item = object;
    info.m_x = ctx.m_text_x, info.m_y = ctx.m_text_y;
    info.m_width = ctx.m_text_width - offset, info.m_height = ctx.m_text_height;
    for (int i = 0; i < 3; ++i) info.m_color[i] = ctx.m_text_color[i];
    info.m_enabled = get_spreadsheet()->is_enabled() && is_enabled();
    info.m_name_display = GuiItemDraw::NAME_DISPLAY_FULL_NAME;
    info.m_default_name = "Unknown";
    GuiItemDraw::draw_item(ctx, info);
}

CoreString GuiSpreadsheetCellFullname::get_text()
{
    const OfObject* object = resource_row().get_object();
    return object ? object->get_full_name() : CoreString();
}

// The icon's width plus a gap of 4 pixels, so that editing and highlighting line up with the drawn
// name.
int GuiSpreadsheetCellFullname::get_edit_offset()
{
    return ImageIcon::get_image_icon_int_size(ImageIcon::IMAGE_ICON_SIZE_16) + 4;
}

CoreString GuiSpreadsheetCellClassName::get_text()
{
    const OfObject* object = resource_row().get_object();
    return object ? object->get_class().get_name() : CoreString();
}

bool GuiSpreadsheetCellClassName::draws_text() { return resource_row().get_object() != nullptr; }

CoreString GuiSpreadsheetCellTagName::get_text()
{
    const GuiSpreadsheetResourceRow& row = resource_row();
    CoreString text;
    // Covers the tests as well as the tag call, so the resource cannot be dropped between being
    // found present and being read.
    const ResourceManager::ScopedLock lock(resources_of(*this));
    if (row.get_requesters().is_empty() || !row.get_resource() || !row.get_resource()->get_data()) return text;
    // The call may have written to text before failing, so a failure resets it to empty.
    if (!row.get_requesters()[0]->get_resource_tag(row.get_resource(), text)) text = CoreString();
    return text;
}

bool GuiSpreadsheetCellTagName::draws_text()
{
    const GuiSpreadsheetResourceRow& row = resource_row();
    const ResourceManager::ScopedLock lock(resources_of(*this));
    // The same conditions get_text tests, so a cell that would have no tag to ask for is not drawn
    // as text.
    return !row.get_requesters().is_empty() && row.get_resource() && row.get_resource()->get_data();
}

void GuiSpreadsheetCellSize::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetResourceCell::draw(ctx);
    // The size -1.0 marks a row not measured yet. Asking from draw means that the pass is
    // requested for rows that really come into view.
    if (resource_row().get_size() != -1.0) return;
    // In a sheet of another type there is no view to ask, and the cell just keeps its "-".
    if (GuiResourceSpreadsheet* sheet = dynamic_cast<GuiResourceSpreadsheet*>(get_spreadsheet()))
        sheet->get_view().request_memory_pass();
}

CoreString GuiSpreadsheetCellSize::get_text()
{
    const double& size = resource_row().get_size();
    if (size == -1.0) return "-";
    return get_row()->get_application().get_units().get_value_with_unit_from_value(size, "memory", 3);
}

CoreString GuiSpreadsheetCellRequesterCount::get_text()
{
    CoreString text;
    const ResourceManager::ScopedLock lock(resources_of(*this));
    const ResourceObject* resource = resource_row().get_resource();
    // A resource that is gone counts as 0, so the cell shows a number in either case.
    text += resource ? resource->get_requester_count() : 0u;
    return text;
}

CoreString GuiSpreadsheetCellShare::get_text()
{
    const ResourceManager::ScopedLock lock(resources_of(*this));
    const ResourceObject* resource = resource_row().get_resource();
    // Shared means more than one requester: 1 gives "No", 2 gives "Yes", and a resource that is
    // gone gives "No".
    return resource && resource->get_requester_count() > 1 ? "Yes" : "No";
}
