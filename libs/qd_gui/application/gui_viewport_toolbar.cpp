/*
 * Runs the bar of a viewport: a tab strip in the middle, with lock, evaluation, split, maximize
 * and close buttons around it. Button clicks go straight to viewport methods, while tab events and
 * the widget-class menu pass through the toolbar, which calls the viewport to select, add, remove,
 * dock or undock. Tab index and viewport record index must stay equal, so a change to one side is
 * followed by the same change to the other. Objects dropped on the tab strip are copied and
 * handled later from a timer, and until then removals in the object factory are watched so that no
 * dead pointer is used. Objects dropped on the toolbar itself go to the current tab's widget and
 * lock its selection.
 */
#include "qd_gui/application/gui_viewport_toolbar.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "qd_application/app_associations.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiViewportToolbar, GuiToolbar)

namespace {
// The comma expression calls class_info() during static initialisation and then yields true, so
// the class info is asked for at load time, before a toolbar is constructed.
const bool s_classes_made = (GuiViewportToolbar::class_info(), true);

// The sync and evaluation buttons draw no picture of their own yet.
const GuiIcon& blank_icon()
{
    // Static like the icon that is built on it, so the table of null pointers lasts as long as the
    // icon does.
    static const unsigned char* s_blocks[6] = {};
    static GuiIcon s_icon(s_blocks);
    return s_icon;
}

// What a widget-class menu entry stands for: a class by name, or an action.
const CoreCustomData::Key& menu_class_key()
{
    // Looked up once, on the first call, so that no other file's static initialisation order
    // matters.
    static const CoreCustomData::Key s_key = CoreCustomData::get_custom_data_key("viewport_menu_class");
    return s_key;
}
const CoreCustomData::Key& menu_action_key()
{
    static const CoreCustomData::Key s_key = CoreCustomData::get_custom_data_key("viewport_menu_action");
    return s_key;
}

// Null and objects of other classes both give nullptr, so callers can pass mixed drag data
// straight in. The cast is reached only after the class test.
const OfItem* as_item(const CoreBaseObject* object)
{
    if (!object || !object->is_kindof(OfItem::class_info())) return nullptr;
    return static_cast<const OfItem*>(object);
}

// The default widget class the associations name for the item, or empty.
CoreString default_widget_of(GuiApp& app, const CoreBaseObject* object)
{
    // An empty name means either that the object is not an item or that no default is associated
    // with it. Callers treat both as nothing to open.
    const OfItem* item = as_item(object);
    if (!item) return CoreString();
    return app.get_associations().get_default(*item, true, nullptr);
}

void set_enabled(GuiWidget* widget, const bool& enabled)
{
    if (!widget) return;
    if (enabled)
        widget->enable();
    else
        widget->disable();
}
}  // namespace

// ---- The tab bar ---------------------------------------------------------------------------------------

void DndViewportTabReleaseData::redraw()
{
    if (m_tab_bar) m_tab_bar->redraw();
}

GuiViewportTabWidget::GuiViewportTabWidget(GuiViewportToolbar& toolbar, const int& x, const int& y, const int& w,
                                           const int& h)
    : GuiTabWidget(toolbar, x, y, w, h), m_toolbar(toolbar)
{
}

GuiViewportTabWidget::~GuiViewportTabWidget()
{
    // The timers carry this bar.
    GuiApp& app = get_application();
    app.remove_timer(&GuiViewportTabWidget::on_drag_over_timer, this);
    // Each pending drop has its own timer, known by the callback and the record's address, so they
    // are removed one by one while the records still exist.
    for (const std::unique_ptr<DndViewportTabReleaseData>& drop : m_pending_drops)
        app.remove_timer(&GuiViewportTabWidget::on_drop_timer, drop.get());
    follow_removals(false);
}

// Starts or stops listening for removed objects and contexts. on_dnd_release starts it when a drop
// is queued, and on_drop_timer stops it when the last queued drop has been taken.
void GuiViewportTabWidget::follow_removals(const bool& follow)
{
    OfObjectFactory& factory = get_application().get_factory();
    for (const char* event : {"EVT_ID_OF_REMOVE_OBJECT", "EVT_ID_OF_REMOVE_CONTEXT"}) {
        if (follow)
            connect(factory, event, &GuiViewportTabWidget::on_factory_removal, nullptr);
        else
            disconnect(factory, event, &GuiViewportTabWidget::on_factory_removal, nullptr);
    }
}

