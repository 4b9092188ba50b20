/*
 * Shows the values of an object array attribute as spreadsheet rows and turns menu picks, eye
 * clicks and deletes into commands on the edited attributes. Rows are read from the field's one
 * attribute, while the commands address its list of modifiable attributes. Factory events keep the
 * rows current: a change refreshes or rebuilds them, and the destruction of a related object or
 * the removal of all objects clears them. The constructor has to create the toolbar, then the
 * spreadsheet with its columns, before it can fill rows. Each fill ends in fit_height, which
 * passes a change of height on to the field.
 */
#include "qd_editors/editors/ae_attr_object_widget.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_base/core_log.h"
#include "qd_editors/editors/ae_attr_object_spreadsheet.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_editors/editors/ae_spreadsheet_height.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AEAttrObjectWidget, GuiWidget)

namespace {

// Side of the square picture in pixels. The shape tests in select_pixels use fixed coordinates, so
// changing this value resizes the canvas but not the arrow.
constexpr int k_icon = 16;

// The select picture: a pointer arrow, light grey on transparent.
std::vector<unsigned char> select_pixels(const unsigned char* fill)
{
    // 16 * 16 * 4 = 1024 zero bytes. With a null fill, a pixel outside the arrow is never written
    // and keeps alpha 0.
    std::vector<unsigned char> px(size_t(k_icon) * k_icon * 4, 0);
    for (int y = 0; y < k_icon; ++y)
        for (int x = 0; x < k_icon; ++x) {
            // Pixels run row by row, four bytes each: x = 5, y = 2 starts at byte (2 * 16 + 5) * 4
            // = 148.
            unsigned char* p = &px[(size_t(y) * k_icon + size_t(x)) * 4];
            // The head has a straight left edge and widens downwards in integer steps: row 2
            // covers only x = 4, row 7 covers 4 to 7, and row 12 covers 4 to 11.
            const bool arrow = y >= 2 && y <= 12 && x >= 4 && x <= 4 + (y - 2) * 7 / 10;
            // The tail is two pixels wide and shifts right by one every second row: x = 7 to 8 in
            // rows 9 and 10, x = 9 to 10 in rows 13 and 14.
            const bool tail = y >= 9 && y <= 14 && x >= 7 + (y - 9) / 2 && x <= 8 + (y - 9) / 2;
            if (arrow || tail) {
                p[0] = p[1] = p[2] = 210;
                p[3] = 255;
            } else if (fill) {
                p[0] = fill[0], p[1] = fill[1], p[2] = fill[2];
                p[3] = 255;
            }
        }
    return px;
}

// Keeps the order and count of attrs, so path i belongs to attribute i. on_delete passes the
// result next to index lists collected from the same attributes.
CoreVector<CoreString> full_names(const CoreVector<OfAttr*>& attrs)
{
    CoreVector<CoreString> paths;
    for (unsigned int i = 0; i < attrs.get_count(); ++i) paths.add(attrs[i]->get_full_name());
    return paths;
}

GuiImage* eye_image(const GuiIcon& icon)
{
    // The cells only draw it (a tinted copy is their own).
    return const_cast<GuiImage*>(icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16));
}

}  // namespace

// Both images are built on the first call, whichever one is asked for, because both statics are
// initialised before the choice is made. The statics keep ownership, so a caller must not delete
// the result.
GuiImage* AEAttrObjectWidget::get_select_icon(const GuiWidget& asking, const bool& selected)
{
    // For the life of the process: the cells borrow them.
    static const std::unique_ptr<GuiImage> s_plain = [] {
        const std::vector<unsigned char> px = select_pixels(nullptr);
        return std::make_unique<GuiImage>(px.data(), unsigned(k_icon), unsigned(k_icon), 4u);
    }();
    // The captured reference is used only while this initialiser runs, so the asking widget may go
    // away afterwards. Later calls with another widget do not change the fill.
    static const std::unique_ptr<GuiImage> s_filled = [&asking] {
        const RUzuzVec3<unsigned char>& c = asking.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTED_TEXT);
        const unsigned char fill[3] = {c.x, c.y, c.z};
        const std::vector<unsigned char> px = select_pixels(fill);
        return std::make_unique<GuiImage>(px.data(), unsigned(k_icon), unsigned(k_icon), 4u);
    }();
    return selected ? s_filled.get() : s_plain.get();
}

