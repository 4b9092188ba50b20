/*
 * Builds the list editor for an attribute that holds object references, and turns its toolbar,
 * menu and eye clicks into application commands. The spreadsheet shows one row per non-null
 * reference, and m_row_values maps each row back to its value index, so both must change together.
 * User actions first gather value indices through collect, then run a builtin command. The
 * factory's events bring the result back through update_rows or update_row. When the owner or a
 * listed object is destroyed, the rows are dropped before a panel rebuild is requested.
 */
#include "qd_editors/editors/ae_attr_ref_widget.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/editors/ae_attr_filenames_field.h"
#include "qd_editors/editors/ae_attr_object_spreadsheet.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_editors/editors/ae_spreadsheet_height.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AEAttrRefWidget, GuiWidget)

namespace {

constexpr int k_icon = 16;

// Appends one element by raising the count and assigning the new last slot. It serves plain
// indices as well as whole index lists.
template <class T>
void push(CoreArray<T>& array, const T& value)
{
    const unsigned int n = array.get_count();
    array.set_count(n + 1);
    array[n] = value;
}

using Pixels = std::vector<unsigned char>;

void put(Pixels& px, const int& x, const int& y, const unsigned char r, const unsigned char g, const unsigned char b)
{
    // Points outside the 16 by 16 icon are dropped, so the drawing loops need no bounds checks of
    // their own.
    if (x < 0 || y < 0 || x >= k_icon || y >= k_icon) return;
    // Rows are stored top to bottom with four bytes per pixel: x = 3, y = 10 starts at byte (10 *
    // 16 + 3) * 4 = 652. The buffer must hold the full 1024 bytes.
    unsigned char* p = &px[(size_t(y) * k_icon + size_t(x)) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
}

// An eye in dark outline.
Pixels eye_pixels()
{
    Pixels px(size_t(k_icon) * k_icon * 4, 0);
    for (int x = 2; x <= 13; ++x) {
        // The distance from the nearer corner opens the outline: x = 2 gives d = 0 and rows 7 and
        // 8, while x = 7 gives d = 2 and rows 5 and 10.
        const int d = std::min(x - 2, 13 - x) / 2;
        put(px, x, 7 - d, 40, 40, 40), put(px, x, 8 + d, 40, 40, 40);
    }
    for (int y = 6; y <= 9; ++y)
        for (int x = 7; x <= 8; ++x) put(px, x, y, 40, 40, 40);
    return px;
}

// A curved arrow, thin or bold.
Pixels arrow_pixels(const bool& bold)
{
    Pixels px(size_t(k_icon) * k_icon * 4, 0);
    for (int x = 3; x <= 10; ++x) {
        // The shaft climbs from y = 10 at x = 3 to y = 8 at x = 5, then runs level at y = 7 up to
        // x = 10.
        const int y = x < 6 ? 10 - (x - 3) : 7;
        put(px, x, y, 200, 200, 200);
        if (bold) put(px, x, y + 1, 200, 200, 200);
    }
    // The two strokes of the head start at (7, 4) and (7, 10) and meet at (10, 7), where the shaft
    // ends.
    for (int i = 0; i <= 3; ++i) {
        put(px, 10 + i - 3, 4 + i, 200, 200, 200), put(px, 10 + i - 3, 10 - i, 200, 200, 200);
        if (bold) put(px, 11 + i - 3, 4 + i, 200, 200, 200), put(px, 11 + i - 3, 10 - i, 200, 200, 200);
    }
    return px;
}

// A yellow triangle with an exclamation mark.
Pixels warning_pixels()
{
    Pixels px(size_t(k_icon) * k_icon * 4, 0);
    for (int y = 2; y <= 14; ++y) {
        // Each side widens by one pixel every two rows: y = 2 fills x 7 to 8, and y = 14, with
        // half = 6, fills x 1 to 14.
        const int half = (y - 2) / 2;
        for (int x = 8 - half - 1; x <= 8 + half; ++x) put(px, x, y, 240, 200, 20);
    }
    for (int y = 6; y <= 10; ++y) put(px, 7, y, 20, 20, 20), put(px, 8, y, 20, 20, 20);
    put(px, 7, 12, 20, 20, 20), put(px, 8, 12, 20, 20, 20);
    return px;
}

std::unique_ptr<GuiImage> image_of(const Pixels& px)
{
    return std::make_unique<GuiImage>(px.data(), unsigned(k_icon), unsigned(k_icon), 4u);
}

// Paints the image in the selected text colour that the asking widget's scheme gives.
std::unique_ptr<GuiImage> tinted(const Pixels& px, const GuiWidget& asking)
{
    std::unique_ptr<GuiImage> image = image_of(px);
    const auto& c = asking.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTED_TEXT);
    image->fill(c.x, c.y, c.z);
    return image;
}

// The four images of the eye and select columns, made once per process.
GuiImage* column_image(const GuiWidget& asking, const int& which)
{
    static const std::unique_ptr<GuiImage> s_images[4] = {image_of(eye_pixels()), tinted(eye_pixels(), asking),
                                                          image_of(arrow_pixels(false)),
                                                          tinted(arrow_pixels(true), asking)};
    return s_images[which].get();
}

// Keeps the order of the attributes, because the removal command receives these names next to
// index lists built in the same order.
CoreVector<CoreString> full_names(const CoreVector<OfAttr*>& attrs)
{
    CoreVector<CoreString> names;
    for (unsigned int i = 0; i < attrs.get_count(); ++i) names.add(attrs[i]->get_full_name());
    return names;
}

bool shift_held() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT); }

}  // namespace