// An object can be removed between the release and the timer that handles the drop. Its pointer is
// taken out of every pending drop here. A drop left with no objects stays queued, and do_drop then
// returns at once.
void GuiViewportTabWidget::on_factory_removal(OfObjectFactory& factory, const CoreString&, void*)
{
    OfContext* context = factory.get_last_event_context();
    OfItem* item = context ? context->get_last_event_item() : nullptr;
    if (!item) return;
    // Held as the base type, so the comparison below is between pointers of the same type as those
    // stored in the drop.
    const CoreBaseObject* gone = item;
    for (const std::unique_ptr<DndViewportTabReleaseData>& drop : m_pending_drops) {
        CoreVector<CoreBaseObject*> kept;
        for (CoreBaseObject* object : drop->m_items)
            if (object != gone) kept.add(object);
        drop->m_items = kept;
    }
}

void GuiViewportTabWidget::draw(GuiDc& base_dc)
{
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const RUzuzVec3<unsigned char>& fill = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
    // Background first, then the light line, then the tabs, so that the tabs are painted over
    // both. The fill starts two pixels down and the line one pixel down.
    dc.draw_rectf(get_x(), get_y() + 2, get_width(), get_height(), fill[0], fill[1], fill[2]);
    const RUzuzVec3<unsigned char>& line = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT);
    // The end point is the last column of the bar: with x 10 and width 100 the line runs from 10
    // to 109.
    dc.draw_line(get_x(), get_y() + 1, get_x() + get_width() - 1, get_y() + 1, line[0], line[1], line[2],
                 GuiWidgetDc::LINE_STYLE_SOLID);
    GuiTabWidget::draw(base_dc);
}

// Forgets the tab waiting to be opened, where -1 means none, and removes the timer that would have
// opened it.
void GuiViewportTabWidget::cancel_drag_over()
{
    m_drag_over_tab = -1;
    get_application().remove_timer(&GuiViewportTabWidget::on_drag_over_timer, this);
}

int GuiViewportTabWidget::process_event(const CoreString& event)
{
    // A press with no move before it: the tab under the pointer first, or a
    // right click on a tab found none.
    if (event == "EVT_ID_MOUSE_DOWN") GuiTabWidget::process_event("EVT_ID_MOUSE_MOVE");
    // The clicked tab is selected before the menu opens because the menu's Close, Undock and Dock
    // entries act on the current tab. The toolbar is passed as anchor rather than the tab bar,
    // which makes the menu appear at the mouse instead of under the add button. The base class
    // does not see this press.
    if (event == "EVT_ID_MOUSE_DOWN" && Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_RIGHT) &&
        get_over_tab_index() != unsigned(-1)) {
        m_toolbar.get_viewport().select(int(get_over_tab_index()));
        m_toolbar.popup_widget_menu(m_toolbar, is_over_add_tab_button() || get_count() == 0);
        return 1;
    }
    if (event == "EVT_ID_DND_LEAVE") cancel_drag_over();
    return GuiTabWidget::process_event(event);
}

// Keeps the viewport's records in the same order as the tabs. The base class answers with the
// index where the tab ended up, and that index is used rather than the requested one. For example,
// if selected tab 0 lands at 2, record 0 moves to 2 and the current index becomes 2.
unsigned int GuiViewportTabWidget::move_tab(const unsigned int& from, const unsigned int& to, bool refresh)
{
    // Read before the base call, which may change the selected index as it moves the tab.
    const bool was_selected = from == get_selected_tab();
    const unsigned int r = GuiTabWidget::move_tab(from, to, refresh);
    GuiViewport& viewport = m_toolbar.get_viewport();
    if (r != from) {
        viewport.move_viewport_data(from, r);
        if (was_selected && r != unsigned(-1)) viewport.m_current_index = int(r);
    }
    rebuild_layout(0);
    return r;
}

GuiWidget* GuiViewportTabWidget::get_tab_controled_widget(const unsigned int& index) const
{
    // This lookup relies on tab and record sharing an index. An index with no record gives null.
    GuiViewportData* record = m_toolbar.get_viewport().get_viewport_data(int(index));
    return record ? record->m_content_widget : nullptr;
}

bool GuiViewportTabWidget::is_valid_dnd_data()
{
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    // The last object decides, as it does in do_drop, so what is accepted here is what can open a
    // widget there.
    if (!data.is_empty() && !default_widget_of(get_application(), data[data.get_count() - 1]).is_empty()) return true;
    return GuiTabWidget::is_valid_dnd_data();
}

