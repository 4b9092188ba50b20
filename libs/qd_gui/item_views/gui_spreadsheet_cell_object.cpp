/*
 * Ties spreadsheet cells to scene objects that may vanish while the cells still point at them.
 * Constructors and assignments register a cell with the watcher of its spreadsheet, and
 * destructors take it out again, because the registry holds raw cell pointers. When the object
 * factory announces a removal, the watcher passes the object to its cells, which compare addresses
 * and drop it. In the other direction, a choice in the browser picker is stored first and
 * announced on the spreadsheet afterwards, so listeners read the new object. The selector also
 * records its two button rectangles while drawing, and its mouse handlers test against them, so
 * the buttons respond only once the cell has been drawn.
 */
#include "qd_gui/item_views/gui_spreadsheet_cell_object.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiSpreadsheetCellObject, GuiSpreadsheetCellBasic)

namespace {
// The comma expression calls class_info() during static initialisation and then yields true; the
// variable exists for the sake of that call.
const bool s_classes_made = (GuiSpreadsheetCellObject::class_info(), true);

using S = GuiColorScheme;
// Width of both selector buttons before padding. get_edit_offset() in the header spells out the
// same 16, so the two must change together.
constexpr int k_icon = 16;

// One connection to the object factory per spreadsheet that holds object
// cells: a removed object is cleared from each of them.
class ObjectCellWatcher : public EventObject {
public:
    // The factory reference is used for the connection and not kept.
    explicit ObjectCellWatcher(OfObjectFactory& factory)
    {
        connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &ObjectCellWatcher::on_remove, nullptr);
    }
    // Raw pointers, not owned: watch() inserts a cell and unwatch() erases it, at the latest in
    // the cell's destructor.
    std::unordered_set<GuiSpreadsheetCellObject*> objects;
    std::unordered_set<GuiSpreadsheetCellObjectSelector*> selectors;

private:
    void on_remove(OfObjectFactory& factory, const CoreString&, void*)
    {
        // The event itself does not carry the object, so it is fetched from the factory while the
        // event is being handled.
        const OfObject* removed = factory.get_last_event_object();
        if (!removed) return;
        // A cell cleared here may be destroyed by a listener: copy first.
        const std::vector<GuiSpreadsheetCellObject*> a(objects.begin(), objects.end());
        const std::vector<GuiSpreadsheetCellObjectSelector*> b(selectors.begin(), selectors.end());
        for (GuiSpreadsheetCellObject* cell : a) cell->forget_object(*removed);
        for (GuiSpreadsheetCellObjectSelector* cell : b) cell->forget_object(*removed);
    }
};

// State shared by all spreadsheets. sheet_of remembers the sheet a cell was registered under, so
// unwatch() reaches the same watcher without asking the cell again, which matters during
// destruction and reassignment.
struct Registry {
    std::unordered_map<GuiSpreadsheet*, std::unique_ptr<ObjectCellWatcher>> watchers;
    // Both cell types share this map, hence the untyped key; it serves as an identity and is never
    // dereferenced.
    std::unordered_map<const void*, GuiSpreadsheet*> sheet_of;
};

// A function-local static is built on first use, so a cell may register at any time, whatever the
// order in which other statics are initialised.
Registry& registry()
{
    static Registry r;
    return r;
}

ObjectCellWatcher* watcher_for(const void* cell, GuiSpreadsheet* sheet)
{
    // A cell without a spreadsheet is not registered, so it gets no notice of removed objects.
    if (!sheet) return nullptr;
    Registry& r = registry();
    // operator[] creates an empty slot for a new sheet, which the next line fills. Later cells of
    // that sheet find the slot filled and share the one connection.
    std::unique_ptr<ObjectCellWatcher>& watcher = r.watchers[sheet];
    if (!watcher) watcher = std::make_unique<ObjectCellWatcher>(sheet->get_application().get_factory());
    r.sheet_of[cell] = sheet;
    return watcher.get();
}

// The member pointer picks the set that matches the cell type. Inserting the same cell twice has
// no effect, since the container is a set.
template <class Cell>
void watch(Cell* cell, std::unordered_set<Cell*> ObjectCellWatcher::*set)
{
    if (ObjectCellWatcher* watcher = watcher_for(cell, cell->get_spreadsheet())) (watcher->*set).insert(cell);
}