// The starting height is five text lines plus 6: a descent of 3 and a font height of 12 give 5 *
// 15 + 6 = 81. The list starts at 4 * 12 + 4 * 3 - 3 = 57. If the field has an attribute,
// update_rows at the end replaces the starting height with the fitted one.
AEAttrObjectWidget::AEAttrObjectWidget(GuiWidget& parent, const int& x, const int& y, AEAttrField& row,
                                       const int& value_index)
    : GuiWidget(parent, x, y, 1, 5 * (parent.get_font().get_descent() + parent.get_font().get_height()) + 6),
      AEAttrEdit(row, value_index)
{
    const int d = parent.get_font().get_descent(), t = parent.get_font().get_height();
    // Children of this widget: the widget tree frees them.
    m_toolbar = new GuiToolbar(*this, x, y + 3, 1, "GuiToolbar");
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    m_toolbar->set_minimizable(false);
    m_add_menu = m_toolbar->create_menu("Add", GuiToolbar::ANCHOR_LEFT);
    build_add_menu();
    // Disabling the toolbar is what keeps "Add" from a locked parent; add_object makes no such
    // check itself.
    if (is_parent_locked()) m_toolbar->disable();
    // Placed directly below the toolbar, so the toolbar must already exist and have its height.
    m_spreadsheet = new AEAttrObjectSpreadsheet(*this, *this, x, m_toolbar->get_y() + m_toolbar->get_height(), 1,
                                                4 * t + 4 * d - 3);
    m_spreadsheet->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_spreadsheet->set_icons(eye_image(GuiResource::eye_iconrc()), eye_image(GuiResource::eye_selected_iconrc()),
                             get_select_icon(*this, false), get_select_icon(*this, true));
    // The column order matters elsewhere: update_row writes the enabled state to cell 0 and the
    // name to the last cell, and on_spreadsheet_click acts on column 0 only. A column added or
    // moved here needs both of them changed.
    m_spreadsheet->add_column(CoreString(), 25, false, true);
    m_spreadsheet->add_column(CoreString(), 25, false, true);
    m_spreadsheet->add_column(CoreString(), 0.75, true, true);
    // The select column keeps working in a read-only list.
    m_spreadsheet->set_column_can_read_only(1, false);
    connect(*m_spreadsheet, GuiEvents::s_spreadsheet_click, &AEAttrObjectWidget::on_spreadsheet_click, nullptr);
    // These events come from the factory rather than from the edited object, so on_attr_change and
    // on_object_destroy first check that the object concerns this list.
    OfObjectFactory& factory = get_application().get_factory();
    connect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &AEAttrObjectWidget::on_attr_change, nullptr);
    connect(factory, "EVT_ID_OF_OBJECT_DESTROY", &AEAttrObjectWidget::on_object_destroy, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &AEAttrObjectWidget::on_remove_all_objects, nullptr);
    // Comes last because it uses the spreadsheet, its columns and the toolbar's height.
    update_rows();
}

AEAttrObjectWidget::~AEAttrObjectWidget() = default;

void AEAttrObjectWidget::draw(GuiDc& dc) { GuiWidget::draw(dc); }

// True only for an attribute of object type whose parent object is remote or content-locked. A
// missing attribute counts as not locked, so callers test for that separately.
bool AEAttrObjectWidget::is_parent_locked() const
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr || attr->get_type() != OfAttr::TYPE_OBJECT) return false;
    const OfObject* parent = attr->get_parent_object();
    return parent && (parent->is_remote() || parent->is_content_locked());
}

// ---- The "Add" menu -------------------------------------------------------------------------------------------------