bool GuiViewportTabWidget::is_valid_dnd_data_from_external_tab()
{
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    // Compares class info addresses, so this is an exact match on the first object and not an
    // is_kindof test.
    return !data.is_empty() && data[0] && &data[0]->get_class_info() == &GuiTabWidget::class_info();
}

bool GuiViewportTabWidget::is_valid_dnd_data_over_tab()
{
    // One item among the dragged objects is enough, while do_drop later leaves out those that are
    // not items.
    for (const CoreBaseObject* object : get_dnd_event_data())
        if (as_item(object)) return true;
    return false;
}

int GuiViewportTabWidget::on_dnd_drag()
{
    // The base class runs for every drag event, but its answer counts only when the data holds no
    // item. With an item the drag is accepted with 1, even between tabs.
    const int answer = GuiTabWidget::on_dnd_drag();
    if (!is_valid_dnd_data_over_tab()) {
        m_drag_over_tab = -1;
        return answer;
    }
    const unsigned int over = get_drag_over_tab_index();
    GuiApp& app = get_application();
    if (over != unsigned(-1)) {
        // Restarted by every drag event over a tab: the tab opens once the
        // pointer rests there for half a second.
        app.remove_timer(&GuiViewportTabWidget::on_drag_over_timer, this);
        app.add_timer(500, &GuiViewportTabWidget::on_drag_over_timer, this, true);
    }
    // Over no tab this stores -1, since unsigned(-1) converts back to it. A timer still running
    // from an earlier tab then finds nothing to open.
    m_drag_over_tab = int(over);
    return 1;
}

void GuiViewportTabWidget::on_drag_over_timer(void* data)
{
    // Live: the bar removes this timer when the drag leaves or it goes.
    GuiViewportTabWidget& bar = *static_cast<GuiViewportTabWidget*>(data);
    // Nothing happens when the pointer has moved off the tabs or rests on the tab that is already
    // selected.
    if (bar.m_drag_over_tab != -1 && unsigned(bar.m_drag_over_tab) != bar.get_selected_tab()) {
        bar.m_toolbar.get_viewport().select(bar.m_drag_over_tab);
        bar.m_drag_over_tab = -1;
    }
}

int GuiViewportTabWidget::on_dnd_release()
{
    // Otherwise a tab the pointer was resting on could still open after the drop.
    cancel_drag_over();
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    if (data.is_empty()) return 0;
    // The work is put off to a timer, so the object list is stored in a record of its own. The
    // timer holds the record's address, which stays the same when the unique_ptr is moved into the
    // pending list.
    auto drop = std::make_unique<DndViewportTabReleaseData>(*this, data);
    get_application().add_timer(0, &GuiViewportTabWidget::on_drop_timer, drop.get(), true);
    m_pending_drops.push_back(std::move(drop));
    follow_removals(true);
    return GuiTabWidget::on_dnd_release();
}

int GuiViewportTabWidget::on_dnd_release_from_external_tab(GuiTabWidget& other)
{
    GuiWidget* parent = other.get_parent();
    // The other bar's viewport is reached through its parent, so a tab bar that does not sit in a
    // viewport toolbar is refused with 0.
    if (!parent || !parent->get_class_info().is_kindof(GuiViewportToolbar::class_info())) return 0;
    GuiViewport& source = static_cast<GuiViewportToolbar*>(parent)->get_viewport();
    // The tab that travels is the one selected in the other bar, and it lands at this bar's drop
    // index.
    m_toolbar.get_viewport().move_viewport_widget_from(source, other.get_selected_tab(), get_drop_index());
    rebuild_layout(0);
    redraw();
    return 1;
}

void GuiViewportTabWidget::on_drop_timer(void* data)
{
    // Live: the bar removes the timers of its drops when it goes.
    DndViewportTabReleaseData* drop = static_cast<DndViewportTabReleaseData*>(data);
    GuiViewportTabWidget& bar = *drop->m_tab_bar;
    // Ownership leaves the pending list before do_drop runs, so the list can change during the
    // drop without touching this record. The record is freed when this function returns.
    std::unique_ptr<DndViewportTabReleaseData> owned;
    for (auto it = bar.m_pending_drops.begin(); it != bar.m_pending_drops.end(); ++it)
        if (it->get() == drop) {
            owned = std::move(*it);
            bar.m_pending_drops.erase(it);
            break;
        }
    if (bar.m_pending_drops.empty()) bar.follow_removals(false);
    // A drop whose bar is already being destroyed is discarded.
    if (owned && !bar.is_recursive_destroyed()) bar.do_drop(*owned);
}