// Reverses watch() and drops the watcher with its last cell. With two object cells and one
// selector on a sheet, the first two calls only shrink the sets; the third finds both empty and
// erases the watcher.
template <class Cell>
void unwatch(Cell* cell, std::unordered_set<Cell*> ObjectCellWatcher::*set)
{
    Registry& r = registry();
    const auto found = r.sheet_of.find(cell);
    // Reached by cells that never had a spreadsheet; there is nothing to undo.
    if (found == r.sheet_of.end()) return;
    GuiSpreadsheet* sheet = found->second;
    r.sheet_of.erase(found);
    const auto watcher = r.watchers.find(sheet);
    if (watcher == r.watchers.end()) return;
    (watcher->second.get()->*set).erase(cell);
    if (watcher->second->objects.empty() && watcher->second->selectors.empty()) r.watchers.erase(watcher);
}

// A set pointer is not enough: an object in state 2 is treated as absent although its address is
// still held. Code that shows, selects or names the object goes through this test.
bool is_live(const OfObject* object) { return object && object->get_state() != 2; }

void select_in_viewport(GuiSpreadsheet* sheet, OfObject* object)
{
    if (!sheet || !object) return;
    // A sheet that has no viewport to be found leaves the selection alone.
    if (GuiViewportWidget* viewport = GuiItemActions::find_viewport(*sheet)) {
        CoreVector<OfItem*> items;
        items.add(object);
        viewport->select_items(items, AppSelection::get_global_group_label(), true);
    }
}

// Blends two colours per channel, with p as the share of a, expected between 0 and 1 so that the
// result fits a byte. Fractions are cut off: a = 255, b = 100, p = 0.1 gives 25.5 + 90 = 115.5,
// stored as 115.
void mix(const RUzuzVec3<unsigned char>& a, const unsigned char* b, const double& p, unsigned char* out)
{
    const unsigned char aa[3] = {a.x, a.y, a.z};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<unsigned char>(aa[i] * p + b[i] * (1.0 - p));
}

// Both the sheet and the column must agree: in a read-only sheet, a column without the flag still
// counts as editable.
bool column_read_only(GuiSpreadsheet& sheet, const GuiSpreadsheetCell& cell)
{
    const int c = static_cast<int>(sheet.get_cell_indices(cell).x);
    return sheet.is_read_only() && sheet.is_column_can_read_only(c);
}
}  // namespace

// ---- Object cell ---------------------------------------------------------------------------------------------------

GuiSpreadsheetCellObject::GuiSpreadsheetCellObject(GuiSpreadsheetRow& row, const CoreVector<const OfClass*>& classes,
                                                   const OfObject* object)
    : GuiSpreadsheetCellBasic(row), m_object(object), m_filter_classes(classes)
{
    // Runs in the body, once the base class knows the row through which the spreadsheet is found.
    watch(this, &ObjectCellWatcher::objects);
}

GuiSpreadsheetCellObject::GuiSpreadsheetCellObject(GuiSpreadsheetRow& row, const CoreVector<CoreString>& class_names,
                                                   const OfObject* object)
    : GuiSpreadsheetCellBasic(row), m_object(object)
{
    // Names are resolved through the application's class registry, which is reached through the
    // sheet. Without a sheet the filter stays empty.
    if (GuiSpreadsheet* sheet = get_spreadsheet()) {
        OfClassFactory& classes = sheet->get_application().get_factory().get_classes();
        for (const CoreString& name : class_names)
            if (const OfClass* cls = classes.get(name)) m_filter_classes.add(cls);
    }
    watch(this, &ObjectCellWatcher::objects);
}

GuiSpreadsheetCellObject::GuiSpreadsheetCellObject(const GuiSpreadsheetCellObject& other)
    : GuiSpreadsheetCellBasic(other), m_has_value(other.m_has_value), m_object(other.m_object),
      m_filter_classes(other.m_filter_classes)
{
    // The registration belongs to the address of a cell, so a copy has to register itself; copying
    // the members does not do it.
    watch(this, &ObjectCellWatcher::objects);
}