void AEAttrObjectWidget::build_add_menu()
{
    // Without an attribute or an object filter the menu stays empty and its click event is not
    // connected.
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const CoreString filter = attr->get_object_filter();
    if (filter.is_empty()) return;
    const CoreArray<OfClass*> found = get_application().get_factory().get_classes().get_classes(filter);
    std::vector<const OfClass*> classes(found.begin(), found.end());
    // Null entries must go before the sort, whose comparison dereferences both pointers.
    classes.erase(std::remove(classes.begin(), classes.end(), nullptr), classes.end());
    std::stable_sort(classes.begin(), classes.end(),
                     [](const OfClass* a, const OfClass* b) { return a->get_ui_name() < b->get_ui_name(); });
    // A class goes under its own category, unless that is empty or merely repeats the filter. Then
    // the base class's UI name serves as the heading, and without a base class the category is
    // used as it is.
    auto section_of = [&filter](const OfClass& cls) {
        const CoreString& category = cls.get_category();
        if (!category.is_empty() && category != filter) return category;
        if (const OfClass* base = cls.get_base_class()) return base->get_ui_name();
        return category;
    };
    // Sections appear in the order in which the sorted classes first name them. With A in X, B in
    // Y and C in X, the first pass lists A and C under X, the second lists B under Y, and the
    // third finds nothing left.
    std::vector<bool> listed(classes.size(), false);
    for (size_t j = 0; j < classes.size(); ++j) {
        const CoreString section = section_of(*classes[j]);
        bool first = true;
        for (size_t k = 0; k < classes.size(); ++k) {
            const OfClass& cls = *classes[k];
            if (listed[k] || !cls.is_ui_creatable() || section_of(cls) != section) continue;
            // The separator waits for the first entry that qualifies, so a section with no
            // creatable class gets no heading.
            if (first) m_add_menu->add_separator(section);
            first = false;
            // Marked before the item is checked, so a class whose item could not be made is not
            // tried again in a later pass.
            listed[k] = true;
            GuiMenuItem* item = m_add_menu->add_item(cls.get_ui_name());
            if (!item) continue;
            m_menu_classes[item] = &cls;
            if (const GuiIcon* icon = cls.get_icon())
                if (const GuiImage* image = icon->get_image(ImageIcon::IMAGE_ICON_SIZE_16)) item->set_icon(image);
        }
    }
    connect(*m_add_menu, "EVT_ID_MENU_CLICK", &AEAttrObjectWidget::on_add_menu_click, nullptr);
}

// Looks the item up by its address, so it knows only the entries that build_add_menu stored.
const OfClass* AEAttrObjectWidget::get_menu_class(const GuiMenuItem& item) const
{
    const auto found = m_menu_classes.find(&item);
    return found == m_menu_classes.end() ? nullptr : found->second;
}

void AEAttrObjectWidget::on_add_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    const GuiMenuItem* item = menu.get_last_selected_item();
    if (const OfClass* cls = item ? get_menu_class(*item) : nullptr) add_object(*cls);
}

// Sends one class name together with the paths of all modifiable attributes. It adds no row
// itself: update_rows does that when on_attr_change sees the edited attribute change.
void AEAttrObjectWidget::add_object(const OfClass& cls)
{
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    if (attrs.is_empty()) return;
    CoreVector<CoreString> names;
    names.add(cls.get_name());
    get_application().get_builtin_commands().add_value(full_names(attrs), names, nullptr);
}

// ---- Rows -----------------------------------------------------------------------------------------------------------

void AEAttrObjectWidget::update_row(const OfAttr& attr, const unsigned int& index, GuiSpreadsheetRow& row)
{
    // The name goes in the last cell, whatever the number of columns. A value without an object
    // shows an empty name.
    if (GuiSpreadsheetCell* cell = row.get_cell(row.get_cell_count() - 1))
        if (auto* basic = dynamic_cast<GuiSpreadsheetCellBasic*>(cell)) {
            const OfObject* o = attr.get_object(index, OfAttr::VALUE_PAGE_LIVE, false);
            basic->set_text(o ? o->get_name() : CoreString());
        }
    // The box shows "enabled", the reverse of the attribute's "disabled" flag: a disabled value is
    // unchecked. Without image columns there is no box to set.
    if (auto* box = m_spreadsheet->has_image_columns() ? dynamic_cast<GuiSpreadsheetCellCheckbox*>(row.get_cell(0)) : nullptr)
        box->set_value(attr.is_value_disabled(index) ? GuiSpreadsheetCellCheckbox::VALUE_UNCHECKED
                                                     : GuiSpreadsheetCellCheckbox::VALUE_CHECKED);
}