// Opens a new tab of the default widget class for the last dropped object, then hands all the
// dropped items to the widget in it.
void GuiViewportTabWidget::do_drop(const DndViewportTabReleaseData& drop)
{
    // The list may have been emptied by on_factory_removal since the release.
    if (drop.m_items.is_empty()) return;
    GuiApp& app = get_application();
    const CoreString name = default_widget_of(app, drop.m_items[drop.m_items.get_count() - 1]);
    if (name.is_empty()) return;
    GuiViewport& viewport = m_toolbar.get_viewport();
    // The flag covers just the select_class call and is lowered before the null test, so the early
    // return cannot leave it raised.
    viewport.m_loading = true;
    GuiViewportData* record = viewport.select_class(name, true);
    viewport.m_loading = false;
    if (!record) return;
    CoreVector<OfItem*> items;
    for (CoreBaseObject* object : drop.m_items)
        if (as_item(object)) items.add(static_cast<OfItem*>(object));
    GuiViewportData* current = viewport.get_current_viewport_data();
    if (current && current->m_host_widget &&
        current->m_host_widget->get_class_info().is_kindof(GuiViewportWidget::class_info())) {
        // The tab is locked to the dropped items before they are selected in it. The items are
        // then also given to the tab's module, when it is a widget module, through display_items.
        record->m_selection_locked = true;
        static_cast<GuiViewportWidget*>(current->m_host_widget)
            ->select_items_locally(items, AppSelection::get_global_group_label());
        if (record->m_object)
            if (ModuleObject* module = record->m_object->get_module())
                if (module->get_class_info().is_kindof(ModuleWidget::class_info()))
                    static_cast<ModuleWidget*>(module)->display_items(items);
    }
    // The new tab is taken to be the last one: with four widgets, index 3 is selected.
    viewport.select(int(viewport.get_widget_count()) - 1);
}

// ---- The toolbar -----------------------------------------------------------------------------------------

GuiViewportToolbar::GuiViewportToolbar(GuiWidget& parent, GuiViewport& viewport)
    : GuiToolbar(parent, parent.get_x(), parent.get_y(), parent.get_width(), "GuiToolbar"), m_viewport(&viewport)
{
    // Creation order matters on the left side: set_narrow hides whatever has an index below the
    // tab bar's, which means the buttons added before it.
    m_lock_button = create_check_button(GuiResource::navigator_lock_iconrc(), "Lock Selection", ANCHOR_LEFT);
    m_lock_button->disable();
    m_sync_button = create_button(blank_icon(), "Set Global Selection With Widget Sticky Selection", ANCHOR_LEFT);
    m_sync_button->disable();
    add_separator(ANCHOR_LEFT);
    m_play_button = create_check_button(blank_icon(), "Enable Evaluation", ANCHOR_LEFT);
    m_pause_button = create_check_button(blank_icon(), "Pause Evaluation", ANCHOR_LEFT);
    m_refresh_button = create_check_button(blank_icon(), "Refresh (Force Evaluation)", ANCHOR_LEFT);
    for (GuiCheckButton* button : {m_play_button, m_pause_button, m_refresh_button}) {
        button->set_value(false);
        button->disable();
    }

    m_tab_bar = new GuiViewportTabWidget(*this, 0, 0, 42, 18);
    m_tab_bar->set_display_focus(true);
    m_tab_bar->set_display_title_style(true);
    m_tab_bar->enable_add_tab_button(true);
    m_tab_bar->set_draw_decoration(false);
    m_tab_bar->set_tab_height(int(get_toolbar_height()));
    m_tab_bar->set_minimun_tab_witdh(50);
    m_tab_bar->enable_tabs_dragndrop(true);
    connect(*m_tab_bar, GuiTabEvents::s_close_tab, &GuiViewportToolbar::on_widget_closed_tab, nullptr);
    connect(*m_tab_bar, GuiTabEvents::s_on_tab_change, &GuiViewportToolbar::on_tab_change, nullptr);
    connect(*m_tab_bar, GuiTabEvents::s_on_close_tab_button, &GuiViewportToolbar::on_close_tab_button, nullptr);
    connect(*m_tab_bar, GuiTabEvents::s_on_new_tab_button, &GuiViewportToolbar::on_new_tab_button, nullptr);
    // s_tab_bar_width is the strip's normal width. set_narrow goes back to it when the bar is wide
    // again.
    add_widget(*m_tab_bar, ANCHOR_LEFT, true, unsigned(s_tab_bar_width));

    m_close_button = create_button(GuiResource::viewport_close_iconrc(), "Close Tabs", ANCHOR_RIGHT);
    m_close_button->disable();
    add_separator(ANCHOR_RIGHT);
    m_maximize_button = create_button(GuiResource::viewport_maximize_iconrc(), "Maximize (Shift+Space)", ANCHOR_RIGHT);
    m_split_vertical_button =
        create_button(GuiResource::viewport_split_vertical_iconrc(), "Split Vertical", ANCHOR_RIGHT);
    m_split_horizontal_button =
        create_button(GuiResource::viewport_split_horizontal_iconrc(), "Split Horizontal", ANCHOR_RIGHT);
    m_split_quad_button = create_button(GuiResource::viewport_split_quad_iconrc(), "Split Quads", ANCHOR_RIGHT);
    // Comes last because it dereferences the buttons created above.
    connect_buttons();
}