const GuiIcon& AEAttrRefWidget::get_warning_icon()
{
    // The pixels are static because the block table stores a bare pointer into them. Just the
    // first size is given pixels; any further entries of the table are null.
    static const Pixels s_pixels = warning_pixels();
    static const unsigned char* s_blocks[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {s_pixels.data()};
    static const GuiIcon s_icon(s_blocks);
    return s_icon;
}

// The starting height is five text lines plus 6, for example 86 for a line of 16. It lasts until
// update_rows reaches fit_height, which sizes the widget to its rows.
AEAttrRefWidget::AEAttrRefWidget(GuiWidget& parent, const int& x, const int& y, AEAttrField& row,
                                 const int& value_index)
    : GuiWidget(parent, x, y, 1, 5 * (parent.get_font().get_height() + parent.get_font().get_descent()) + 6),
      AEAttrEdit(row, value_index)
{
    const int line = parent.get_font().get_height() + parent.get_font().get_descent();
    // Children of this widget: the widget tree frees them.
    m_toolbar = new GuiToolbar(*this, x, y + 3, 1, "GuiToolbar");
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    m_toolbar->set_minimizable(false);
    m_edit_menu = m_toolbar->create_menu("Edit", GuiToolbar::Anchor(0));
    m_edit_items.build(*m_edit_menu);
    connect(*m_edit_menu, "EVT_ID_MENU_SHOW", &AEAttrRefWidget::on_edit_menu_show, nullptr);
    connect(*m_edit_menu, "EVT_ID_MENU_CLICK", &AEAttrRefWidget::on_edit_menu_click, nullptr);
    m_add_button = m_toolbar->create_button("Add...", CoreString(), GuiToolbar::Anchor(0));
    connect(*m_add_button, "EVT_ID_PUSH_BUTTON_CLICK", &AEAttrRefWidget::on_add, nullptr);
    const OfAttr* attr = row.get_attr();
    const OfObject* parent_object = attr ? attr->get_parent_object() : nullptr;
    // Only a reference attribute whose parent is remote or content-locked starts with a disabled
    // toolbar.
    if (attr && attr->get_type() == OfAttr::TYPE_OBJECT && parent_object &&
        (parent_object->is_remote() || parent_object->is_content_locked()))
        m_toolbar->disable();
    m_spreadsheet = new AEAttrObjectSpreadsheet(*this, *this, x, m_toolbar->get_y() + m_toolbar->get_height(), 1,
                                                4 * line - 3);
    m_spreadsheet->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // The eye and select columns must be added before the object column. Here the checkbox is cell
    // 0 and the object cell 2; without commands the object column itself is cell 0. update_row
    // relies on this layout.
    if (row.is_issuing_command()) {
        m_spreadsheet->set_icons(column_image(*this, 0), column_image(*this, 1), column_image(*this, 2),
                                 column_image(*this, 3));
        m_spreadsheet->add_column(CoreString(), 25, false, true);
        m_spreadsheet->add_column(CoreString(), 25, false, true);
        m_spreadsheet->set_column_can_read_only(1, false);
        connect(*m_spreadsheet, GuiEvents::s_spreadsheet_click, &AEAttrRefWidget::on_spreadsheet_click, nullptr);
    }
    m_spreadsheet->add_column(CoreString(), 0.75, true, true);
    OfObjectFactory& factory = get_application().get_factory();
    connect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &AEAttrRefWidget::on_attr_change, nullptr);
    connect(factory, "EVT_ID_OF_OBJECT_DESTROY", &AEAttrRefWidget::on_object_destroy, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &AEAttrRefWidget::on_remove_all_objects, nullptr);
    // The first fill comes last, as it needs the toolbar, the spreadsheet and its columns in
    // place.
    update_rows();
}