GuiSpreadsheetCellObject& GuiSpreadsheetCellObject::operator=(const GuiSpreadsheetCellObject& other)
{
    // Leaves the registration alone on self-assignment; otherwise the last cell of a sheet would
    // tear the watcher down just to build it again.
    if (this == &other) return *this;
    // Comes before the base assignment and is matched by watch() at the end, so the cell ends up
    // under whichever sheet get_spreadsheet() reports afterwards.
    unwatch(this, &ObjectCellWatcher::objects);
    GuiSpreadsheetCellBasic::operator=(other);
    m_has_value = other.m_has_value;
    m_object = other.m_object;
    m_filter_classes = other.m_filter_classes;
    watch(this, &ObjectCellWatcher::objects);
    return *this;
}

// Without this the watcher would call forget_object() on a destroyed cell at the next removal.
GuiSpreadsheetCellObject::~GuiSpreadsheetCellObject() { unwatch(this, &ObjectCellWatcher::objects); }

// Marks the cell as having a value even when the object is null. It neither raises the update
// event nor redraws; that is left to the caller.
void GuiSpreadsheetCellObject::set_object(const OfObject* object)
{
    m_object = object;
    set_has_value(true);
}

// Compares addresses and does not look into the object. The has-value flag stays as it was and no
// update event is raised; the sheet is just redrawn so that the placeholder appears.
void GuiSpreadsheetCellObject::forget_object(const OfObject& object)
{
    if (m_object != &object) return;
    m_object = nullptr;
    if (GuiSpreadsheet* sheet = get_spreadsheet()) sheet->redraw();
}

CoreString GuiSpreadsheetCellObject::get_text() { return is_live(m_object) ? m_object->get_name() : CoreString(); }

CoreString GuiSpreadsheetCellObject::get_pastable_text()
{
    // The absence of an object is written as one space, not as an empty string, unlike get_text().
    return is_live(m_object) ? m_object->get_full_name() : CoreString(" ");
}

const GuiImage& GuiSpreadsheetCellObject::get_browse_for_object_img() const
{
    // A class icon is used when the filter names exactly one class and that class has a 16 pixel
    // image. An empty filter, several classes or a missing image lead to the magnifier.
    if (m_filter_classes.get_count() == 1 && m_filter_classes[0] && m_filter_classes[0]->get_icon())
        if (const GuiImage* image = m_filter_classes[0]->get_icon()->get_image(ImageIcon::IMAGE_ICON_SIZE_16))
            return *image;
    return *GuiResource::magnifier_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
}

void GuiSpreadsheetCellObject::draw(GuiSpreadsheetDrawContext& ctx)
{
    GuiSpreadsheetCellBasic::draw(ctx);
    GuiSpreadsheet& sheet = *ctx.m_spreadsheet;
    const bool enabled = sheet.is_enabled() && !column_read_only(sheet, *this);
    GuiSpreadsheetRow* row = get_row();
    // A removed row shows the placeholder as well, even if its object is still alive.
    if (!is_live(m_object) || (row && row->is_removed())) {
        const GuiImage& image = get_browse_for_object_img();
        // Centred vertically and raised by one pixel: a 16 pixel image in a 20 pixel cell starts
        // at (20 - 16) / 2 - 1 = 1 below the text top.
        image.draw(enabled, ctx.m_text_x,
                   ctx.m_text_y + (ctx.m_height - static_cast<int>(image.get_height())) / 2 - 1, false);
        return;
    }
    const CoreString text = get_text();
    // Painted before the item, so that icon and name land on top of the highlight.
    draw_highlight(ctx, text, 0, 0, false);
    GuiItemDraw::ItemDrawInfo info;
    info.m_item = m_object;
    info.m_x = ctx.m_text_x, info.m_y = ctx.m_text_y;
    info.m_width = ctx.m_text_width - get_edit_offset(), info.m_height = ctx.m_text_height;
    for (int i = 0; i < 3; ++i) info.m_color[i] = ctx.m_text_color[i];
    info.m_use_override_color = !ctx.m_cell_selected && !ctx.m_row_highlighted;
    info.m_icon_size = ImageIcon::IMAGE_ICON_SIZE_16;
    info.m_enabled = enabled;
    info.m_name_display = GuiItemDraw::NAME_DISPLAY_NAME_NO_COLOR;
    info.m_default_name = "Item removed";
    GuiItemDraw::draw_item(ctx, info);
}

