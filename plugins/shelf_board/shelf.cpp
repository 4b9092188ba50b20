/*
 * Shows one slot of the application's shelf as tabs of script buttons, and turns clicks, drops and
 * menu choices into script runs or changes to that shared shelf data. Item data lives in the
 * application's AppShelf. A shelf holds only its slot, view, style and selected tab, and builds
 * its panels and buttons from them in rebuild(). Drops of buttons and scripts are queued on 0 ms
 * timers, so the drag handler returns before anything is changed. Edits to the data raise
 * application events, which mark each shelf for a rebuild at its next widget update.
 */
#include "shelf_board/shelf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_appcore/app_dialog.h"
#include "qd_application/app_shelf.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_img/image_canvas.h"
#include "qd_img_files/image_io.h"
#include "qd_modules/module_language.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "shelf_board/shelf_edit_window.h"

CORE_IMPLEMENT_CLASS(ShelfTabsManager, GuiTabWidget)
CORE_IMPLEMENT_CLASS(ShelfItemMovable, GuiShelfItem)
CORE_IMPLEMENT_CLASS(ShelfPanel, GuiWidget)

// A drop's change, made from a 0 ms timer. Category and new-script requests
// belong to the shelf that made them: its destruction cancels their timers
// and frees them, so neither runs on a closed shelf.
struct Shelf::Request {
    enum Kind { CATEGORY, NEW_SCRIPT } kind = CATEGORY;
    Shelf* shelf = nullptr;
    AppShelfItem item;     // as dragged, or the new item
    AppShelfItem changed;  // the item in its new category
    CoreString tab;        // selected afterwards
};

namespace {

// A move needs only the application: it runs whatever became of the shelf.
struct MoveRequest {
    // The item is held by value, so the request does not depend on the dragged button, which a
    // rebuild may destroy before the timer fires.
    GuiApp* app = nullptr;
    AppShelfItem item;
    int slot = 0;
    CoreString category;
    // When false, run_move() passes -1 instead of the index, so a position worked out without a
    // visible marker is not used.
    bool marker = false;
    int index = -1;
};

// Owns the queued moves. Each timer holds the raw address of its request, and that address
// survives growth of the vector because the requests are separate heap objects.
std::vector<std::unique_ptr<MoveRequest>>& pending_moves()
{
    static std::vector<std::unique_ptr<MoveRequest>> s_moves;
    return s_moves;
}

// The shelves that exist now: the constructor adds itself and the destructor takes itself out.
// run_request() and is_alive() rely on this to tell a live shelf from a stale pointer.
std::vector<const Shelf*>& live_shelves()
{
    static std::vector<const Shelf*> s_shelves;
    return s_shelves;
}

// The timer's pointer is compared with the queued addresses before it is used, so a call for a
// request that has already run finds nothing and returns. The request leaves the list before
// move_item() is called, because handlers of the resulting events could queue another move and
// invalidate the iterator.
void run_move(void* data)
{
    auto& moves = pending_moves();
    const auto found = std::find_if(moves.begin(), moves.end(), [&](const auto& m) { return m.get() == data; });
    if (found == moves.end()) return;
    const std::unique_ptr<MoveRequest> move = std::move(*found);
    moves.erase(found);
    move->app->get_shelf().move_item(move->item, move->slot, move->category, move->marker ? move->index : -1);
    move->app->save_config();
}

// Null when nothing is being dragged. Callers may pass the result straight to dynamic_cast, which
// turns null into null, so they need no check of their own.
CoreBaseObject* first_dragged()
{
    const CoreVector<CoreBaseObject*>& data = GuiWidget::get_dnd_event_data();
    return data.is_empty() ? nullptr : data[0];
}

// The application events that make a shelf's buttons out of date. The constructor connects all of
// them to on_shelf_changed(); a new kind of data change has to be listed here to reach open
// shelves.
const char* const s_shelf_events[] = {
    "EVT_ID_APPLICATION_SHELF_ITEM_ADDED",     "EVT_ID_APPLICATION_SHELF_ITEM_REMOVED",
    "EVT_ID_APPLICATION_SHELF_ITEM_MOVED",     "EVT_ID_APPLICATION_SHELF_ITEM_CHANGED",
    "EVT_ID_APPLICATION_SHELF_CATEGORY_MOVED", "EVT_ID_APPLICATION_SHELF_CATEGORY_REMOVED"};

CoreString lower(const CoreString& text)
{
    // lower_case() works in place, so it is applied to a copy and the caller's text keeps its
    // spelling.
    CoreString out = text;
    out.lower_case();
    return out;
}

bool same_ignoring_case(const CoreString& a, const CoreString& b) { return lower(a) == lower(b); }

AppShelf& shelf_data(GuiApp& app) { return app.get_shelf(); }

}  // namespace

// ---- Tabs and buttons ----------------------------------------------------------------------------

ShelfTabsManager::ShelfTabsManager(Shelf& shelf, const int& x, const int& y, const int& w, const int& h)
    : GuiTabWidget(shelf, x, y, w, h), m_shelf(&shelf)
{
    set_display_title_style(true);
}

// True when the area below the tabs would otherwise be blank: no tabs, no valid selection, a page
// that is not a ShelfPanel, or a panel without buttons.
bool ShelfTabsManager::shows_hint() const
{
    if (get_count() == 0) return true;
    const unsigned int selected = get_selected_tab();
    const ShelfPanel* panel =
        selected < get_count() ? dynamic_cast<const ShelfPanel*>(get_tab_widget(selected)) : nullptr;
    return !panel || panel->get_buttons().is_empty();
}

void ShelfTabsManager::draw(GuiDc& dc)
{
    // The base class draws first so that the hint lands on top of the empty page instead of being
    // painted over.
    GuiTabWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc || !shows_hint()) return;
    unsigned char r, g, b;
    get_color(GuiColorScheme::GROUP_DISABLED, GuiColorScheme::ROLE_TEXT, r, g, b);
    wdc->draw_text(s_hint, get_x(), get_y(), get_width(), get_height(), r, g, b, GuiWidget::JUSTIFY_CENTER);
}

unsigned int ShelfTabsManager::move_tab(const unsigned int& from, const unsigned int& to, bool refresh)
{
    // The name is read before the move, since afterwards the index belongs to another tab. An
    // index out of range gives an empty name, which keeps the shelf data untouched below.
    const CoreString name = from < get_count() ? get_tab_name(from) : CoreString();
    const unsigned int moved = GuiTabWidget::move_tab(from, to, refresh);
    if (moved != from && !name.is_empty()) {
        GuiApp& app = get_application();
        // Source and target slot are the same, so this only reorders the category within its slot.
        // It uses the position the base class reports, which may differ from the one asked for.
        app.get_shelf().move_category(name, m_shelf->get_slot(), m_shelf->get_slot(), int(moved));
        app.save_config();
    }
    return moved;
}

// Accepts two kinds of drag besides those the base class knows: a shelf button of kind 1, and a
// script editor tab whose drag data holds a non-empty path. A button that already sits in this
// slot and in the selected tab's category would change nothing here, so the base class decides
// about it.
bool ShelfTabsManager::is_valid_drop(CoreBaseObject* dragged)
{
    if (const ShelfItemMovable* button = dynamic_cast<ShelfItemMovable*>(dragged)) {
        const AppShelfItem& item = button->get_shelf_item();
        if (item.get_kind() != 1) return false;
        if (item.get_slot() != m_shelf->get_slot() || item.get_category() != m_shelf->get_selected_tab_name())
            return true;
        return GuiTabWidget::is_valid_dnd_data();
    }
    if (GuiTabWidget* tabs = dynamic_cast<GuiTabWidget*>(dragged);
        tabs && tabs->get_class_info_name() == "ScriptEditorTabManager") {
        // The editor's tab widget hands its drag data over untyped. The cast relies on the class
        // name tested above, so that name and the CoreString behind the pointer must change
        // together.
        const CoreString* path = static_cast<const CoreString*>(tabs->get_dnd_data(0));
        return path && !path->is_empty();
    }
    return GuiTabWidget::is_valid_dnd_data();
}