AEAttrRefWidget::~AEAttrRefWidget() = default;

// For references A, null, B the map is {0, 2}: row 1 gives 2, and row 2, which does not exist,
// gives -1.
int AEAttrRefWidget::get_row_value_index(const unsigned int& row) const
{
    return row < m_row_values.size() ? int(m_row_values[row]) : -1;
}

// ---- Rows -----------------------------------------------------------------------------------------------------------

void AEAttrRefWidget::update_rows()
{
    // Cleared before any early return, so that on_delete can tell that a change event already
    // reached this method during its command.
    m_removal_pending = false;
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    AEAttrObjectSpreadsheet& sheet = *m_spreadsheet;
    const OfAttrEvent& event = attr->get_event_info();
    // New references of a raised count are still null: nothing to show yet.
    if (event.m_type == OfAttrEvent::TYPE_SET_COUNT && sheet.get_row_count() < event.m_count) return;
    const unsigned int count = attr->get_value_count();
    std::vector<unsigned int> shown;
    // Collects the value indices of the non-null references; A, null, B gives {0, 2}.
    for (unsigned int i = 0; i < count; ++i)
        if (attr->get_object(i, OfAttr::VALUE_PAGE_LIVE, false)) shown.push_back(i);
    // The sheet's own row count is compared as well, since the map alone would not reveal rows
    // that the sheet gained or lost.
    bool rebuild = shown != m_row_values || sheet.get_row_count() != shown.size();
    // Kept rows keep their selection and the list its scroll position.
    if (!rebuild) {
        // The same indices can still point at other objects, so each row's object is compared too.
        // Matching rows are refreshed in place, and the first mismatch falls back to a full
        // rebuild.
        for (unsigned int r = 0; r < shown.size() && !rebuild; ++r) {
            const auto* row = dynamic_cast<const AEAttrObjectSpreadsheetRow*>(sheet.get_row(int(r)));
            if (!row || row->get_object() != attr->get_object(shown[r], OfAttr::VALUE_PAGE_LIVE, false)) rebuild = true;
            else update_row(r);
        }
    }
    if (rebuild) {
        sheet.remove_all_data(false);
        m_row_values.clear();
        for (unsigned int i : shown) {
            OfObject* object = attr->get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
            AEAttrObjectSpreadsheetRow* row = sheet.create_row(object);
            const int r = sheet.add_row(*row, false);
            // A row the sheet refuses gets no map entry, which keeps the map aligned with the rows
            // that do exist.
            if (r < 0) continue;
            // Registers the object's row, which the event handlers later look up with
            // get_object_row_index.
            sheet.set_object_row(object, unsigned(r));
            // Must precede update_row, which ignores a row that has no entry in the map yet.
            m_row_values.push_back(i);
            update_row(unsigned(r));
        }
    }
    fit_height();
}

// Refreshes the enabled state of a single row without touching the others. A missing attribute, a
// missing row or a row beyond the map is ignored.
void AEAttrRefWidget::update_row(const unsigned int& r)
{
    const OfAttr* attr = m_attr_field->get_attr();
    GuiSpreadsheetRow* row = m_spreadsheet->get_row(int(r));
    if (!attr || !row || r >= m_row_values.size()) return;
    // The row's own value, which differs from its index after a null reference.
    const bool disabled = attr->is_value_disabled(m_row_values[r]);
    if (m_attr_field->is_issuing_command()) {
        // A ticked eye means an enabled value, hence the negation.
        if (auto* box = dynamic_cast<GuiSpreadsheetCellCheckbox*>(row->get_cell(0))) box->set_is_checked(!disabled);
    } else if (GuiSpreadsheetCell* cell = row->get_cell(0)) {
        m_spreadsheet->set_icon_override(*cell, disabled ? &get_warning_icon() : nullptr);
    }
}