void GuiViewportToolbar::redraw()
{
    // Without a visible tab bar there is nothing to measure, so the recorded width and need are
    // left alone and the choice waits for a redraw while shown.
    if (!m_tab_bar || !is_shown()) {
        GuiToolbar::redraw();
        return;
    }
    // Decided again when the width or what the current tab needs changed:
    // laid out with every button first, the bar is narrow when that leaves
    // the tab bar less than its current tab's shortened title needs.
    const int need = m_tab_bar->get_least_width();
    if (get_width() != m_decided_width || need != m_decided_need) {
        m_decided_width = get_width();
        m_decided_need = need;
        set_narrow(false);
        // This redraw is the trial layout, and the width tested next is its result. If the tab
        // needs 80 and was given 60, the bar turns narrow and is drawn again below. If it was
        // given 80 or more, this drawing stands.
        GuiToolbar::redraw();
        if (get_laid_out_width(*m_tab_bar) >= need) return;
        set_narrow(true);
    } else {
        set_narrow(m_narrow);
    }
    GuiToolbar::redraw();
}

void GuiViewportToolbar::set_narrow(const bool& narrow)
{
    if (narrow != m_narrow) {
        m_narrow = narrow;
        // In a narrow bar the buttons before the tab bar go, and those after
        // it are left to the add-on menu: the tab bar takes the room but the
        // fold and add-on buttons'.
        const int end = get_item_index(*m_tab_bar);
        for (int i = 0; i < end; ++i) {
            if (narrow) hide_by_index(unsigned(i));
            else show_by_index(unsigned(i));
        }
    }
    // With a toolbar width of 300 the narrow strip gets 276, unless s_tab_bar_width is larger,
    // which is the lower limit.
    set_sized_widget_width(narrow ? std::max(s_tab_bar_width, get_width() - 24) : s_tab_bar_width);
}

// Connects through the viewport, so its own methods receive the clicks and the toolbar has no
// handlers for these buttons.
void GuiViewportToolbar::connect_buttons()
{
    GuiViewport& v = *m_viewport;
    const char* click = "EVT_ID_PUSH_BUTTON_CLICK";
    v.connect(*m_split_horizontal_button, click, &GuiViewport::on_split_h, nullptr);
    v.connect(*m_split_vertical_button, click, &GuiViewport::on_split_v, nullptr);
    v.connect(*m_split_quad_button, click, &GuiViewport::on_split_q, nullptr);
    v.connect(*m_maximize_button, click, &GuiViewport::on_maximize_and_restore_button, nullptr);
    v.connect(*m_close_button, click, &GuiViewport::on_close, nullptr);
    // Both events lead to the same handler, so it has to work out from the viewport's state which
    // way to go.
    v.connect(*this, "EVT_ID_TOOLBAR_MAXIMIZE", &GuiViewport::on_maximize, nullptr);
    v.connect(*this, "EVT_ID_TOOLBAR_MINIMIZE", &GuiViewport::on_maximize, nullptr);
    v.connect(*m_lock_button, "EVT_ID_CHECK_BUTTON_CLICK", &GuiViewport::on_lock_selection, nullptr);
    v.connect(*m_sync_button, click, &GuiViewport::on_resyn_global_selection_from_sticky, nullptr);
    const char* check = "EVT_ID_CHECK_BUTTON_CLICK";
    v.connect(*m_pause_button, check, &GuiViewport::on_evaluation_mode, nullptr);
    v.connect(*m_play_button, check, &GuiViewport::on_evaluation_play, nullptr);
    v.connect(*m_refresh_button, check, &GuiViewport::on_evaluation_refresh, nullptr);
    AppBase& app = v.get_application();
    // These come from the application and not from a button, so a change of evaluation mode made
    // elsewhere also reaches this viewport.
    for (const char* event : {"EVT_ID_APPLICATION_AUTO_EVAL_PLAY", "EVT_ID_APPLICATION_AUTO_EVAL_PAUSE",
                              "EVT_ID_APPLICATION_AUTO_EVAL_REFRESH"})
        v.connect(app, event, &GuiViewport::on_auto_eval_changed, nullptr);
}