bool ShelfTabsManager::is_valid_dnd_data() { return is_valid_drop(first_dragged()); }

// Two shelves that show the same slot show the same categories, so dragging a tab between them
// would move nothing. Tabs are therefore taken only from a shelf on another slot.
bool ShelfTabsManager::accepts_tabs_of(const GuiTabWidget* other) const
{
    const ShelfTabsManager* tabs = dynamic_cast<const ShelfTabsManager*>(other);
    return tabs && tabs != this && tabs->m_shelf->get_slot() != m_shelf->get_slot();
}

bool ShelfTabsManager::is_valid_dnd_data_from_external_tab()
{
    return accepts_tabs_of(dynamic_cast<GuiTabWidget*>(first_dragged()));
}

bool ShelfTabsManager::is_valid_dnd_data_over_tab()
{
    return dynamic_cast<ShelfItemMovable*>(first_dragged()) != nullptr;
}

// The base handler runs first in every case and keeps its own drag state. The conditional applies
// to the whole "or", so the result is 1 when either side accepts the drag.
int ShelfTabsManager::on_dnd_enter() { return GuiTabWidget::on_dnd_enter() || is_valid_dnd_data() ? 1 : 0; }

// The base handler is called even when its answer is then overridden, so that its own tracking of
// the drag goes on. A valid shelf button is accepted here whatever the base class says.
int ShelfTabsManager::on_dnd_drag()
{
    const int base = GuiTabWidget::on_dnd_drag();
    CoreBaseObject* dragged = first_dragged();
    if (dynamic_cast<ShelfItemMovable*>(dragged) && is_valid_drop(dragged)) return 1;
    return base;
}

// Queues the change and leaves the shelf data alone. A button dropped on a tab header takes that
// tab's category while the current tab stays selected. Dropped elsewhere, it keeps its category,
// moves to this shelf's slot, and its category's tab is selected afterwards.
void ShelfTabsManager::drop(CoreBaseObject* dragged, const bool& over_tab, const unsigned int& tab)
{
    if (!is_valid_drop(dragged)) return;
    if (const ShelfItemMovable* button = dynamic_cast<ShelfItemMovable*>(dragged)) {
        AppShelfItem changed = button->get_shelf_item();
        changed.set_slot(m_shelf->get_slot());
        CoreString select = changed.get_category();
        if (over_tab && tab < get_count()) {
            changed.set_category(get_tab_name(tab));
            select = m_shelf->get_selected_tab_name();
        }
        m_shelf->schedule_category_change(button->get_shelf_item(), changed, select);
        redraw();
    } else if (GuiTabWidget* tabs = dynamic_cast<GuiTabWidget*>(dragged)) {
        AppShelfItem item;
        item.set_slot(m_shelf->get_slot());
        item.set_kind(1);
        // is_valid_drop() has already ruled out a null or empty path for an editor tab, which is
        // why the pointer is dereferenced without another check.
        item.set_script_filename(*static_cast<const CoreString*>(tabs->get_dnd_data(0)));
        item.set_category(m_shelf->get_selected_tab_name());
        m_shelf->schedule_new_script(item);
    }
}

int ShelfTabsManager::on_dnd_release()
{
    // An index equal to or above the tab count means that no tab header is under the mouse. The
    // drop is handled before the base class sees the release.
    drop(first_dragged(), get_drag_over_tab_index() < get_count(), get_drag_over_tab_index());
    return GuiTabWidget::on_dnd_release();
}

// Moves the selected category of the other shelf into this slot, before the tab under the mouse,
// or with -1 when there is none. It returns 0 for tab widgets that do not belong to a shelf and 1
// when the other shelf has nothing selected, as there is then nothing left to do.
int ShelfTabsManager::on_dnd_release_from_external_tab(GuiTabWidget& other)
{
    ShelfTabsManager* shelf_tabs = dynamic_cast<ShelfTabsManager*>(&other);
    if (!shelf_tabs) return 0;
    const unsigned int selected = shelf_tabs->get_selected_tab();
    if (selected >= shelf_tabs->get_count()) return 1;
    const unsigned int at = get_drag_over_tab_index();
    GuiApp& app = get_application();
    app.get_shelf().move_category(shelf_tabs->get_tab_name(selected), shelf_tabs->m_shelf->get_slot(),
                                  m_shelf->get_slot(), at < get_count() ? int(at) : -1);
    app.save_config();
    return 1;
}

ShelfItemMovable::ShelfItemMovable(ShelfPanel& panel, const Style& style) : GuiShelfItem(panel, style), m_panel(&panel)
{}

// Drag events are handled here instead of in the base class, so a button can be a drop target that
// marks an exact position. The mouse position is relative to the button; adding get_x() gives the
// coordinates used by the panel's button positions. Ten pixels into a button at x 200 becomes 210.
int ShelfItemMovable::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_dnd_enter) return on_dnd_enter(first_dragged());
    if (event == GuiEvents::s_dnd_drag) return on_dnd_drag(first_dragged(), get_x() + Gui::get_relative_mouse_x(this));
    if (event == GuiEvents::s_dnd_leave) return on_dnd_leave();
    if (event == GuiEvents::s_dnd_release) return on_dnd_release(first_dragged());
    return GuiShelfItem::process_event(event);
}

int ShelfItemMovable::on_dnd_enter(CoreBaseObject* dragged) { return dynamic_cast<GuiShelfItem*>(dragged) ? 1 : 0; }

// Accepts any shelf button, but moves the marker only for kind 1, the same kind that
// on_dnd_release() agrees to move. The marker is the user's sign of where the button will land.
int ShelfItemMovable::on_dnd_drag(CoreBaseObject* dragged, const int& mouse_x)
{
    const GuiShelfItem* button = dynamic_cast<GuiShelfItem*>(dragged);
    if (!button) return 0;
    if (button->get_shelf_item().get_kind() == 1)
        m_panel->update_marker(button->get_shelf_item().get_index(), get_shelf_item().get_index(), mouse_x);
    return 1;
}

int ShelfItemMovable::on_dnd_leave()
{
    m_panel->hide_marker();
    return 1;
}

int ShelfItemMovable::on_dnd_release(CoreBaseObject* dragged)
{
    const ShelfItemMovable* button = dynamic_cast<ShelfItemMovable*>(dragged);
    if (!button) return 1;
    // The move must start before the marker is hidden: start_move() reads the marker's visibility
    // and index. Hidden first, the target's category would be ignored and the move would be queued
    // without a position.
    if (button->get_shelf_item().get_kind() == 1) m_panel->start_move(*button, this);
    m_panel->hide_marker();
    return 1;
}

// ---- Pages of buttons ---------------------------------------------------------------------------------

ShelfPanel::ShelfPanel(Shelf& shelf, GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h), m_shelf(&shelf)
{}

ShelfPanel::~ShelfPanel() = default;  // the buttons are children: the widget tree frees them