bool GuiSpreadsheetCellObject::on_click(const bool&)
{
    // The cell keeps a const pointer, while the viewport's selection takes mutable items; the cast
    // bridges the two.
    if (is_live(m_object)) select_in_viewport(get_spreadsheet(), const_cast<OfObject*>(m_object));
    return true;
}

bool GuiSpreadsheetCellObject::on_double_click()
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (!sheet) return true;
    CoreVector<OfItem*> selected, picked;
    // A dead object is not offered as the preselection, so cancelling then returns an empty list
    // and the cell is cleared below.
    if (is_live(m_object)) selected.add(const_cast<OfObject*>(m_object));
    const CoreVector<OfItem*> none;
    sheet->get_application().get_browser_picker().show(selected, picked, m_filter_classes, nullptr, none, false,
                                                       CoreString());
    // A cancelled picker gives the preselection back: the object stays.
    bool changed = false;
    // One different item replaces the object, and an empty answer clears it. The same item again,
    // or more than one, changes nothing. An item that is not an object makes to_object() the judge
    // of what is stored, possibly null.
    if (picked.get_count() == 1 && picked[0] != m_object) {
        m_object = picked[0] ? picked[0]->to_object() : nullptr;
        changed = true;
    } else if (picked.is_empty() && m_object) {
        m_object = nullptr;
        changed = true;
    }
    // The value is complete before listeners run, and no member of the cell is touched after the
    // event.
    if (changed) {
        set_has_value(true);
        sheet->raise_event(GuiEvents::s_spreadsheet_cell_updated);
    }
    return true;
}

// ---- Object selector -----------------------------------------------------------------------------------------------

GuiSpreadsheetCellObjectSelector::GuiSpreadsheetCellObjectSelector(GuiSpreadsheetRow& row) : GuiSpreadsheetCellBasic(row)
{
    watch(this, &ObjectCellWatcher::selectors);
}

GuiSpreadsheetCellObjectSelector::GuiSpreadsheetCellObjectSelector(const GuiSpreadsheetCellObjectSelector& other)
    : GuiSpreadsheetCellBasic(other), m_class_filter(other.m_class_filter), m_object(other.m_object),
      m_picked_items(other.m_picked_items), m_unselectable_items(other.m_unselectable_items),
      m_none_object_text(other.m_none_object_text), m_multi_selection(other.m_multi_selection),
      m_needs_refresh(other.m_needs_refresh)
{
    // Arrays cannot be assigned as a whole, so the rectangles are copied by element. They describe
    // the source cell's position until this one is drawn.
    for (int i = 0; i < 4; ++i) m_jump_button[i] = other.m_jump_button[i], m_picker_button[i] = other.m_picker_button[i];
    watch(this, &ObjectCellWatcher::selectors);
}

GuiSpreadsheetCellObjectSelector& GuiSpreadsheetCellObjectSelector::operator=(const GuiSpreadsheetCellObjectSelector& other)
{
    if (this == &other) return *this;
    unwatch(this, &ObjectCellWatcher::selectors);
    GuiSpreadsheetCellBasic::operator=(other);
    m_class_filter = other.m_class_filter;
    m_object = other.m_object;
    m_picked_items = other.m_picked_items;
    m_unselectable_items = other.m_unselectable_items;
    m_none_object_text = other.m_none_object_text;
    for (int i = 0; i < 4; ++i) m_jump_button[i] = other.m_jump_button[i], m_picker_button[i] = other.m_picker_button[i];
    m_multi_selection = other.m_multi_selection;
    m_needs_refresh = other.m_needs_refresh;
    watch(this, &ObjectCellWatcher::selectors);
    return *this;
}

GuiSpreadsheetCellObjectSelector::~GuiSpreadsheetCellObjectSelector() { unwatch(this, &ObjectCellWatcher::selectors); }

void GuiSpreadsheetCellObjectSelector::init(GuiSpreadsheetRow& row)
{
    // Postpones refresh_data() to the next draw(). The object is reset directly, so
    // on_value_changed() is not called for it.
    m_needs_refresh = true;
    m_object = nullptr;
    GuiSpreadsheetCellBasic::init(row);
}