// Shows m_evaluation_available and m_evaluation_paused on the buttons. Available and running: play
// is checked and refresh is disabled. Available and paused: play is unchecked and refresh can be
// clicked. Not available: both are unchecked and refresh is disabled.
void GuiViewportToolbar::refresh_evaluation_buttons()
{
    m_pause_button->set_value(false);
    if (m_evaluation_available) {
        m_play_button->set_value(!m_evaluation_paused);
        m_refresh_button->set_value(false);
        set_enabled(m_refresh_button, m_evaluation_paused);
    } else {
        m_play_button->set_value(false);
        m_refresh_button->set_value(false);
        m_refresh_button->disable();
    }
}

void GuiViewportToolbar::reset_evaluation_buttons()
{
    for (GuiCheckButton* button : {m_pause_button, m_play_button, m_refresh_button}) {
        button->disable();
        button->set_value(false);
    }
    // Cleared as well, so that a later refresh_evaluation_buttons does not check play again.
    m_evaluation_available = false;
}

// One button serves for maximize and restore, so its icon and tooltip follow the viewport's state.
// While maximized, splitting and closing are disabled.
void GuiViewportToolbar::refresh_maximize_button()
{
    GuiPushButton* splits[3] = {m_split_horizontal_button, m_split_vertical_button, m_split_quad_button};
    if (m_viewport->is_maximize()) {
        m_maximize_button->set_icon(&GuiResource::viewport_restore_iconrc());
        m_maximize_button->set_tooltip("Restore (Shift+Space)");
        for (GuiPushButton* button : splits) button->disable();
        m_close_button->disable();
        return;
    }
    m_maximize_button->set_icon(&GuiResource::viewport_maximize_iconrc());
    m_maximize_button->set_tooltip("Maximize (Shift+Space)");
    for (GuiPushButton* button : splits) button->enable();
    // The top viewport of a window neither closes nor maximises.
    GuiWidget* parent = m_viewport->get_parent();
    // Top means that the direct parent is a window. The split buttons were enabled before this
    // test, so a top viewport can still be split.
    const bool top = parent && parent->get_class_info().is_kindof(GuiWindow::class_info());
    set_enabled(m_close_button, !top);
    set_enabled(m_maximize_button, !top);
}

void GuiViewportToolbar::set_lock_button_value(const bool& value, const bool& notify)
{
    if (notify) {
        m_lock_button->set_value(value);
        return;
    }
    // The earlier mute state is put back rather than simply cleared, so a caller that had muted
    // the button finds it still muted.
    const bool was_mute = m_lock_button->is_mute();
    m_lock_button->set_mute(true);
    m_lock_button->set_value(value);
    m_lock_button->set_mute(was_mute);
}

void GuiViewportToolbar::on_widget_closed_tab(GuiTabWidget&, const CoreString&, void*)
{
    // Raised again as the toolbar's own event, so listeners need to know the toolbar but not the
    // tab bar inside it.
    raise_event(GuiTabEvents::s_close_tab);
}

void GuiViewportToolbar::on_tab_change(GuiTabWidget& tabs, const CoreString&, void*)
{
    // With no tab selected there is no index to pass on, and the viewport keeps its current one.
    if (tabs.get_selected_tab() != unsigned(-1)) m_viewport->select(int(tabs.get_selected_tab()));
}

void GuiViewportToolbar::on_close_tab_button(GuiTabWidget& tabs, const CoreString&, void*)
{
    // Read once and used for both removals, so that record and tab go under the same index. When
    // the last tab goes, the lock, sync and evaluation buttons are put back to their idle state.
    const unsigned clicked = tabs.get_clicked_tab_index();
    if (clicked == unsigned(-1)) return;
    m_viewport->remove(int(clicked));
    tabs.remove_tab(clicked, false);
    if (tabs.get_count() == 0) {
        m_viewport->disable_lock_and_sync();
        reset_evaluation_buttons();
    }
}