void AEAttrRefWidget::fit_height()
{
    const int height = ae_fitted_spreadsheet_height(*m_spreadsheet, m_toolbar->get_height());
    // The old height is read before resizing, because the surrounding row is told only the
    // difference: going from 86 to 110 passes 24.
    const int old = get_height();
    set_size(get_x(), get_y(), get_width(), height);
    m_attr_field->update_height(height - old);
}

// ---- The mixin ------------------------------------------------------------------------------------------------------

void AEAttrRefWidget::synchronize_from_attrs()
{
    update_rows();
    // update_rows can return before it fits the height, for example while a raised count is still
    // null, so the fit is repeated here.
    fit_height();
    redraw();
}

void AEAttrRefWidget::set_read_only(const bool& read_only)
{
    m_spreadsheet->set_read_only(read_only);
    m_toolbar->set_enable(!read_only);
}

// Empties the sheet and the map together. A leftover map would let get_row_value_index answer for
// rows that are gone.
void AEAttrRefWidget::clear_data()
{
    m_spreadsheet->remove_all_data(false);
    m_row_values.clear();
}

// Fills lists with the value indices to act on, going by the referenced objects or by position.
// Callers pair the result with attrs by index.
void AEAttrRefWidget::collect(CoreArray<CoreArray<unsigned int>>& lists, const bool& by_identity,
                              const CoreBasicArray<OfAttr*>& attrs) const
{
    lists.clear();
    if (by_identity) {
        m_spreadsheet->collect_value_indices(lists, attrs);
        return;
    }
    // By position: one list per attribute of the row; each given attribute
    // takes its own, the shown one its rows' values.
    CoreArray<CoreArray<unsigned int>> by_row;
    m_spreadsheet->collect_value_indices(by_row, false);
    const CoreVector<OfAttr*>& row_attrs = m_attr_field->get_attrs();
    const OfAttr* shown = m_attr_field->get_attr();
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        CoreArray<unsigned int> list;
        // The attribute is located among the row's attributes to find its list, and only the first
        // match counts. One that is not found keeps an empty list.
        for (unsigned int k = 0; k < row_attrs.get_count() && k < by_row.get_count(); ++k) {
            if (row_attrs[k] != attrs[a]) continue;
            for (unsigned int j = 0; j < by_row[k].get_count(); ++j) {
                const unsigned int v = by_row[k][j];
                // For the shown attribute v is a row number and needs translating: with the map
                // {0, 2}, row 1 becomes value 2. Other attributes use v unchanged.
                if (attrs[a] != shown) push(list, v);
                else if (v < m_row_values.size()) push(list, m_row_values[v]);
            }
            break;
        }
        // Pushed even when empty, otherwise later lists would slip onto the wrong attribute.
        push(lists, list);
    }
}

// Returns 0 only when there is no attribute; otherwise the key counts as handled, even if nothing
// was removed. Holding Shift removes by object identity instead of by position.
int AEAttrRefWidget::on_delete()
{
    if (!m_attr_field->get_attr()) return 0;
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    CoreVector<unsigned int> rows;
    {
        // The rows that go when the change does not rebuild the list.
        CoreArray<CoreArray<unsigned int>> by_row;
        // Read before the command runs, because a rebuild during the command replaces the rows
        // along with their selection.
        m_spreadsheet->collect_value_indices(by_row, false);
        if (!by_row.is_empty())
            for (unsigned int j = 0; j < by_row[by_row.get_count() - 1].get_count(); ++j)
                rows.add(by_row[by_row.get_count() - 1][j]);
    }
    CoreArray<CoreArray<unsigned int>> lists;
    collect(lists, shift_held(), attrs);
    if (!lists.is_empty()) {
        // Raised just before the command and cleared by update_rows. If it is still set
        // afterwards, no change event refreshed the list and the rows have to be removed here.
        m_removal_pending = true;
        {
            AEHistoryPause pause(*m_attr_field);
            get_application().get_builtin_commands().remove_value(full_names(attrs), lists, m_attr_field);
        }
        if (m_removal_pending) {
            CoreArray<unsigned> gone;
            for (unsigned int r = 0; r < rows.get_count(); ++r) push(gone, unsigned(rows[r]));
            m_spreadsheet->remove_rows(gone);
            std::vector<unsigned int> kept;
            for (unsigned int r = 0; r < m_row_values.size(); ++r)
                if (std::find(rows.begin(), rows.end(), r) == rows.end()) kept.push_back(m_row_values[r]);
            m_row_values = kept;
            fit_height();
        }
    }
    return 1;
}