void GuiSpreadsheetCellObjectSelector::set_class_filter(const CoreBasicArray<const OfClass*>& classes)
{
    m_class_filter.remove_all();
    for (const OfClass* cls : classes) m_class_filter.add(cls);
}

void GuiSpreadsheetCellObjectSelector::set_object(OfObject* object)
{
    OfObject* previous = m_object;
    // Stored before the notification, so a handler that calls get_object() gets the new object.
    // The sheet's update event is not raised here, unlike after a pick.
    m_object = object;
    if (previous != object) on_value_changed();
}

bool GuiSpreadsheetCellObjectSelector::has_valid_object() const { return is_live(m_object); }

void GuiSpreadsheetCellObjectSelector::forget_object(const OfObject& object)
{
    // Walks backwards because remove() shifts the later entries down, and those have been checked
    // already. It precedes the early return below, since an object can be on this list without
    // being the current one.
    for (unsigned i = m_unselectable_items.get_count(); i-- > 0;)
        if (m_unselectable_items[i] == &object) m_unselectable_items.remove(i);
    if (m_object != &object) return;
    // Assigned directly instead of through set_object(), so a removal does not count as a value
    // change.
    m_object = nullptr;
    if (GuiSpreadsheet* sheet = get_spreadsheet()) sheet->redraw();
}

CoreString GuiSpreadsheetCellObjectSelector::get_none_object_text() const
{
    return m_none_object_text.is_empty() ? CoreString("(none)") : m_none_object_text;
}

CoreString GuiSpreadsheetCellObjectSelector::get_text()
{
    if (!has_valid_object()) return get_none_object_text();
    // No context is passed here, while draw() passes one, so this path can differ from the one on
    // screen.
    return GuiItemDraw::get_of_item_name(static_cast<const OfItem*>(m_object), GuiItemDraw::NAME_DISPLAY_RELATIVE_PATH,
                                         nullptr, CoreString("Item removed"));
}

// The jump button never selects the cell. With the flag set, everywhere else does; without it, the
// picker button is excluded too and the event must come from the left mouse button.
bool GuiSpreadsheetCellObjectSelector::is_selectable(const bool& flag) const
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (sheet && Gui::is_mouse_over_region(sheet, m_jump_button)) return false;
    if (flag) return true;
    if (sheet && Gui::is_mouse_over_region(sheet, m_picker_button)) return false;
    return Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_LEFT;
}

const GuiImage& GuiSpreadsheetCellObjectSelector::get_jump_to_image(const bool& selected, const unsigned char* color) const
{
    // These statics are shared by all selector cells. The returned reference to the tinted image
    // holds until a call with another colour replaces it, so it should be used at once.
    static const GuiImage normal(*GuiResource::right_navigator_arrow_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16));
    static std::unique_ptr<GuiImage> tinted;
    static unsigned char last[3] = {0, 0, 0};
    if (!selected) return normal;
    // The null test matters for black text: last starts as 0, 0, 0, so the colour comparison alone
    // would find no difference on the first call.
    if (!tinted || last[0] != color[0] || last[1] != color[1] || last[2] != color[2]) {
        tinted = std::make_unique<GuiImage>(normal);
        tinted->fill(color[0], color[1], color[2]);
        for (int i = 0; i < 3; ++i) last[i] = color[i];
    }
    return *tinted;
}