// Appends a button for the item. The panel's list holds plain pointers next to the ownership of
// the widget tree, and its order is the one that layout, page split and marker index count in.
// Icons and cells are not set here: rebuild() calls update_icons() once all items are added.
void ShelfPanel::add_item(const AppShelfItem& item)
{
    ShelfItemMovable* button = new ShelfItemMovable(*this, m_style);  // the panel owns it
    button->set_shelf_item(item);
    m_buttons.add(button);
    connect(*button, "EVT_ID_SHELF_ITEM_BUTTON_CLICK", &ShelfPanel::on_button_click, nullptr);
    connect(*button, "EVT_ID_SHELF_ITEM_MENU_EDIT_CLICK", &ShelfPanel::on_button_edit, nullptr);
    connect(*button, "EVT_ID_SHELF_ITEM_MENU_REMOVE_CLICK", &ShelfPanel::on_button_remove, nullptr);
}

namespace {
// Custom icons by full path, loaded once and kept until the process ends.
std::unordered_map<std::string, std::unique_ptr<GuiImage>>& icon_images()
{
    static std::unordered_map<std::string, std::unique_ptr<GuiImage>> s_images;
    return s_images;
}

// The item's own icon file at the size, or null when it has none or it
// cannot be read.
const GuiImage* custom_icon(GuiApp& app, const AppShelfItem& item, const ImageIcon::ImageIconSize& size)
{
    // The steps below give null for each failure, and update_icons() then falls back to a preset
    // icon. A failure is not stored, so a file that appears or is repaired later is picked up at
    // the next update.
    if (item.get_icon_filename().is_empty()) return nullptr;
    const CoreString path = item.get_icon_fullpath(app);
    if (path.is_empty()) return nullptr;
    auto& images = icon_images();
    const std::string key(path.get_data(), path.get_length());
    if (const auto found = images.find(key); found != images.end()) return found->second.get();
    if (!SysFilesystem::is_regular_file(path)) return nullptr;
    ImageLoadOptions options;
    options.color_space = ColorIO::get_default_color_space_name();
    const std::unique_ptr<ImageCanvas> loaded(
        ImageIO::load_image(path, options, &app, nullptr, ImagePixel::REPEAT_MODE_NONE, ImagePixel::REPEAT_MODE_NONE));
    if (!loaded) return nullptr;
    const int side = ImageIcon::get_image_icon_int_size(size);
    ImageCanvas square;
    // The image is brought to an equal width and height whatever the proportions of the file, as
    // the button's icon cell is square.
    ImageCanvas::resize(*loaded, square, side, side, 3);
    auto image = std::make_unique<GuiImage>(unsigned(side), unsigned(side), 4u);
    image->set_image(square, ColorIO::get_default_color_space_name());
    // The pointer stays valid while the map grows, because the map holds unique_ptrs and rehashing
    // does not move the images themselves. Buttons can therefore keep it without owning it.
    return images.emplace(key, std::move(image)).first->second.get();
}
}  // namespace

// Picks an icon for each button in order: the item's own file, then its preset by name.
// get_preset_icon() answers an unknown name with the first preset, so a button is left without an
// image only when that preset has none at the size.
void ShelfPanel::update_icons(const ImageIcon::ImageIconSize& size)
{
    GuiApp& app = get_application();
    for (ShelfItemMovable* button : m_buttons) {
        const GuiImage* image = custom_icon(app, button->get_shelf_item(), size);
        if (!image) {
            const GuiIcon* icon = Shelf::get_preset_icon(button->get_preset_icon());
            image = icon ? icon->get_image(size) : nullptr;
        }
        button->set_image(image);
    }
    // Style and icon size both change the size of the cells, so a new layout has to come before
    // the redraw.
    lay_out();
    redraw();
}

void ShelfPanel::set_style(const GuiShelfItem::Style& style)
{
    m_style = style;
    for (ShelfItemMovable* button : m_buttons) button->set_style(style);
    lay_out();
    redraw();
}

// Height of one row of buttons at the shelf's icon size and this panel's style.
// Shelf::update_toolbar_height() uses it to fit the toolbar around a single row.
int ShelfPanel::get_row_height() const
{
    return ShelfLayout::get_row_height(ImageIcon::get_image_icon_int_size(m_shelf->get_icon_size()), m_style);
}

// Hands the button kinds and the wanted page to ShelfLayout and applies the result. The layout has
// one cell per button in the same order, so both are read with the same index. Call it after any
// change of size, style, icon size or page.
void ShelfPanel::lay_out()
{
    std::vector<bool> separators;
    for (const ShelfItemMovable* button : m_buttons) separators.push_back(button->is_separator());
    const int size = ImageIcon::get_image_icon_int_size(m_shelf->get_icon_size());
    const ShelfLayout layout =
        ShelfLayout::compute(get_x(), get_y(), get_width(), get_height(), size, m_style, separators, m_page);
    m_page_count = layout.page_count;
    // The page is taken back from the layout, since the one asked for may no longer exist. A wider
    // panel needs fewer pages, for example.
    m_page = layout.page;
    for (unsigned int i = 0; i < m_buttons.get_count(); ++i) {
        const ShelfLayoutButton& cell = layout.buttons[i];
        ShelfItemMovable& button = *m_buttons[i];
        button.set_icon_size(size);
        button.set_size(cell.x, cell.y, cell.w, cell.h);
        // Buttons on other pages get a cell as well but are hidden, so turning a page creates and
        // destroys nothing.
        if (cell.shown)
            button.show();
        else
            button.hide();
    }
}

void ShelfPanel::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    lay_out();
}

// The layout runs after the base class has shown the panel, so that buttons of other pages end up
// hidden whatever the base class did to its children.
void ShelfPanel::show()
{
    GuiWidget::show();
    for (ShelfItemMovable* button : m_buttons) button->set_style(m_style);
    lay_out();
}

// Pages count from 1. Requests outside the range or for the current page are refused without a
// redraw, so callers such as the mouse wheel can ask for page 0 or one past the last.
bool ShelfPanel::go_to_page(const int& page)
{
    if (page < 1 || page > m_page_count || page == m_page) return false;
    m_page = page;
    lay_out();
    redraw();
    return true;
}