// Refreshes the existing rows in place if they still stand for the same objects in the same order,
// and otherwise rebuilds the list. Without an attribute it leaves rows and height alone.
void AEAttrObjectWidget::update_rows()
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const unsigned int n = attr->get_value_count(false);
    AEAttrObjectSpreadsheet& sheet = *m_spreadsheet;
    if (sheet.get_row_count() == n) {
        bool same = true;
        for (unsigned int i = 0; i < n && same; ++i) {
            OfObject* o = attr->get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
            const auto* row = dynamic_cast<const AEAttrObjectSpreadsheetRow*>(sheet.get_row(int(i)));
            // A value without an object matches any row of the right type; otherwise the row must
            // hold that very object. One mismatch ends the loop and leads to a rebuild.
            same = row && (!o || row->get_object() == o);
        }
        if (same) {
            for (unsigned int i = 0; i < n; ++i) update_row(*attr, i, *sheet.get_row(int(i)));
            fit_height();
            return;
        }
    }
    sheet.remove_all_data(false);
    for (unsigned int i = 0; i < n; ++i) {
        OfObject* o = attr->get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
        AEAttrObjectSpreadsheetRow* row = sheet.create_row(o);
        update_row(*attr, i, *row);
        const int index = sheet.add_row(*row, false);
        // Records which row shows the object, so that on_attr_change and on_object_destroy can
        // find it. A negative index from add_row is not recorded.
        if (index >= 0) sheet.set_object_row(o, unsigned(index));
    }
    fit_height();
}

// Resizes the widget first, then gives the field only the difference: growing from 80 to 110
// reports 30, shrinking back reports -30, and an equal height reports nothing.
void AEAttrObjectWidget::fit_height()
{
    const int h = ae_fitted_spreadsheet_height(*m_spreadsheet, m_toolbar->get_height());
    const int old = get_height();
    set_size(get_x(), get_y(), get_width(), h);
    if (h != old) m_attr_field->update_height(h - old);
}

// ---- The mixin ------------------------------------------------------------------------------------------------------

void AEAttrObjectWidget::synchronize_from_attrs()
{
    update_rows();
    // update_rows returns early when there is no attribute, and this call still fits the height
    // then. In the other case it repeats a finished fit and finds no difference to report.
    fit_height();
    redraw();
}

// Leaving read-only mode enables the toolbar only if there is an attribute and its parent is not
// locked. The spreadsheet follows the flag alone.
void AEAttrObjectWidget::set_read_only(const bool& read_only)
{
    m_spreadsheet->set_read_only(read_only);
    if (read_only || !m_attr_field->get_attr() || is_parent_locked()) m_toolbar->disable();
    else m_toolbar->enable();
}

// Empties the displayed list only; the attribute keeps its values and the widget its height.
void AEAttrObjectWidget::clear_data() { m_spreadsheet->remove_all_data(false); }

// Returns 0 when there is no attribute or the parent is locked, and 1 once the selected rows are
// removed. The lock is tested here because a delete does not pass through the disabled toolbar.
int AEAttrObjectWidget::on_delete()
{
    if (!m_attr_field->get_attr()) return 0;
    if (is_parent_locked()) {
        CORE_LOG_ERROR("Can't remove embedded object as the parent object is locked\n");
        return 0;
    }
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    if (!attrs.is_empty()) {
        // Each path with the indices found in its own values: the modifiable
        // attributes need not match the row's attributes one for one.
        CoreArray<CoreArray<unsigned int>> lists;
        // The indices come from the current selection, so they must be collected before the
        // command changes the values and before the selected rows are removed.
        m_spreadsheet->collect_value_indices(lists, attrs);
        get_application().get_builtin_commands().remove_value(full_names(attrs), lists, m_attr_field);
    }
    m_spreadsheet->remove_selected_rows();
    fit_height();
    return 1;
}

// ---- Clicks and events ----------------------------------------------------------------------------------------------