void GuiViewportToolbar::on_new_tab_button(GuiTabWidget&, const CoreString&, void*)
{
    // The tab bar as anchor makes the menu open under the add button.
    popup_widget_menu(*m_tab_bar, true);
}

// ---- The widget-class menu ---------------------------------------------------------------------------

void GuiViewportToolbar::build_widget_menu(GuiMenu& menu, bool add_mode)
{
    if (!add_mode) {
        // This entry carries no custom data and is recognised by its text in
        // apply_widget_menu_choice, so the two strings must match. Undock and Dock are told apart
        // by the action values "1" and "2".
        menu.add_item("Close");
        menu.add_separator(CoreString());
        GuiMenuItem* undock = menu.add_item("Undock");
        undock->set_custom_data(menu_action_key(), "1");
        // A floating window's tab goes back into the window it was undocked from.
        if (m_viewport->get_dock_target()) {
            GuiMenuItem* dock = menu.add_item("Dock");
            dock->set_custom_data(menu_action_key(), "2");
        }
    }
    // Sorted by UI name (byte order); of classes sharing a name the first
    // in class-name order stands for them.
    CoreArray<OfClass*> found = get_application().get_factory().get_classes().get_classes("Widget");
    std::vector<OfClass*> classes(found.begin(), found.end());
    std::stable_sort(classes.begin(), classes.end(), [](const OfClass* a, const OfClass* b) {
        const int by_ui = std::strcmp(a->get_ui_name().get_data(), b->get_ui_name().get_data());
        if (by_ui != 0) return by_ui < 0;
        return std::strcmp(a->get_name().get_data(), b->get_name().get_data()) < 0;
    });
    std::vector<OfClass*> listed;
    // Sorting has put equal UI names next to each other, so comparing with the last one kept finds
    // the duplicates.
    for (OfClass* cls : classes)
        if (listed.empty() || listed.back()->get_ui_name() != cls->get_ui_name()) listed.push_back(cls);

    const unsigned selected = m_tab_bar->get_selected_tab();
    // With no tab selected the index is unsigned(-1), which fails the count test and gives an
    // empty title.
    const CoreString selected_title =
        selected < m_tab_bar->get_count() ? m_tab_bar->get_tab_name(selected) : CoreString();
    std::set<std::string> added;
    bool separator_due = false;
    // One pass per class position takes that class's category, and a final
    // pass the empty category.
    for (size_t pass = 0; pass <= listed.size(); ++pass) {
        CoreString category;
        if (pass < listed.size()) {
            category = listed[pass]->get_category();
            separator_due = true;
            if (category.is_empty()) continue;
        }
        for (OfClass* cls : listed) {
            if (!cls->is_ui_creatable() || cls->get_category() != category) continue;
            const std::string ui = cls->get_ui_name().get_data();
            if (!added.insert(ui).second) continue;
            // The separator waits for the first entry that is really added, so a category without
            // creatable classes leaves no heading behind.
            if (separator_due) {
                menu.add_separator(category);
                separator_due = false;
            }
            GuiMenuItem* item = menu.add_item(cls->get_ui_name());
            item->set_icon(cls->get_icon());
            // The class name is stored because the choice is looked up by it later. The UI name is
            // just the label.
            item->set_custom_data(menu_class_key(), cls->get_name());
            if (!add_mode) {
                item->set_checkable(true);
                // The tick goes by title: the entry whose UI name equals the selected tab's name
                // is checked.
                item->check(cls->get_ui_name() == selected_title);
            }
        }
    }
}

// Entries are told apart in order: first those with an action value, then those with a class name,
// and what remains counts only if it is Close outside add mode. A null item, when nothing was
// chosen, changes nothing.
void GuiViewportToolbar::apply_widget_menu_choice(GuiMenuItem* item, bool add_mode)
{
    if (!item) return;
    GuiViewport& v = *m_viewport;
    CoreString value;
    if (item->get_custom_data(menu_action_key(), value)) {
        const unsigned selected = m_tab_bar->get_selected_tab();
        if (selected == unsigned(-1)) return;
        if (value == "2") v.dock_tab(selected);
        else v.undock_tab(selected);
        return;
    }
    if (!item->get_custom_data(menu_class_key(), value)) {
        if (add_mode || item->get_name() != "Close") return;
        // Read before the removal, which may change the current index. It can be -1, and then no
        // tab is removed.
        const int current = v.get_current_index();
        v.remove(current);
        if (current >= 0) m_tab_bar->remove_tab(unsigned(current), false);
        if (m_tab_bar->get_count() == 0) v.disable_lock_and_sync();
        return;
    }
    const OfClass* cls = get_application().get_factory().get_classes().get(value);
    if (!cls) {
        v.select(-1);
        return;
    }
    if (add_mode) {
        // Adding opens a new record and selects the last tab, while the path below passes the
        // class to on_select instead. The record or its object may be null, so both are tested
        // before the state is set.
        GuiViewportData* record = v.select_class(cls->get_name(), true);
        v.select(int(v.get_widget_count()) - 1);
        if (record && record->m_object) record->m_object->set_state(0);
        return;
    }
    v.on_select(cls);
}