void ShelfPanel::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    unsigned char r, g, b;
    get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, r, g, b);
    wdc->draw_rectf(x, y, w, h, r, g, b);
    if (m_marker_shown && !m_buttons.is_empty()) {
        // The marker index is a gap between buttons, from 0 to the button count. With four
        // buttons, index 2 draws the line one pixel left of the third button, and index 4 draws it
        // at the right edge of the last one, as there is no fifth button to stand before.
        const bool past = m_marker_index >= int(m_buttons.get_count());
        const ShelfItemMovable& reference =
            *m_buttons[past ? m_buttons.get_count() - 1 : unsigned(std::max(0, m_marker_index))];
        const int mx = past ? reference.get_x() + reference.get_width() : reference.get_x() - 1;
        unsigned char mr, mg, mb;
        get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION, mr, mg, mb);
        wdc->draw_line(mx, reference.get_y() + 5, mx, reference.get_y() + reference.get_height() - 6, mr, mg, mb,
                       GuiWidgetDc::LINE_STYLE_SOLID);
        const GuiImage& down = GuiResource::small_down_triangle();
        const GuiImage& up = GuiResource::small_up_triangle();
        down.draw(mx - int(down.get_width()) / 2, reference.get_y() - int(down.get_height()));
        up.draw(mx - int(up.get_width()) / 2, reference.get_y() + reference.get_height());
    }
    // The page number and the arrows appear only when the buttons do not fit on one page.
    if (m_page_count <= 1) return;
    const CoreString text = CoreString(std::to_string(m_page).c_str()) + "/" + std::to_string(m_page_count).c_str();
    get_color(GuiColorScheme::GROUP_DISABLED, GuiColorScheme::ROLE_FIELD_TEXT, r, g, b);
    GuiFont font = get_font();
    // The label is drawn one size smaller than the panel's font. set_font() changes the panel
    // itself, so the previous font has to be put back below; otherwise each redraw would shrink
    // the text by one more step.
    font.set_size(font.get_size() - 1);
    const GuiFont previous = get_font();
    set_font(font);
    int tw = 0, th = 0;
    get_text_size(text, tw, th);
    wdc->draw_text(text, x + w - 1 - tw, y + h - 2, r, g, b);
    set_font(previous);
    const GuiImage& up = GuiResource::up_triangle_label();
    const GuiImage& down = GuiResource::down_triangle_label();
    // An arrow that leads nowhere is drawn as unusable and without its hover look: up on the first
    // page, down on the last.
    const bool up_usable = m_page > 1, down_usable = m_page < m_page_count;
    up.draw(up_usable, x + w - 12 - int(up.get_width()) / 2, y + 5, up_usable && m_over_up);
    down.draw(down_usable, x + w - 12 - int(down.get_width()) / 2, y + 17, down_usable && m_over_down);
}

// Handles drags over the blank part of the panel, the context menu, and paging by arrows or wheel.
// Events that do not return early go on to the base class, mouse moves and presses included.
int ShelfPanel::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_dnd_enter) return is_valid_drop(first_dragged()) ? 1 : 0;
    if (event == GuiEvents::s_dnd_drag) return on_dnd_drag(first_dragged());
    if (event == GuiEvents::s_dnd_leave) return on_dnd_leave();
    if (event == GuiEvents::s_dnd_release) return on_dnd_release(first_dragged());
    if (event == GuiEvents::s_mouse_up && Gui::get_event_mouse_button() == 3) {
        m_shelf->show_menu();
        return 1;
    }
    if (event == GuiEvents::s_mouse_leave) {
        // The old state is kept so that the panel redraws only if an arrow was highlighted when
        // the mouse left.
        const bool was = m_over_up || m_over_down;
        m_over_up = m_over_down = false;
        if (was) redraw();
    } else if (event == GuiEvents::s_mouse_move) {
        int mx = 0, my = 0;
        Gui::get_relative_mouse_coords(this, mx, my);
        // The mouse position comes relative to the panel, while the arrow zones are built from
        // get_x() and get_y(), so the origin is added first.
        mx += get_x();
        my += get_y();
        const int ax = get_x() + get_width() - 20;
        // The arrows react in a strip 20 pixels wide at the right edge. For a panel at 0,0 that is
        // 300 wide, x runs from 280 to 299, with y 2 to 13 for up and 16 to 27 for down. The gap
        // between them keeps both flags from being set at once. These zones must follow the
        // positions used in draw().
        const bool up = mx >= ax && mx < ax + 20 && my >= get_y() + 2 && my < get_y() + 14;
        const bool down = mx >= ax && mx < ax + 20 && my >= get_y() + 16 && my < get_y() + 28;
        if (up != m_over_up || down != m_over_down) {
            m_over_up = up;
            m_over_down = down;
            redraw();
        }
    } else if (event == GuiEvents::s_mouse_down) {
        // The press relies on the hover flags set by the last mouse move, not on the press
        // position itself.
        if (m_over_up && m_page > 1)
            go_to_page(m_page - 1);
        else if (m_over_down && m_page < m_page_count)
            go_to_page(m_page + 1);
    } else if (event == GuiEvents::s_mouse_wheel) {
        // No range check is needed here: go_to_page() refuses a page before the first or after the
        // last.
        if (Gui::get_mouse_dy() < 0)
            go_to_page(m_page - 1);
        else
            go_to_page(m_page + 1);
        return 1;
    }
    return GuiWidget::process_event(event);
}

void ShelfPanel::hide_marker()
{
    m_marker_shown = false;
    redraw();
}

// Both indices are the items' own index values from the shelf data, not positions in this panel.
// The loop turns the target's index into a position, and the mouse side decides the gap. For a
// button at x 100 and 40 wide, mouse 119 gives the gap before it and 120 the gap after it. A
// button held over itself shows no marker.
void ShelfPanel::update_marker(const int& dragged_index, const int& target_index, const int& mouse_x)
{
    if (dragged_index == target_index) {
        m_marker_shown = false;
    } else {
        m_marker_shown = true;
        for (unsigned int i = 0; i < m_buttons.get_count(); ++i) {
            const ShelfItemMovable& button = *m_buttons[i];
            if (button.get_shelf_item().get_index() != target_index) continue;
            m_marker_index = mouse_x >= button.get_x() + button.get_width() / 2 ? int(i) + 1 : int(i);
            break;
        }
    }
    redraw();
}

// Null and foreign objects fail the cast and are refused, so this can be called with whatever
// first_dragged() returns.
bool ShelfPanel::is_valid_drop(CoreBaseObject* dragged)
{
    const ShelfItemMovable* button = dynamic_cast<ShelfItemMovable*>(dragged);
    return button && button->get_shelf_item().get_kind() == 1;
}

int ShelfPanel::on_dnd_drag(CoreBaseObject* dragged)
{
    if (!is_valid_drop(dragged)) return 0;
    m_marker_shown = true;
    // Over the blank part there is no button to compare with, so the marker goes behind the last
    // one and a drop there means "append".
    m_marker_index = int(m_buttons.get_count());
    redraw();
    return 1;
}

int ShelfPanel::on_dnd_leave()
{
    hide_marker();
    return 1;
}

int ShelfPanel::on_dnd_release(CoreBaseObject* dragged)
{
    // The static_cast is sound only because is_valid_drop() has just proved the type with a
    // dynamic_cast. Passing no target makes start_move() use the selected tab's category.
    if (const ShelfItemMovable* button = is_valid_drop(dragged) ? static_cast<ShelfItemMovable*>(dragged) : nullptr)
        start_move(*button, nullptr);
    return 1;
}

// Works out where a dropped button goes and queues the move. With a visible marker and a target
// button the category is the target's own, which matters in the "All" view, where one page mixes
// several categories. Otherwise it is the selected tab's name.
void ShelfPanel::start_move(const ShelfItemMovable& dragged, const ShelfItemMovable* target)
{
    const AppShelfItem& item = dragged.get_shelf_item();
    const int slot = m_shelf->get_slot();
    const CoreString category =
        m_marker_shown && target ? target->get_shelf_item().get_category() : m_shelf->get_selected_tab_name();
    // Position of the dragged item within its category, needed only when it stays in the same slot
    // and category. It remains -1 when the item is no longer in the shelf data, and
    // get_move_index() then gives no position.
    int found = -1;
    if (item.get_slot() == slot && category == item.get_category()) {
        const std::vector<AppShelfItem> items = get_application().get_shelf().get_items(slot, category);
        for (size_t c = 0; c < items.size(); ++c)
            if (items[c].get_index() == item.get_index()) found = int(c);
    }
    const int index =
        Shelf::get_move_index(item.get_slot(), slot, item.get_category(), category, found, m_marker_index);
    m_shelf->schedule_move(item, slot, category, m_marker_shown, index);
}