void AEAttrObjectWidget::on_spreadsheet_click(GuiSpreadsheet&, const EventObject::EventInfo& info, void*)
{
    GuiSpreadsheetCell* cell = static_cast<GuiSpreadsheetCell*>(info.get_data());
    // The event may carry no cell; the one under the mouse then stands in.
    if (!cell) cell = m_spreadsheet->get_cell_under_mouse();
    if (!cell) return;
    int column = -1, row = -1;
    m_spreadsheet->get_cell_position(*cell, column, row);
    if (column != 0 || row < 0) return;
    const auto* box = dynamic_cast<const GuiSpreadsheetCellCheckbox*>(cell);
    if (!box) return;
    // Passes the state wanted after the click: a box value of 0 is sent as 1, which enables, and
    // any other value is sent as 0, which disables.
    on_disable_cell_click(row, box->get_value() == 0 ? 1 : 0);
}

void AEAttrObjectWidget::on_disable_cell_click(const int& row, const int& value)
{
    const bool disabled = !value;
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    CoreVector<unsigned int> rows;
    // A click inside the selection acts on all selected rows, a click outside it on the clicked
    // row alone. With rows 1 and 3 selected, clicking 3 changes both and clicking 2 changes only
    // 2. All of them get the same new state rather than being flipped one by one.
    if (m_spreadsheet->is_row_selected(row)) m_spreadsheet->get_selected_rows(rows);
    else rows.add(unsigned(row));
    CoreVector<CoreString> paths;
    CoreVector<unsigned int> indices;
    for (unsigned int a = 0; a < attrs.get_count(); ++a)
        for (unsigned int i = 0; i < rows.get_count(); ++i) {
            // A shorter list has no such value; the command would refuse all.
            if (rows[i] >= attrs[a]->get_value_count(false)) continue;
            // paths and indices grow together, one pair per value. For rows 1 and 3 and two
            // attributes with 4 and 2 values, the first gives indices 1 and 3 and the second only
            // 1, so three pairs are sent.
            paths.add(attrs[a]->get_full_name());
            indices.add(rows[i]);
        }
    if (paths.is_empty()) return;
    get_application().get_builtin_commands().set_value_disabled(paths, indices, disabled, m_attr_field);
}

// Handles two cases: a change of the edited attribute itself updates the whole list, and a change
// of another attribute on a listed object, such as one that affects its name, refreshes that
// object's row.
void AEAttrObjectWidget::on_attr_change(OfObjectFactory& factory, const EventObject::EventInfo& info, void*)
{
    OfObject* o = factory.get_last_event_object();
    if (!o || info.get_name() != "EVT_ID_OF_OBJECT_ATTR_CHANGE") return;
    const OfAttr* changed = o->get_changing_attr();
    const OfAttr* attr = m_attr_field->get_attr();
    if (!changed || changed->is_hidden() || changed->get_event_info().m_type == OfAttrEvent::TYPE_PROPAGATE || !attr)
        return;
    if (changed == attr) {
        update_rows();
        return;
    }
    GuiSpreadsheetRow* row = m_spreadsheet->get_object_row(o);
    if (!row) return;
    const unsigned int n = attr->get_value_count(false);
    // The row alone does not tell which value it shows, and update_row needs that index to read
    // the disabled state, so the values are searched by object name.
    for (unsigned int i = 0; i < n; ++i) {
        const OfObject* value = attr->get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
        if (value && value->get_name() == o->get_name()) update_row(*attr, i, *row);
    }
    redraw();
}

void AEAttrObjectWidget::on_object_destroy(OfObjectFactory& factory, const EventObject::EventInfo&, void*)
{
    const OfObject* o = factory.get_last_event_object();
    // Only two objects matter here: the parent of the edited attribute and an object that has a
    // row.
    if (!o || (!m_attr_field->is_attr_parent(o) && m_spreadsheet->get_object_row_index(o) == -1)) return;
    // The rows refer to their objects, so they are dropped first. The field is then disconnected,
    // and the panel, if there is one, is asked to rebuild.
    m_spreadsheet->remove_all_data(false);
    redraw();
    m_attr_field->disconnect_all();
    if (AEWidget* panel = m_attr_field->get_panel()) panel->ask_rebuild();
}

// Clears and disconnects as on_object_destroy does, but for any object and without asking the
// panel to rebuild.
void AEAttrObjectWidget::on_remove_all_objects(OfObjectFactory&, const EventObject::EventInfo&, void*)
{
    m_spreadsheet->remove_all_data(false);
    m_attr_field->disconnect_all();
}