// ---- Toolbar --------------------------------------------------------------------------------------------------------

void AEAttrRefWidget::on_edit_menu_show(GuiMenu&, const CoreString&, void*)
{
    // The entries are brought up to date each time the menu opens, not whenever the selection
    // changes.
    m_edit_items.update(*m_spreadsheet, *m_attr_field);
}

void AEAttrRefWidget::on_edit_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    m_edit_items.run(menu, *m_spreadsheet, *this);
}

// Runs the picker, reduces the picked items to distinct visible objects of the accepted classes,
// and adds their full names to the modifiable attributes.
void AEAttrRefWidget::on_add(GuiPushButton&, const CoreString&, void*)
{
    OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    GuiApp& app = get_application();
    GuiBrowserPicker& picker = app.get_browser_picker();
    picker.set_selection_mode(GuiBrowserPicker::SELECTION_MODE_OBJECTS_AND_CONTEXTS);
    const CoreVector<CoreString>& filters = attr->get_object_filters();
    CoreVector<const OfClass*> classes;
    for (unsigned int f = 0; f < filters.get_count(); ++f)
        classes.add(app.get_factory().get_classes().get(filters[f]));
    CoreVector<OfItem*> hidden;
    OfObject* owner = attr->get_parent_object();
    // The attribute's owner and its top object go on the picker's hidden list, so that an object
    // is not offered as a reference to itself.
    if (owner) {
        hidden.add(owner);
        if (OfObject* top = owner->get_top_object()) hidden.add(top);
    }
    // Kept from deletion while the picker runs the GUI.
    CoreVector<OfItem*> protected_items;
    m_attr_field->protect_items(protected_items, false);
    CoreVector<OfItem*> picked;
    // The picker runs the GUI, so this widget may be destroyed before show returns; the handle
    // reveals that.
    GuiWidgetHandle self(*this);
    picker.show(CoreVector<OfItem*>(), picked, classes, owner ? owner->get_context() : nullptr, hidden, true,
                CoreString());
    // Deletion is allowed again before the check below. Returning first would leave the items
    // protected for good when the widget is gone.
    for (unsigned int i = protected_items.get_count(); i-- > 0;) protected_items[i]->set_cap_delete(true);
    if (!self.get()) return;
    // Matching any one filter is enough. An empty filter list accepts nothing.
    auto of_filters = [&filters](const OfObject& o) {
        for (unsigned int f = 0; f < filters.get_count(); ++f)
            if (o.is_kindof(filters[f])) return true;
        return false;
    };
    CoreVector<CoreString> paths;
    std::set<std::string> seen;
    auto take = [&](const OfObject* o) {
        if (!o || !app.is_visible_object(o) || !of_filters(*o)) return;
        // An object picked directly and again through its context is added once, at the place
        // where it first appeared.
        if (seen.insert(o->get_full_name().get_data()).second) paths.add(o->get_full_name());
    };
    for (unsigned int i = 0; i < picked.get_count(); ++i) {
        if (const auto* object = dynamic_cast<const OfObject*>(picked[i])) {
            take(object);
        } else if (const auto* context = dynamic_cast<const OfContext*>(picked[i])) {
            CoreArray<OfObject*> objects;
            context->get_all_objects(objects, OfItem::no_static_and_read_only_flags_mask, false);
            for (unsigned int j = 0; j < objects.get_count(); ++j) take(objects[j]);
        }
    }
    // Fetched after the picker has closed, so it reflects the row as it is then.
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    if (attrs.is_empty()) return;
    AEHistoryPause pause(*m_attr_field);
    app.get_builtin_commands().add_value(full_names(attrs), paths, nullptr);
}

// ---- Clicks and events ----------------------------------------------------------------------------------------------