void GuiSpreadsheetCellObjectSelector::draw(GuiSpreadsheetDrawContext& ctx)
{
    // Data is fetched lazily, at the first draw after construction or init(). refresh_data() is
    // empty here and serves as a hook for derived classes.
    if (m_needs_refresh) {
        refresh_data();
        m_needs_refresh = false;
    }
    GuiSpreadsheetCellBasic::draw(ctx);
    GuiSpreadsheet& sheet = *ctx.m_spreadsheet;
    const int s = k_icon, px = sheet.get_padding_x(), py = sheet.get_padding_y();
    const unsigned char* bg = ctx.m_background_color;
    unsigned char fill[3];
    // The context's box excludes the padding, so it is added back to reach the cell's edges. For a
    // cell from x = 100 to 200 with padding 4, m_x is 104 and m_width 92: the picker starts at 104
    // + 92 - 16 = 180 and is 20 wide, and the jump button covers 100 to 121.
    m_picker_button[0] = ctx.m_x + ctx.m_width - s, m_picker_button[1] = ctx.m_y - py;
    m_picker_button[2] = s + px, m_picker_button[3] = ctx.m_height + 2 * py;
    mix(sheet.get_color(S::GROUP_NORMAL, static_cast<S::Role>(3)), bg, 0.1, fill);
    ctx.draw_rectf(m_picker_button[0], m_picker_button[1], m_picker_button[2], m_picker_button[3], fill[0], fill[1],
                   fill[2]);
    m_jump_button[0] = ctx.m_x - px, m_jump_button[1] = ctx.m_y - py;
    m_jump_button[2] = s + px + 1, m_jump_button[3] = ctx.m_height + 2 * py;
    mix(sheet.get_color(S::GROUP_NORMAL, static_cast<S::Role>(5)), bg, 0.2, fill);
    ctx.draw_rectf(m_jump_button[0], m_jump_button[1], m_jump_button[2], m_jump_button[3], fill[0], fill[1], fill[2]);
    const bool live = has_valid_object();
    // Depends on a live object and on the enabled flags but not on read-only, since jumping does
    // not change the value.
    get_jump_to_image(ctx.m_cell_selected, ctx.m_text_color)
        .draw(live && sheet.is_enabled() && is_enabled(), ctx.m_text_x - 2, ctx.m_text_y, false);
    const bool active = sheet.is_enabled() && is_enabled() && !column_read_only(sheet, *this);
    const GuiImage& triangle = !active               ? GuiResource::down_triangle_label()
                               : ctx.m_cell_selected ? GuiResource::down_triangle_label_selected()
                                                     : GuiResource::down_triangle_text();
    // One image sets the position for all three variants, so the triangle stays put when the state
    // changes.
    const GuiImage& sized = GuiResource::down_triangle_label_selected();
    const int tx = m_picker_button[0] + (m_picker_button[2] - static_cast<int>(sized.get_width())) / 2;
    const int ty = m_picker_button[1] + (m_picker_button[3] - static_cast<int>(sized.get_height())) / 2;
    if (active) triangle.draw(tx, ty);
    else triangle.draw_disabled(tx, ty);
    const int offset = get_edit_offset();
    // In a narrow column the name is left out instead of running into the triangle. A cell 30 wide
    // from x = 100, padding 4 and a triangle 8 wide put tx at 116, left of the jump button's end
    // at 121.
    if (m_jump_button[0] + m_jump_button[2] < tx) {
        if (live) {
            const OfContext* context = ctx.m_context;
            // A relative path needs a starting point; the root context stands in when the sheet
            // has none.
            if (!context) context = &sheet.get_application().get_factory().get_root();
            const CoreString text = GuiItemDraw::get_of_item_name(static_cast<const OfItem*>(m_object),
                                                                  GuiItemDraw::NAME_DISPLAY_RELATIVE_PATH, context,
                                                                  CoreString("Item removed"));
            draw_highlight(ctx, text, offset, 0, false);
            GuiItemDraw::ItemDrawInfo info;
            info.m_item = m_object;
            info.m_x = ctx.m_text_x + s + 6, info.m_y = ctx.m_text_y;
            info.m_width = ctx.m_text_width - s - offset, info.m_height = ctx.m_text_height;
            for (int i = 0; i < 3; ++i) info.m_color[i] = ctx.m_text_color[i];
            info.m_padding_top = info.m_padding_bottom = py;
            info.m_use_override_color = !ctx.m_cell_selected && !ctx.m_row_highlighted;
            info.m_enabled = active;
            info.m_name_display = GuiItemDraw::NAME_DISPLAY_RELATIVE_PATH;
            info.m_context = context;
            info.m_default_name = "Item removed";
            GuiItemDraw::draw_item(ctx, info);
        } else {
            GuiFont& font = ctx.get_font();
            // The font outlives this cell, so its style is saved and put back below; otherwise
            // what is drawn next would be italic too.
            const GuiFont::Style style = font.get_style();
            font.set_style(GuiFont::STYLE_ITALIC);
            const RUzuzVec3<unsigned char>& secondary = sheet.get_color(S::GROUP_DISABLED, S::ROLE_TEXT);
            // With no tree indent the text ends where the picker begins: for m_text_x = 104 and
            // m_text_width = 92, it starts at 104 + 42 = 146 and is 92 - 16 - 42 = 34 wide, up to
            // 180.
            ctx.draw_text_clampable(get_none_object_text(), ctx.m_text_x + offset, ctx.m_text_y,
                                    ctx.m_text_width - s - offset, ctx.m_text_height, secondary.x, secondary.y,
                                    secondary.z, true, true, false);
            font.set_style(style);
        }
    }
    const int lx = m_jump_button[0] + m_jump_button[2];
    ctx.draw_line(lx, m_jump_button[1], lx, m_jump_button[1] + m_jump_button[3] - 1, ctx.m_text_color[0],
                  ctx.m_text_color[1], ctx.m_text_color[2], GuiWidgetDc::LINE_STYLE_SOLID);
}