void ShelfPanel::on_button_click(GuiShelfItem& button, const CoreString&, void*) { m_shelf->run_script(button); }

void ShelfPanel::on_button_edit(GuiShelfItem& button, const CoreString&, void*)
{
    // The window gets a copy, because the button and its item can be destroyed by a rebuild while
    // the window is open.
    const AppShelfItem copy = button.get_shelf_item();
    m_shelf->open_edit_window(copy, false);
}

void ShelfPanel::on_button_remove(GuiShelfItem& button, const CoreString&, void*)
{
    m_shelf->remove_item(button.get_shelf_item());
}

// ---- Shelf ------------------------------------------------------------------------------------------------

const std::vector<std::pair<CoreString, std::unique_ptr<GuiIcon>>>& Shelf::get_preset_icons()
{
    struct Preset {
        const char* name;
        unsigned char r, g, b;
        GuiPluginIconMark mark;
    };
    static const Preset s_presets[] = {
        {"Script", 90, 110, 140, GuiPluginIconMark::LINES},  {"Python", 60, 100, 160, GuiPluginIconMark::DOT},
        {"Resource", 140, 110, 60, GuiPluginIconMark::GRID}, {"Renderer", 150, 70, 60, GuiPluginIconMark::DOT},
        {"Texture", 80, 140, 80, GuiPluginIconMark::GRID},   {"Scene", 100, 100, 100, GuiPluginIconMark::FRAME},
        {"Decal", 140, 80, 140, GuiPluginIconMark::FRAME},   {"Eraser", 170, 150, 150, GuiPluginIconMark::LINES}};
    // The icons are built from pointers into these rasters, so the rasters must live at least as
    // long. Being declared first, this vector is constructed before the icons and destroyed after
    // them. Its elements are separate heap objects, so growth does not move them.
    static std::vector<std::unique_ptr<GuiPluginIconRasters>> s_rasters;
    static std::vector<std::pair<CoreString, std::unique_ptr<GuiIcon>>> s_icons = [] {
        std::vector<std::pair<CoreString, std::unique_ptr<GuiIcon>>> icons;
        for (const Preset& preset : s_presets) {
            s_rasters.push_back(std::make_unique<GuiPluginIconRasters>(preset.r, preset.g, preset.b, preset.mark));
            icons.emplace_back(preset.name, std::make_unique<GuiIcon>(s_rasters.back()->get_pointers()));
        }
        return icons;
    }();
    return s_icons;
}

// The name must match exactly, case included. Any other name, an empty one too, gets the first
// preset, "Script".
const GuiIcon* Shelf::get_preset_icon(const CoreString& name)
{
    const auto& icons = get_preset_icons();
    if (icons.empty()) return nullptr;
    for (const auto& entry : icons)
        if (entry.first == name) return entry.second.get();
    return icons.front().second.get();
}

// These texts are also what save_settings() writes and load_settings() compares with. Changing one
// makes the view in existing settings unrecognized, and the shelf then keeps the view it had.
CoreString Shelf::get_view_name(const int& view)
{
    switch (view) {
        case VIEW_GROUP_BY_CATEGORY:
            return "Group By Category";
        case VIEW_ALL:
            return "All";
        case VIEW_ONE_CATEGORY:
            return "One Category";
        default:
            return "None";
    }
}

Shelf::Shelf(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h), m_icon_size(ImageIcon::get_match_image_icon_size(h))
{
    // The shelf joins the live list before it can queue anything, as run_request() looks for
    // requests only in listed shelves.
    live_shelves().push_back(this);
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_tabs = new ShelfTabsManager(*this, x, y, w, h);  // the shelf owns it
    m_tabs->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_tabs->enable_tabs_showing(false);
    m_tabs->enable_tabs_dragndrop(true);
    // Tabs keep their categories' names; title case is for their headers.
    m_tabs->set_display_title_style(true);
    update_application_shelf();
    // The first build is left to the next widget update.
    request_rebuild();
    get_preset_icons();
    GuiApp& app = get_application();
    for (const char* event : s_shelf_events) connect(app, event, &Shelf::on_shelf_changed, nullptr);
    connect(*m_tabs, "EVT_ID_TAB_WIDGET_ON_TAB_CHANGE", &Shelf::on_tab_change, nullptr);
}