void AEAttrRefWidget::on_spreadsheet_click(GuiSpreadsheet&, const EventObject::EventInfo& info, void*)
{
    GuiSpreadsheetCell* cell = static_cast<GuiSpreadsheetCell*>(info.get_data());
    // The event may carry no cell, in which case the one under the mouse is used.
    if (!cell) cell = m_spreadsheet->get_cell_under_mouse();
    if (!cell) return;
    int column = -1, row = -1;
    m_spreadsheet->get_cell_position(*cell, column, row);
    const auto* box = dynamic_cast<const GuiSpreadsheetCellCheckbox*>(cell);
    // Only the eye checkbox in column 0 toggles values; clicks in other columns end here.
    if (column != 0 || row < 0 || !box) return;
    // The box already shows the state wanted, so an unticked box asks for the value to be
    // disabled.
    on_disable_cell_click(row, !box->is_checked());
}

// A click on a selected row acts on the whole selection, a click elsewhere on that row alone. With
// rows 1 and 3 selected, clicking 3 changes both, while clicking 5 changes only 5 and leaves 1 and
// 3 selected.
void AEAttrRefWidget::on_disable_cell_click(const int& row, const bool& disabled)
{
    AEAttrObjectSpreadsheet& sheet = *m_spreadsheet;
    CoreVector<unsigned int> before;
    sheet.get_selected_rows(before);
    const bool alone = !sheet.is_row_selected(row);
    if (alone) {
        sheet.unselect_all(false);
        sheet.set_selection_row(row, true);
    }
    const int pre_column = sheet.get_preselection_column(), pre_row = sheet.get_preselection_row();
    // collect works from the state of the sheet, so selection and preselection are moved to the
    // clicked row just for that call and then put back.
    sheet.set_preselection(pre_column, row);
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_attrs();
    CoreArray<CoreArray<unsigned int>> lists;
    collect(lists, shift_held(), attrs);
    sheet.set_preselection(pre_column, pre_row);
    if (alone) {
        sheet.unselect_all(false);
        for (unsigned int i = 0; i < before.get_count(); ++i) sheet.set_selection_row(int(before[i]), true);
    }
    CoreVector<CoreString> names;
    CoreVector<unsigned int> indices;
    // Flattens the lists into two parallel vectors: {0, 2} for a and {1} for b become names a, a,
    // b with indices 0, 2, 1.
    for (unsigned int a = 0; a < attrs.get_count() && a < lists.get_count(); ++a)
        for (unsigned int k = 0; k < lists[a].get_count(); ++k) {
            names.add(attrs[a]->get_full_name());
            indices.add(lists[a][k]);
        }
    if (names.is_empty()) return;
    AEHistoryPause pause(*m_attr_field);
    get_application().get_builtin_commands().set_value_disabled(names, indices, disabled, this);
}

void AEAttrRefWidget::on_attr_change(OfObjectFactory& factory, const EventObject::EventInfo&, void*)
{
    OfObject* object = factory.get_last_event_object();
    if (!object) return;
    // The edited attribute itself: its values may have changed.
    const OfAttr* changed = object->get_changing_attr();
    // A change of the edited attribute refreshes the whole list. Hidden attributes and propagated
    // events skip this and may still update a single row below.
    if (changed && changed == m_attr_field->get_attr() && !changed->is_hidden() &&
        changed->get_event_info().m_type != OfAttrEvent::TYPE_PROPAGATE) {
        update_rows();
        redraw();
        return;
    }
    // Otherwise the change matters only if the object is listed here, and then its row alone is
    // refreshed.
    const int r = m_spreadsheet->get_object_row_index(object);
    if (r == -1) return;
    update_row(unsigned(r));
    redraw();
}

void AEAttrRefWidget::on_object_destroy(OfObjectFactory& factory, const EventObject::EventInfo&, void*)
{
    const OfObject* object = factory.get_last_event_object();
    // Objects that neither own an attribute of this row nor appear in the list are ignored.
    if (!object || (!m_attr_field->is_attr_parent(object) && m_spreadsheet->get_object_row_index(object) == -1)) return;
    // The rows refer to objects, so they go first. The field is then disconnected, and the panel,
    // if there is one, is asked to rebuild.
    clear_data();
    redraw();
    m_attr_field->disconnect_all();
    if (AEWidget* panel = m_attr_field->get_panel()) panel->ask_rebuild();
}

void AEAttrRefWidget::on_remove_all_objects(OfObjectFactory&, const EventObject::EventInfo&, void*)
{
    // Everything is going away, so unlike the single-object case no rebuild is requested.
    clear_data();
    m_attr_field->disconnect_all();
}