bool GuiSpreadsheetCellObjectSelector::on_click(const bool&)
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    // A click elsewhere in the cell is consumed without further effect.
    if (sheet && Gui::is_mouse_over_region(sheet, m_jump_button)) on_jump_button();
    else if (sheet && Gui::is_mouse_over_region(sheet, m_picker_button)) start_edit_content(false);
    return true;
}

bool GuiSpreadsheetCellObjectSelector::on_double_click()
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (!sheet || get_is_read_only() || !is_enabled() || Gui::is_mouse_over_region(sheet, m_jump_button)) return true;
    // The picker button is left out because on_click() already starts the edit there.
    if (!Gui::is_mouse_over_region(sheet, m_picker_button)) start_edit_content(false);
    return true;
}

bool GuiSpreadsheetCellObjectSelector::on_edit_content()
{
    // The picker has answered by the time this returns, so the edit is ended straight away.
    assign_with_browser_picker();
    stop_edit_content();
    return true;
}

void GuiSpreadsheetCellObjectSelector::on_jump_button()
{
    if (has_valid_object()) select_in_viewport(get_spreadsheet(), m_object);
}

void GuiSpreadsheetCellObjectSelector::assign_with_browser_picker()
{
    GuiSpreadsheet* sheet = get_spreadsheet();
    if (!sheet || get_is_read_only() || !is_enabled()) return;
    CoreVector<OfItem*> selected, picked;
    const OfContext* context = nullptr;
    if (has_valid_object()) {
        selected.add(m_object);
        context = m_object->get_context();
    }
    // The picker opens at the current object's context, or else at the viewport's working context;
    // with neither, the context stays null.
    if (!context)
        if (GuiViewportWidget* viewport = GuiItemActions::find_viewport(*sheet)) context = viewport->get_working_context();
    m_picked_items.remove_all();
    GuiBrowserPicker& picker = sheet->get_application().get_browser_picker();
    picker.set_selection_mode(GuiBrowserPicker::SELECTION_MODE_OBJECTS_AND_CONTEXTS);
    picker.show(selected, picked, get_class_filter(), context, m_unselectable_items, m_multi_selection, CoreString());
    // Cancelling keeps the object; only the list of picked items has been emptied.
    if (!picker.get_validation()) return;
    if (!picked.is_empty()) {
        m_picked_items = picked;
        // With multi-selection the first item becomes the cell's object, and the others are
        // reachable through m_picked_items.
        m_object = picked[0] ? picked[0]->to_object() : nullptr;
    } else {
        // A confirmed empty choice is recorded as a single null entry, which sets it apart from
        // the empty list that means no pick.
        m_picked_items.add(nullptr);
        m_object = nullptr;
    }
    // The handle sees the sheet destroyed by a listener of the update.
    GuiWidgetHandle handle(*sheet);
    // Both notifications go out even when the same object was chosen again. The picked items can
    // be read while they run and are dropped afterwards.
    on_value_changed();
    sheet->raise_event(GuiEvents::s_spreadsheet_cell_updated);
    if (handle.get()) m_picked_items.remove_all();
}