// Cancels the shelf's own requests by the same function and data pair they were queued with, since
// m_requests frees them right after this body. Queued moves are left to run: they hold the
// application and the data they need.
Shelf::~Shelf()
{
    if (m_menu) m_menu->destroy();
    GuiApp& app = get_application();
    for (const std::unique_ptr<Request>& request : m_requests) app.remove_timer(&Shelf::run_request, request.get());
    auto& live = live_shelves();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Compares addresses only and does not read through the pointer, so it may be given one whose
// shelf has been destroyed.
bool Shelf::is_alive(const Shelf* shelf)
{
    const auto& live = live_shelves();
    return std::find(live.begin(), live.end(), shelf) != live.end();
}

// Turns the marker's gap into the index for the move. Within one category the item is counted
// without itself, so gaps behind it shift down by one. In A B C D, moving B (found 1) to the gap
// before D (marker 3) gives 2; moving D (found 3) to gap 1 stays 1. Coming from elsewhere, nothing
// shifts and the marker is used as is. An item not found gives -1.
int Shelf::get_move_index(const int& dragged_slot, const int& slot, const CoreString& dragged_category,
                          const CoreString& category, const int& found, const int& marker_index)
{
    if (dragged_slot != slot || category != dragged_category) return marker_index;
    if (found < 0) return -1;
    return found < marker_index ? marker_index - 1 : marker_index;
}

void Shelf::schedule_move(const AppShelfItem& item, const int& slot, const CoreString& category, const bool& marker,
                          const int& index)
{
    auto move = std::make_unique<MoveRequest>();
    move->app = &get_application();
    move->item = item;
    move->slot = slot;
    move->category = category;
    move->marker = marker;
    move->index = index;
    // The raw address is taken before ownership moves into the list. The list must hold the
    // request before the timer can fire, as run_move() ignores addresses it does not know.
    MoveRequest* data = move.get();
    pending_moves().push_back(std::move(move));
    get_application().add_timer(0, &run_move, data, true);
}

// Takes the item twice: as it is now, so that it can be removed by its index, and as it should
// become. The named tab is selected once the change is made.
void Shelf::schedule_category_change(const AppShelfItem& item, const AppShelfItem& changed, const CoreString& tab)
{
    auto request = std::make_unique<Request>();
    request->kind = Request::CATEGORY;
    request->shelf = this;
    request->item = item;
    request->changed = changed;
    request->tab = tab;
    Request* data = request.get();
    m_requests.push_back(std::move(request));
    get_application().add_timer(0, &Shelf::run_request, data, true);
}

// A dropped script does not go straight into the shelf. The timer opens the edit window with the
// prepared item, and as that window is modal, it must not open inside the drop handler.
void Shelf::schedule_new_script(const AppShelfItem& item)
{
    auto request = std::make_unique<Request>();
    request->kind = Request::NEW_SCRIPT;
    request->shelf = this;
    request->item = item;
    Request* data = request.get();
    m_requests.push_back(std::move(request));
    get_application().add_timer(0, &Shelf::run_request, data, true);
}

void Shelf::run_request(void* data)
{
    // The shelf may be gone: its destructor cancelled its own requests, and
    // the live set keeps a stray call from reading it.
    Request* pending = static_cast<Request*>(data);
    // Asks the live shelves which of them owns the request, comparing addresses without reading
    // through the pointer. If none does, the call does nothing.
    for (const Shelf* shelf : live_shelves()) {
        Shelf& owner = const_cast<Shelf&>(*shelf);
        const auto found = std::find_if(owner.m_requests.begin(), owner.m_requests.end(),
                                        [&](const std::unique_ptr<Request>& r) { return r.get() == pending; });
        if (found == owner.m_requests.end()) continue;
        // Ownership is taken and the entry removed before any work, because the edit window or the
        // shelf's events can lead to new requests while this one is still in use.
        const std::unique_ptr<Request> request = std::move(*found);
        owner.m_requests.erase(found);
        GuiApp& app = owner.get_application();
        if (request->kind == Request::CATEGORY) {
            // The category is changed by removing the old item and adding the changed one, then
            // both steps are saved together. The removal goes by index, so it has to come before
            // the add.
            app.get_shelf().remove_item(request->item.get_index());
            app.get_shelf().add_item(request->changed);
            app.save_config();
            owner.select_tab_by_name(request->tab);
        } else {
            owner.open_edit_window(request->item, true);
        }
        // Leaves the loop at once: the work above may have created or destroyed shelves, and the
        // list being walked may have changed.
        return;
    }
}

// Tells the application's own toolbar shelf from others by a custom data value on the widget. That
// shelf alone reads its state from AppShelf and writes it back, and alone adjusts its height.
bool Shelf::is_application_toolbar() const
{
    CoreString value;
    const CoreCustomData::Key key = CoreCustomData::get_custom_data_key("application");
    return get_custom_data(key, value) && value == "2";
}

// Creates an empty page in the client area of the tab widget and lists it in m_panels. That list
// borrows the pointers, so rebuild() must clear it whenever it destroys the pages.
ShelfPanel& Shelf::add_panel(const CoreString& tab)
{
    ShelfPanel* panel = new ShelfPanel(*this, *m_tabs, m_tabs->get_client_x(), m_tabs->get_client_y(),
                                       m_tabs->get_client_width(), m_tabs->get_client_height());  // the tabs own it
    panel->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_tabs->add_tab(tab, panel, nullptr);
    m_panels.add(panel);
    return *panel;
}

// Replaces all pages with new ones for the current slot, view and style, then selects the former
// tab by name, as its position may have changed.
void Shelf::rebuild()
{
    m_rebuild_due = false;
    // The tab bar only hides its pages: the old ones would pile up, hidden,
    // for as long as the shelf lives.
    const CoreVector<ShelfPanel*> old = m_panels;
    // The tab widget lets go of the pages and the list is emptied before any page is destroyed, so
    // neither is left with a pointer to a freed panel.
    m_tabs->remove_all_tabs();
    m_panels.remove_all();
    for (ShelfPanel* panel : old) panel->destroy();
    if (m_view == VIEW_NONE) return;
    ShelfPanel* all = m_view == VIEW_ALL ? &add_panel("All") : nullptr;
    const std::vector<AppShelfCategory>* categories = shelf_data(get_application()).get_categories(m_slot);
    if (categories) {
        for (const AppShelfCategory& category : *categories) {
            // Letter case is ignored because the category chosen from the menu is in title case,
            // while the shelf data keeps its own spelling.
            if (m_view == VIEW_ONE_CATEGORY && !same_ignoring_case(category.get_name(), m_selected_category)) continue;
            ShelfPanel* panel = nullptr;
            // An empty category gets a tab only when it is marked as always shown. Other
            // categories get theirs below with their first item, so three categories of which one
            // is empty and unmarked give two tabs. In the "All" view the items share one page
            // instead.
            if (category.is_always_shown() && m_view != VIEW_ALL) panel = &add_panel(category.get_name());
            for (const AppShelfItem& item : category.get_items()) {
                if (all) {
                    all->add_item(item);
                    continue;
                }
                if (!panel) panel = &add_panel(category.get_name());
                panel->add_item(item);
            }
        }
    }
    m_tabs->enable_tabs_showing(m_view == VIEW_GROUP_BY_CATEGORY);
    for (ShelfPanel* panel : m_panels) {
        panel->update_icons(m_icon_size);
        panel->redraw();
    }
    // Passes the style on to the new panels, which start with their own default.
    set_style(m_style);
    select_tab_by_name(m_selected_tab);
    m_tabs->refresh_page();
    update_toolbar_height();
}

// Only sets a flag and marks the widget dirty, so several shelf events between two updates cost a
// single rebuild.
void Shelf::request_rebuild()
{
    m_rebuild_due = true;
    set_is_dirty(true);
}

// Either sign is enough for a rebuild. The flag carries the request through the update pass, where
// the dirty state may already be gone.
void Shelf::widget_update()
{
    // The update pass takes a widget off the dirty set before it calls it.
    if (m_rebuild_due || get_is_dirty()) rebuild();
}

// The toolbar shelf takes its state from the application each time it is shown. The application
// keeps one category name for both uses, so it is copied into the selected tab and the selected
// category, and the view decides which of them counts.
void Shelf::show()
{
    if (is_application_toolbar()) {
        const AppShelf& data = shelf_data(get_application());
        m_slot = data.get_slot();
        m_style = GuiShelfItem::Style(data.get_style());
        m_view = data.get_view();
        m_selected_tab = data.get_app_toolbar_category();
        m_selected_category = data.get_app_toolbar_category();
    }
    GuiWidget::show();
}

int Shelf::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_mouse_up && Gui::get_event_mouse_button() == 3) {
        show_menu();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void Shelf::set_style(const GuiShelfItem::Style& style)
{
    m_style = style;
    for (ShelfPanel* panel : m_panels) panel->set_style(style);
    update_application_shelf();
    redraw();
}

// Finds the tab without regard to case and keeps the tab's own spelling. Without a match the first
// tab is selected, and with no tabs the name is cleared, so m_selected_tab does not go on naming a
// tab that is not there.
void Shelf::select_tab_by_name(const CoreString& name)
{
    m_selected_tab = name;
    for (unsigned int i = 0; i < m_tabs->get_count(); ++i) {
        if (same_ignoring_case(m_tabs->get_tab_name(i), name)) {
            m_tabs->set_selected_tab(i);
            m_selected_tab = m_tabs->get_tab_name(i);
            update_application_shelf();
            return;
        }
    }
    if (m_tabs->get_count() > 0) {
        m_tabs->set_selected_tab(0);
        m_selected_tab = m_tabs->get_tab_name(0);
    } else {
        m_selected_tab.clear();
    }
    update_application_shelf();
}

// Writes the state that show() reads back. The single stored name is the chosen category in the
// one-category view and the selected tab in the others.
void Shelf::update_application_shelf()
{
    if (!is_application_toolbar()) return;
    AppShelf& data = shelf_data(get_application());
    data.set_slot(m_slot);
    data.set_style(int(m_style));
    data.set_view(m_view);
    const bool one = m_view == VIEW_ONE_CATEGORY && !m_selected_category.is_empty();
    data.set_app_toolbar_category(one ? m_selected_category : m_selected_tab);
}

void Shelf::update_toolbar_height()
{
    if (!is_application_toolbar()) return;
    const unsigned int selected = m_tabs->get_selected_tab();
    if (selected >= m_tabs->get_count()) return;
    ShelfPanel* panel = dynamic_cast<ShelfPanel*>(m_tabs->get_tab_widget(selected));
    if (!panel) return;
    // Tab header, one row of buttons and 6 extra pixels: a header of 24 and a row of 60 give a
    // height of 90. Position and width stay as they are. The event below tells listeners that the
    // size has changed.
    set_size(get_x(), get_y(), get_width(), m_tabs->get_tab_height() + panel->get_row_height() + 6);
    raise_event("EVT_ID_APPLICATION_SHELF_SIZE_CHANGE");
}

// Checks name, engine, path and file in turn, and logs and stops at the first that fails. The file
// is then read whole before anything runs, so a script that is too large, unreadable or cut by a
// null byte does not run in part.
void Shelf::run_script(GuiShelfItem& button)
{
    GuiApp& app = get_application();
    const CoreString& name = button.get_shelf_item().get_script_filename();
    // Said before the engine is looked for: without one a click said nothing.
    if (name.is_empty()) {
        CORE_LOG_ERROR("The script file path is empty.\n");
        return;
    }
    OfObject* engine = app.get_scripting_engine_object("ScriptingPython");
    ModuleScripting* scripting = engine ? dynamic_cast<ModuleScripting*>(engine->get_module()) : nullptr;
    if (!scripting) {
        CORE_LOG_ERROR("Shelf item '" << button.get_title() << "': no scripting engine is loaded to run '" << name
                                      << "'.\n");
        return;
    }
    // A name that the lookup folders do not resolve is named as written.
    const CoreString path = button.get_shelf_item().get_script_fullpath(app);
    if (path.is_empty()) {
        CORE_LOG_ERROR("Script file '" << name << "' not Found.\n");
        return;
    }
    // A folder, a FIFO or a device is no script: refused before opening.
    std::FILE* file = SysFilesystem::is_regular_file(path) ? std::fopen(path.get_data(), "rb") : nullptr;
    if (!file) {
        CORE_LOG_ERROR("Script file '" << path << "' not Found.\n");
        return;
    }
    // A shelf script is a few pages of text: one past the bound is refused
    // before it is read (and again should the file grow meanwhile), so a
    // click never fills the memory.
    std::string text;
    char block[4096];
    bool has_null = false;
    // The size on disk decides first, so a file that is too large skips the read loop altogether.
    bool too_large = SysFilesystem::get_file_size(path) > s_max_script_size;
    bool read_failed = false;
    try {
        for (size_t got; !too_large && !has_null && (got = std::fread(block, 1, sizeof(block), file)) > 0;) {
            has_null = std::memchr(block, '\0', got) != nullptr;
            // The sum is tested before the block is added, so the text does not grow past the
            // bound even if the file grows while it is read.
            too_large = text.size() + got > s_max_script_size;
            if (!too_large) text.append(block, got);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory is caught here so that the file is still closed and the failure is
        // reported like any other read error.
        read_failed = true;
    }
    // The stream's error state has to be asked for before fclose(), after which the stream may no
    // longer be used. fread() returns 0 both at the end of the file and on an error, so the loop
    // alone cannot tell them apart.
    read_failed = read_failed || std::ferror(file);
    std::fclose(file);
    if (too_large) {
        CORE_LOG_ERROR("Script file '" << path << "' is larger than " << s_max_script_size << " bytes: not run.\n");
        return;
    }
    if (read_failed) {
        CORE_LOG_ERROR("Script file '" << path << "' could not be read whole: not run.\n");
        return;
    }
    // The engine takes a C string: the text after a NUL would be dropped
    // and the script run cut short.
    if (has_null) {
        CORE_LOG_ERROR("Script file '" << path << "' holds a null byte: not run.\n");
        return;
    }
    // Drops carriage returns, so Windows line ends reach the engine as plain newlines.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    // Disabled during the run, so that a click handled while the script is busy does not start it
    // a second time.
    button.disable();
    scripting->execute_single_script(CoreString(text.c_str()));
    button.enable();
}

// Asks first, except for separators, which hold nothing worth a question. Any answer but Yes
// leaves the item in place. The button disappears through the shelf's removal event, not from
// here.
void Shelf::remove_item(const AppShelfItem& item)
{
    GuiApp& app = get_application();
    if (!item.is_separator()) {
        const AppDialog answer = app.message_box("Are you sure you want to remove this item?", "Remove Shelf Item",
                                                 AppDialog(AppDialog::VALUE_NO), 16);
        if (answer != AppDialog(AppDialog::VALUE_YES)) return;
    }
    shelf_data(app).remove_item(item.get_index());
    app.save_config();
}

void Shelf::open_edit_window(const AppShelfItem& item, const bool& is_new)
{
    GuiApp& app = get_application();
    CoreVector<CoreString> presets, categories;
    for (const auto& entry : get_preset_icons()) presets.add(entry.first);
    // A slot without categories gives null; the window then opens with an empty list.
    if (const std::vector<AppShelfCategory>* found = app.get_shelf().get_categories(m_slot))
        for (const AppShelfCategory& category : *found) categories.add(category.get_name());
    const int w = 530, h = 320;
    ShelfEditWindow* window =
        new ShelfEditWindow(app, 0, 0, w, h, item, categories, presets, is_new);  // destroys itself
    // Centers the window over the top window: with that at x 100 and 1530 wide, x becomes 100 +
    // (1530 - 530) / 2 = 600. Without a top window it stays at 0,0.
    if (const GuiWindow* top = app.get_top_window())
        window->set_size(top->get_x() + (top->get_width() - w) / 2, top->get_y() + (top->get_height() - h) / 2, w, h);
    window->show_modal();
}

void Shelf::show_menu()
{
    // The menu is rebuilt each time, so its check marks show the current state. The previous one
    // is kept until now because its click handler may still have needed it.
    if (m_menu) m_menu->destroy();
    m_menu = new GuiMenu(this);  // destroyed with the next menu or the shelf
    GuiMenu* slots = m_menu->add_sub_menu("Slot", nullptr);
    GuiMenuRadioGroup* slot_group = slots->create_radio_group();
    for (int n = 1; n <= AppShelf::SLOT_COUNT; ++n) {
        GuiMenuItem* entry = slots->add_item(CoreString("Slot ") + std::to_string(n).c_str());
        entry->set_radio_group(slot_group);
        // Slots are numbered from 1 for the user and from 0 in the data.
        entry->check(n - 1 == m_slot);
    }
    m_menu->add_separator("");
    GuiMenu* categories = m_menu->add_sub_menu("Category", nullptr);
    GuiMenuRadioGroup* category_group = categories->create_radio_group();
    GuiMenuItem* all = categories->add_item("All");
    all->set_radio_group(category_group);
    all->check(m_view == VIEW_ALL);
    GuiMenuItem* grouped = categories->add_item("Group By Category");
    grouped->set_radio_group(category_group);
    grouped->check(m_view == VIEW_GROUP_BY_CATEGORY);
    categories->add_separator("Categories");
    if (const std::vector<AppShelfCategory>* found = get_application().get_shelf().get_categories(m_slot)) {
        for (const AppShelfCategory& category : *found) {
            // The title, not the stored name, becomes the entry's name and so ends up in
            // m_selected_category. That is why the check below compares titles, while rebuild()
            // ignores case.
            const CoreString title = lower(category.get_name()).get_title();
            GuiMenuItem* entry = categories->add_item(title);
            entry->set_radio_group(category_group);
            entry->check(m_view == VIEW_ONE_CATEGORY && title == m_selected_category);
        }
    }
    GuiMenu* views = m_menu->add_sub_menu("View", nullptr);
    GuiMenuRadioGroup* view_group = views->create_radio_group();
    for (const GuiShelfItem::Style style : {GuiShelfItem::STYLE_ICONS, GuiShelfItem::STYLE_ICONS_WITH_TITLES}) {
        GuiMenuItem* entry = views->add_item(GuiShelfItem::get_style_name(style));
        entry->set_radio_group(view_group);
        entry->check(style == m_style);
    }
    m_menu->add_separator("");
    m_menu->add_item("Add Item...");
    m_menu->add_item("Add Separator");
    // Kept so that on_menu_click() can tell by address which submenu was used. The pointers belong
    // to the current menu and are replaced along with it.
    m_slot_menu = slots;
    m_category_menu = categories;
    m_view_menu = views;
    for (GuiMenu* menu : {m_menu, slots, categories, views})
        connect(*menu, "EVT_ID_MENU_CLICK", &Shelf::on_menu_click, nullptr);
    int x = 0, y = 0;
    Gui::get_mouse_screen_position(x, y);
    m_menu->popup(x, y);
}

// Acts on an entry by the name of its submenu and its text; an empty menu name stands for the top
// level. The texts must match those used in show_menu(), and a text that matches nothing there
// changes nothing.
void Shelf::choose_menu_entry(const CoreString& menu, const CoreString& entry)
{
    GuiApp& app = get_application();
    if (menu == "Slot") {
        for (int n = 1; n <= AppShelf::SLOT_COUNT; ++n) {
            if (entry != CoreString("Slot ") + std::to_string(n).c_str()) continue;
            // "Slot 3" gives slot 2. The view goes back to grouping, as a category chosen in the
            // old slot may not exist in the new one.
            m_slot = n - 1;
            m_view = VIEW_GROUP_BY_CATEGORY;
            update_application_shelf();
            request_rebuild();
            rebuild();
            update_toolbar_height();
        }
    } else if (menu == "Category") {
        if (entry == "All" || entry == "Group By Category") {
            m_view = entry == "All" ? VIEW_ALL : VIEW_GROUP_BY_CATEGORY;
            m_selected_category.clear();
        } else {
            m_view = VIEW_ONE_CATEGORY;
            // Holds the title-cased menu text, not the spelling in the shelf data.
            m_selected_category = entry;
        }
        update_application_shelf();
        request_rebuild();
        rebuild();
        update_application_shelf();
        update_toolbar_height();
    } else if (menu == "View") {
        for (const GuiShelfItem::Style style : {GuiShelfItem::STYLE_ICONS, GuiShelfItem::STYLE_ICONS_WITH_TITLES}) {
            if (entry != GuiShelfItem::get_style_name(style)) continue;
            set_style(style);
            rebuild();
            update_toolbar_height();
        }
    } else if (entry == "Add Item...") {
        // The new item starts in the current slot and tab. It is not added here: it goes to the
        // edit window, marked as new.
        AppShelfItem item;
        item.set_slot(m_slot);
        item.set_kind(1);
        item.set_category(m_selected_tab);
        item.set_working_directory(app.get_config().get_string("bin_dir", 0));
        open_edit_window(item, true);
    } else if (entry == "Add Separator") {
        app.get_shelf().add_separator(m_slot, m_selected_tab);
        app.save_config();
        update_application_shelf();
    }
}

// Rebuilding right here could destroy the button or panel whose own handler caused the change, so
// it is only requested.
void Shelf::on_shelf_changed(EventObject&, const CoreString&, void*) { request_rebuild(); }

void Shelf::on_tab_change(GuiTabWidget& tabs, const CoreString&, void*)
{
    const unsigned int selected = tabs.get_selected_tab();
    m_selected_tab = selected < tabs.get_count() ? tabs.get_tab_name(selected) : CoreString();
    update_application_shelf();
}

// The submenus share this handler and are told apart by address. A click in the main menu matches
// none of them and passes an empty name on.
void Shelf::on_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    const GuiMenuItem* chosen = menu.get_last_selected_item();
    if (!chosen) return;
    const CoreString sub = &menu == m_slot_menu       ? CoreString("Slot")
                           : &menu == m_category_menu ? CoreString("Category")
                           : &menu == m_view_menu     ? CoreString("View")
                                                      : CoreString();
    choose_menu_entry(sub, chosen->get_name());
}

// ---- Settings ----------------------------------------------------------------------------------------

void Shelf::save_settings(ParserGroup& group)
{
    // The order of the entries matters, because load_settings() applies them one after another.
    // "slot" resets the view, so it comes before "category_view", and "category_selected" is
    // accepted only once the view is the one-category view.
    group.add_entry("slot")->add_int(m_slot);
    // The tab is stored only where tabs are visible. In the other views it would name a page that
    // the view itself made.
    if (m_view == VIEW_GROUP_BY_CATEGORY && !m_selected_tab.is_empty())
        group.add_entry("tab_selected")->add_string(m_selected_tab);
    group.add_entry("style")->add_string(GuiShelfItem::get_style_name(m_style));
    group.add_entry("category_view")->add_string(get_view_name(m_view));
    if (m_view == VIEW_ONE_CATEGORY) group.add_entry("category_selected")->add_string(m_selected_category);
}

void Shelf::load_settings(const ParserGroup& group)
{
    rebuild();
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry& entry = *group.get_entry(i);
        const CoreString& name = entry.get_name();
        // Entries without a value are skipped, so the reads of value 0 below have something to
        // read.
        if (entry.get_value_count() < 1) continue;
        if (name == "slot") {
            const int slot = entry.get_int(0);
            // A slot out of range is ignored together with its view reset, and the shelf stays on
            // the slot it had.
            if (slot < 0 || slot >= AppShelf::SLOT_COUNT) continue;
            m_slot = slot;
            m_view = VIEW_GROUP_BY_CATEGORY;
            update_application_shelf();
            request_rebuild();
        } else if (name == "tab_selected") {
            const CoreString value = entry.get_string(0);
            // The shelf saves the tab's own name, so an exact match finds it.
            for (unsigned int t = 0; t < m_tabs->get_count(); ++t) {
                if (m_tabs->get_tab_name(t) == value) {
                    m_tabs->set_selected_tab(t);
                    m_selected_tab = m_tabs->get_tab_name(t);
                    break;
                }
            }
        } else if (name == "style") {
            const CoreString value = entry.get_string(0);
            // A style name that matches neither style leaves the current one in place.
            for (const GuiShelfItem::Style style : {GuiShelfItem::STYLE_ICONS, GuiShelfItem::STYLE_ICONS_WITH_TITLES})
                if (GuiShelfItem::get_style_name(style) == value) set_style(style);
        } else if (name == "category_view") {
            const CoreString value = entry.get_string(0);
            for (const int view : {VIEW_GROUP_BY_CATEGORY, VIEW_ALL, VIEW_ONE_CATEGORY, VIEW_NONE}) {
                if (get_view_name(view) != value) continue;
                m_view = view;
                // A category left from an earlier state is dropped, so it does not come back when
                // the view changes later.
                if (view != VIEW_ONE_CATEGORY) m_selected_category.clear();
                update_application_shelf();
                request_rebuild();
                break;
            }
        } else if (name == "category_selected") {
            // Counts only if a "category_view" entry before it has set the one-category view;
            // otherwise the name is cleared.
            if (m_view == VIEW_ONE_CATEGORY)
                m_selected_category = entry.get_string(0);
            else
                m_selected_category.clear();
            update_application_shelf();
            request_rebuild();
        }
    }
}