void GuiViewportToolbar::popup_widget_menu(GuiWidget& anchor, bool add_mode)
{
    GuiMenu* menu = new GuiMenu(&anchor);
    // The handle gives null once the menu has been destroyed, which the raw pointer could not
    // tell.
    GuiWidgetHandle handle(*menu);
    build_widget_menu(*menu, add_mode);
    GuiWindow* window = get_window();
    if (&anchor == m_tab_bar && window) {
        // Screen position is the window's origin plus the bar's offset plus the add button's. With
        // window y 100, bar y 4, button y 2 and button height 18, the menu opens at 124.
        const int x = window->get_x() + m_tab_bar->get_add_tab_x() + m_tab_bar->get_x();
        const int y = window->get_y() + m_tab_bar->get_add_tab_y() + m_tab_bar->get_add_tab_height() +
                      m_tab_bar->get_y();
        menu->popup(x, y);
    } else {
        menu->popup(Gui::get_mouse_screen_position_x(), Gui::get_mouse_screen_position_y());
    }
    // The choice may have destroyed the menu with its owner.
    if (!handle.get()) return;
    GuiMenuItem* chosen = menu->get_last_selected_item();
    apply_widget_menu_choice(chosen, add_mode);
    // Applying the choice may have destroyed the menu too, so the handle is asked again. No member
    // is used after the choice, since the toolbar itself may have gone with its viewport.
    if (GuiWidget* left = handle.get()) left->destroy();
}

// ---- Drops on the toolbar ------------------------------------------------------------------------------

int GuiViewportToolbar::process_event(const CoreString& event)
{
    GuiViewportData* record = m_viewport->get_current_viewport_data();
    // Stays null unless the current tab holds a GuiViewportWidget, and without one drops on the
    // toolbar have no effect.
    GuiViewportWidget* host = record && record->m_host_widget &&
                                      record->m_host_widget->get_class_info().is_kindof(GuiViewportWidget::class_info())
                                  ? static_cast<GuiViewportWidget*>(record->m_host_widget)
                                  : nullptr;
    if (event == "EVT_ID_DND_ENTER") {
        if (!host) return 0;
        const int px = Gui::get_absolute_mouse_x(this);
        // Accepts the stretch strictly between the two buttons' left edges: with the lock at 4 and
        // the quad split at 200, positions 5 to 199 count.
        if (!(px > m_lock_button->get_x() && px < m_split_quad_button->get_x())) return 0;
        // Not from a widget of this same viewport.
        for (GuiWidget* w = get_dnd_widget(); w; w = w->get_parent())
            if (w->get_class_info().is_kindof(GuiViewport::class_info())) {
                // The nearest viewport above the dragged widget decides, and the walk ends there.
                // A drag that starts under another viewport is allowed.
                if (w == m_viewport) return 0;
                break;
            }
        const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
        if (data.is_empty()) return 0;
        // One null or foreign object refuses the whole drag, unlike the tab bar, which needs just
        // one item.
        for (const CoreBaseObject* object : data)
            if (!object || !object->is_kindof(OfObject::class_info())) return 0;
        return 1;
    }
    // The tests were made on entering, so moving within the toolbar is accepted without repeating
    // them.
    if (event == "EVT_ID_DND_DRAG") return 1;
    if (event == "EVT_ID_DND_RELEASE") {
        const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
        // A non-null host implies a non-null record, so the record needs no test of its own. The
        // lock flag is set before refresh_lock_selection receives the record. The release is
        // answered with 1 even when the selection is not valid.
        if (host && host->is_valid_selection(data)) {
            host->drop_items(data);
            record->m_selection_locked = true;
            m_viewport->refresh_lock_selection(record);
        }
        return 1;
    }
    return GuiToolbar::process_event(event);
}
