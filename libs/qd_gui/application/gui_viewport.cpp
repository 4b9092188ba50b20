/*
 * Builds a docking pane that is either a leaf or a split. A leaf's grid holds the toolbar in its
 * upper row and the selected tab's host widget in the lower one; a split's grid cells hold child
 * viewports. Tab records are owned in m_tabs, and the toolbar's tab bar has to keep the same
 * order, because one index addresses both. select() is the common path that swaps hosts and
 * reloads the shared toolbar buttons from the chosen record. Tabs change viewport through a timer,
 * and closing a child raises an event on which its parent rebuilds its own grid.
 */
#include "qd_gui/application/gui_viewport.h"

#include <algorithm>

#include "qd_application/app_preferences.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/application/gui_viewport_toolbar.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_gui/application/gui_context_selection_toolbar.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_base/core_log.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(GuiViewport, GuiWidget)

const char* const GuiViewport::s_event_close = "EVT_ID_VIEWPORT_CLOSE";

// One queued tab move. The target owns it through m_pending_moves, while the source keeps a plain
// pointer in m_moves_out and the timer carries another, so whichever viewport goes first can find
// the move and cancel it.
struct GuiViewport::PendingMove {
    GuiViewport* source = nullptr;
    GuiViewport* target = nullptr;
    unsigned index = 0;
    unsigned position = 0;
};

namespace {
// The comma expression is there for its side effect: class_info() runs during static
// initialisation, and the constant itself just holds true.
const bool s_classes_made = (GuiViewport::class_info(), true);

// Checks the kind before the static_cast, so an object whose module is not a ModuleWidget gives
// null, as does a null object.
ModuleWidget* module_of(const OfObject* object)
{
    if (!object) return nullptr;
    ModuleObject* module = object->get_module();
    if (!module || !module->get_class_info().is_kindof(ModuleWidget::class_info())) return nullptr;
    return static_cast<ModuleWidget*>(module);
}

// Gives null for a plain GuiBasicViewportWidget, the host made for tabs without selection slots.
// Callers use that null to tell the two sorts of tab apart.
GuiViewportWidget* as_viewport_widget(GuiWidget* widget)
{
    if (!widget || !widget->get_class_info().is_kindof(GuiViewportWidget::class_info())) return nullptr;
    return static_cast<GuiViewportWidget*>(widget);
}

// Accepts a null widget, so callers can pass a toolbar button straight from its getter.
void set_enabled(GuiWidget* widget, const bool& enabled)
{
    if (!widget) return;
    if (enabled)
        widget->enable();
    else
        widget->disable();
}
}  // namespace

// ---- Construction and destruction --------------------------------------------------------------

GuiViewport* GuiViewport::create_viewport(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
{
    GuiViewport* viewport = new GuiViewport(parent, x, y, w, h);
    viewport->show();
    return viewport;
}

GuiViewport::GuiViewport(GuiWidget& parent, int x, int y, int w, int h) : GuiWidget(parent, x, y, w, h)
{
    build_grid_and_toolbar();
}

// The order matters: the floating window drops its pointer first, then the timers that carry this
// viewport are removed, and the tabs go while the grid that ensure_empty_host() needs is still
// there.
GuiViewport::~GuiViewport()
{
    if (GuiWidget* window = m_maximized_window.get()) {
        GuiFloatingWindow* floating = static_cast<GuiFloatingWindow*>(window);
        // The window may have maximised another viewport since, and that one's pointer must stay.
        if (floating->m_maximized_viewport == this) floating->forget_maximized_viewport(nullptr);
    }
    cancel_moves();
    if (m_grid) destroy_all_viewport_data();
    remove_all_connection();
}

// Serves both the constructor and clear(), which calls it again after destroying the old grid and
// toolbar.
void GuiViewport::build_grid_and_toolbar()
{
    // One column and two rows. Cells are addressed as (column, row), so (0, 0) is the toolbar and
    // (0, 1) the content of the selected tab.
    m_grid = new GuiGrid(*this, get_x(), get_y(), get_width(), get_height(), 1, 2);
    m_grid->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // The toolbar's row has a fixed height, so the user cannot drag it; the split methods make it
    // sizable again.
    m_grid->set_row_sizable(0, false);
    // After clear() the former empty host is still alive without a parent and is taken over
    // instead of making a second one.
    if (GuiEmptyViewportWidget* host = get_empty_host())
        host->set_parent(m_grid);
    else
        make_empty_host();
    m_toolbar = new GuiViewportToolbar(*m_grid, *this);
    connect(*m_toolbar, GuiTabEvents::s_close_tab, &GuiViewport::on_widget_closed_tab, nullptr);
    m_grid->set_row_height(0, int(m_toolbar->get_toolbar_height()) - 1);
    m_grid->set_widget(*m_toolbar, 0, 0);
}

void GuiViewport::make_empty_host()
{
    GuiEmptyViewportWidget* host = new GuiEmptyViewportWidget(*m_grid, 0, 0, 10, 10);
    host->set_module(nullptr, true);
    // Not placed yet: shown once a selection finds no tab.
    host->hide();
    // The handle reads null once the host is destroyed with its grid.
    m_empty_host = GuiWidgetHandle(*host);
}

// make_empty_host() fills the handle with this very type, which is what the cast relies on. The
// result is null before the first call and after the host is destroyed.
GuiEmptyViewportWidget* GuiViewport::get_empty_host() const
{
    return static_cast<GuiEmptyViewportWidget*>(m_empty_host.get());
}

// Puts the host back into the content cell if the grid has lost it. Nothing happens in a split
// viewport, for a host that now sits under another parent, or when the cell still holds it.
void GuiViewport::replace_host(GuiBasicViewportWidget& host)
{
    // Brought to the front, the host left the grid and came back: the grid
    // forgot its cell, and the host no longer followed the viewport's size
    // (a splitter drag left the tab's widgets where they were, drawn over
    // by nothing).
    if (m_type == TYPE_SINGLE && host.get_parent() == m_grid && m_grid->get_widget(0, 1) != &host)
        m_grid->set_widget(host, 0, 1);
}

// Makes the empty host if needed and puts it in the content cell. The methods that take away the
// last tab call this before its host is destroyed.
void GuiViewport::ensure_empty_host()
{
    // The handle may read null here because the host was destroyed along with an earlier grid.
    if (!get_empty_host()) make_empty_host();
    // A split viewport's cells hold its children.
    if (m_type != TYPE_SINGLE) return;
    GuiEmptyViewportWidget* host = get_empty_host();
    if (m_grid->get_widget(0, 1) != host) m_grid->set_widget(*host, 0, 1);
    if (is_shown()) host->show();
}

// False as well when there is no window at all. Callers then set m_pending_show and leave the
// showing to show().
bool GuiViewport::has_visible_window() const
{
    const GuiWindow* window = get_window();
    return window && window->is_shown();
}

// ---- Accessors -------------------------------------------------------------------------------------

GuiViewportTabWidget* GuiViewport::get_tabs() const { return m_toolbar ? m_toolbar->get_tab_bar() : nullptr; }

// Counts the tabs of the tab bar, not the records in m_tabs. The two can differ for a moment while
// a tab is being added, moved or removed.
unsigned GuiViewport::get_widget_count() const
{
    GuiViewportTabWidget* tabs = get_tabs();
    return tabs ? tabs->get_count() : 0u;
}

// Takes a signed index so that -1, the value for no current tab, can be passed and gives null.
GuiViewportData* GuiViewport::get_viewport_data(int index) const
{
    if (index < 0 || size_t(index) >= m_tabs.size()) return nullptr;
    return m_tabs[size_t(index)].get();
}

GuiViewportData* GuiViewport::get_current_viewport_data() const { return get_viewport_data(m_current_index); }

// Tested against the tab bar's count here and against m_tabs in get_viewport_data(), so an index
// known to just one of them gives null.
GuiBasicViewportWidget* GuiViewport::get_viewport_widget(unsigned index) const
{
    if (index >= get_widget_count()) return nullptr;
    GuiViewportData* record = get_viewport_data(int(index));
    return record ? record->m_host_widget : nullptr;
}

GuiBasicViewportWidget* GuiViewport::get_current_viewport_widget() const
{
    GuiViewportData* record = get_current_viewport_data();
    return record ? record->m_host_widget : nullptr;
}

const char* GuiViewport::get_type_name(const Type& type)
{
    switch (type) {
    case TYPE_SINGLE: return "TYPE_SINGLE";
    case TYPE_HORIZONTAL: return "TYPE_HORIZONTAL";
    case TYPE_VERTICAL: return "TYPE_VERTICAL";
    case TYPE_QUAD: return "TYPE_QUAD";
    }
    // Reached for a value outside the enumeration, since the switch has no default.
    return "TYPE_UNKNOWN";
}

unsigned long long GuiViewport::get_memory_size() const
{
    // The base class's figure is extended by this class's own fields and by one pointer for each
    // tab and child; the records and children behind those pointers are not counted.
    return GuiWidget::get_memory_size() + (sizeof(GuiViewport) - sizeof(GuiWidget)) +
           m_tabs.size() * sizeof(GuiViewportData*) + m_sub_viewports.get_count() * sizeof(GuiViewport*);
}

// ---- Tab records ---------------------------------------------------------------------------------------

std::unique_ptr<GuiViewportData> GuiViewport::get_new_viewport_widget(CoreString class_name, CoreString object_name,
                                                                      bool notify)
{
    // An empty name gives null, but a name the factory does not know still gives a record, one
    // with neither object nor host. Callers have to check m_object and m_host_widget, not just the
    // record.
    if (class_name.is_empty()) return nullptr;
    auto record = std::make_unique<GuiViewportData>();
    GuiApp& app = get_application();
    OfObjectFactory& factory = app.get_factory();
    if (factory.get_classes().exists(class_name)) {
        OfObject* object = factory.get_root().add_object(object_name, class_name, 0, 0);
        const AppPreferences& preferences = app.get_preferences();
        // The forced state wins over the default mode: "1" pauses and "2" runs whatever the mode
        // is, and any other value leaves it to the mode, where "0" pauses. With forced "2" and
        // mode "0" the tab starts running.
        const CoreString forced = preferences.get_string_value("evaluation", "forced_evaluation_state");
        const CoreString mode = preferences.get_string_value("evaluation", "default_evaluation_mode");
        if (forced == "1")
            record->m_evaluation_paused = true;
        else if (forced == "2")
            record->m_evaluation_paused = false;
        else
            record->m_evaluation_paused = mode == "0";
        // Watched from the start, so that m_object turns null if the object is destroyed during
        // the steps below.
        record->watch_object(object);
        if (ModuleWidget* module = module_of(object)) {
            const CoreVector<CoreString>& groups = module->get_selection_groups();
            // A module with at least one selection group gets a GuiViewportWidget as host and a
            // usable lock button; the others get the plain host.
            record->m_uses_selection_slots = groups.get_count() != 0;
            for (const CoreString& group : groups)
                if (group == AppSelection::get_global_group_label()) record->m_selection_locked = true;
            record->m_auto_evaluation = module->use_auto_evaluation();
            record->m_sticky_selection = module->use_sticky_selection();
        }
        if (const OfClass* cls = factory.get_classes().get(class_name)) record->m_label = cls->get_ui_name();
    }
    // Covers an unknown class and an object that could not be made. select() shows the empty host
    // for such a record.
    if (!record->m_object) return record;

    GuiBasicViewportWidget* host = nullptr;
    if (record->m_uses_selection_slots)
        host = new GuiViewportWidget(*m_grid, 0, 0, 10, 10, AppSelection::get_local_slot_label(), true);
    else
        host = new GuiBasicViewportWidget(*m_grid, 0, 0, 10, 10);
    // The host is a child of this grid, and the record keeps a plain pointer to it.
    // destroy_record() is where it gets destroyed.
    record->m_host_widget = host;
    ModuleWidget* module = module_of(record->m_object);
    if (module) record->m_content_widget = module->create_widget(*host);
    host->set_module(module, notify);
    // The new host takes the content cell at once, even before its tab is selected.
    if (m_grid->get_widget(0, 1) != host) m_grid->set_widget(*host, 0, 1);
    if (!m_loading) {
        if (has_visible_window()) {
            host->show();
            host->bring_to_front();
            if (GuiWidget* content = record->m_content_widget) {
                content->show();
                content->bring_to_front();
            }
            // Has to follow bring_to_front(), which can cost the host its grid cell.
            replace_host(*host);
            host->redraw();
        } else {
            // show() repeats the steps of the other branch later, for the tab that is current by
            // then.
            m_pending_show = true;
        }
    }
    record->m_object->set_state(0);
    return record;
}

// Adds a record and its tab together, so that m_tabs and the tab bar grow in step. An unknown
// class adds neither and returns null.
GuiViewportData* GuiViewport::select_class(CoreString class_name, bool notify)
{
    const OfClass* cls = get_application().get_factory().get_classes().get(class_name);
    GuiViewportData* made = nullptr;
    if (cls) {
        std::unique_ptr<GuiViewportData> record = get_new_viewport_widget(class_name, cls->get_object_default_name(),
                                                                          notify);
        if (record) {
            // Clears the lock that get_new_viewport_widget() sets for modules using the global
            // group, so a tab opened this way starts unlocked.
            record->m_selection_locked = false;
            made = record.get();
            // Stored before the tab is added and selected, so that the new tab's index already
            // leads to a record. The raw pointer stays good because moving a unique_ptr does not
            // move the record.
            m_tabs.push_back(std::move(record));
            GuiViewportTabWidget* tabs = get_tabs();
            tabs->add_tab(made->m_label, nullptr, nullptr);
            tabs->set_selected_tab(tabs->get_count() - 1);
        }
    }
    // The very first tab becomes current even if the caller does not select it.
    if (m_current_index == -1 && m_tabs.size() == 1) m_current_index = 0;
    return made;
}

void GuiViewport::create_and_add_widget(CoreString class_name, bool select_last, bool notify)
{
    GuiViewportData* record = select_class(class_name, notify);
    // With no tabs at all this passes -1, which select() turns into showing the empty host.
    if (select_last) select(int(get_widget_count()) - 1);
    if (record && record->m_object) record->m_object->set_state(0);
}

void GuiViewport::disconnect_content(GuiViewportData& record)
{
    if (record.m_content_widget) disconnect_all(*record.m_content_widget);
}

// Makes one tab current: hides the rest, puts the host in the content cell and reloads the
// toolbar. It may also be called again on the current tab just to refresh it.
void GuiViewport::select(int index)
{
    const int count = int(m_tabs.size());
    // An index out of range falls back to the first tab, or to -1 without tabs: with three tabs 5
    // becomes 0, and with none 0 becomes -1.
    if (index < 0 || index >= count) index = count > 0 ? 0 : -1;
    GuiViewportData* record = get_viewport_data(index);
    // A record without a host cannot be displayed, so it is treated like having no tab.
    if (!record || !record->m_host_widget) {
        m_current_index = -1;
        ensure_empty_host();
        return;
    }
    m_current_index = index;
    // The tabs share one cell, so the content and host of the others have to be hidden or they
    // could cover the chosen one.
    for (const std::unique_ptr<GuiViewportData>& other : m_tabs) {
        if (other.get() == record) continue;
        if (other->m_content_widget) other->m_content_widget->hide();
        if (other->m_host_widget) other->m_host_widget->hide();
    }
    if (GuiEmptyViewportWidget* empty = get_empty_host()) empty->hide();
    GuiBasicViewportWidget* host = record->m_host_widget;
    if (host->get_parent() != m_grid) host->set_parent(m_grid);
    if (!m_loading) {
        if (has_visible_window()) {
            host->show();
            host->bring_to_front();
            if (GuiWidget* content = record->m_content_widget) {
                content->show();
                content->bring_to_front();
            }
        } else {
            // Without a visible window the host is left as it is, and show() brings it up later.
            m_pending_show = true;
        }
    }
    // Comes after bring_to_front(), which can take the host out of its cell. In a split viewport
    // the cells belong to the children and are left alone.
    if (m_type == TYPE_SINGLE && m_grid->get_widget(0, 1) != host) m_grid->set_widget(*host, 0, 1);
    // One toolbar serves the tabs in turn, so the state of its lock, evaluation and sync buttons
    // has to be loaded from the record now current.
    refresh_lock_selection(record);
    refresh_evaluation_button(record);
    refresh_sync_global_selection_from_sticky_button(record);
    GuiViewportTabWidget* tabs = get_tabs();
    // Skipped when the tab bar already agrees, as it does when the selection started there.
    if (tabs && tabs->get_selected_tab() != unsigned(index)) tabs->set_selected_tab(unsigned(index));
    redraw();
}

// Leaves the old object before following the new one, so that at most one object is watched. Null
// just stops the watching.
void GuiViewportData::watch_object(OfObject* object)
{
    if (m_object) disconnect(*m_object, "EVT_ID_OF_OBJECT_DESTROY", &GuiViewportData::on_object_destroyed, nullptr);
    m_object = object;
    if (object) connect(*object, "EVT_ID_OF_OBJECT_DESTROY", &GuiViewportData::on_object_destroyed, nullptr);
}

void GuiViewportData::on_object_destroyed(OfObject& object, const CoreString&, void*)
{
    // Compared first, so that a late event from an object no longer watched does not clear the
    // present one.
    if (&object == m_object) m_object = nullptr;
}

// Takes the record over and frees it on return. The content is disconnected first, so that this
// viewport hears nothing from it while its object and host are taken down.
void GuiViewport::destroy_record(std::unique_ptr<GuiViewportData> record)
{
    if (!record) return;
    disconnect_content(*record);
    // The object may have been removed by others meanwhile: only the tab's
    // own object goes, not another that took its name since.
    if (OfObject* object = record->m_object) get_application().get_factory().get_root().remove_object(*object, false);
    if (record->m_host_widget) record->m_host_widget->destroy();
}

// Removes the record but not its tab: the caller has to remove that from the tab bar too. An index
// out of range, such as -1, is ignored.
void GuiViewport::remove(int index)
{
    if (index < 0 || size_t(index) >= m_tabs.size()) return;
    // The content cell gets the empty host while the last tab's host still exists, so that the
    // grid is not left holding a destroyed widget.
    if (m_tabs.size() == 1) ensure_empty_host();
    // Taken out of m_tabs before it is destroyed, so that code called during the destruction does
    // not find a half-destroyed tab there.
    std::unique_ptr<GuiViewportData> record = std::move(m_tabs[size_t(index)]);
    m_tabs.erase(m_tabs.begin() + index);
    destroy_record(std::move(record));
    // Keeps the index on the same tab when an earlier one goes: with tab 2 current, removing 1
    // gives 1 and removing 3 leaves 2. Removing the current tab 0 gives -1, so a new selection
    // must follow.
    if (m_current_index >= index) --m_current_index;
}

// Destroys the tabs from the front, one by one, with the tab bar emptied at the end. With three
// tabs and tab 1 current the index goes to 0, then to -1, and stays there.
void GuiViewport::destroy_all_viewport_data()
{
    while (!m_tabs.empty()) {
        if (m_tabs.size() == 1) ensure_empty_host();
        std::unique_ptr<GuiViewportData> record = std::move(m_tabs.front());
        m_tabs.erase(m_tabs.begin());
        destroy_record(std::move(record));
        if (m_current_index >= 0) --m_current_index;
    }
    if (GuiViewportTabWidget* tabs = get_tabs()) tabs->remove_all_tabs();
}

// Destroys the tabs without placing the empty host or changing m_current_index, unlike
// destroy_all_viewport_data(). fill_vewport_from() calls it and then selects a tab itself.
void GuiViewport::clean_pointer_items()
{
    for (const std::unique_ptr<GuiViewportData>& record : m_tabs)
        if (record) disconnect_content(*record);
    // Records are owned: those still here have nowhere else to go.
    std::vector<std::unique_ptr<GuiViewportData>> left;
    // m_tabs is empty from here on, so nothing called while the records are destroyed can reach
    // them through it.
    left.swap(m_tabs);
    for (std::unique_ptr<GuiViewportData>& record : left) destroy_record(std::move(record));
    if (GuiViewportTabWidget* tabs = get_tabs()) tabs->remove_all_tabs();
}

// Takes over the other viewport's tabs with their objects and widgets, after destroying its own.
// Splitting uses it to hand tabs down to the first child, and closing a child uses it to bring the
// survivor's tabs back up.
void GuiViewport::fill_vewport_from(GuiViewport& other)
{
    // Filling from itself would destroy the very tabs it is meant to take.
    if (&other == this) return;
    clean_pointer_items();
    GuiViewportTabWidget* tabs = get_tabs();
    std::vector<std::unique_ptr<GuiViewportData>> taken;
    taken.swap(other.m_tabs);
    for (std::unique_ptr<GuiViewportData>& record : taken) {
        tabs->add_tab(record->m_label, nullptr, nullptr);
        // The host has to become a child of this grid, or it would go down with the other
        // viewport's.
        if (record->m_host_widget) record->m_host_widget->set_parent(m_grid);
        other.disconnect_content(*record);
        m_tabs.push_back(std::move(record));
    }
    // The order was kept, so the other viewport's index means the same tab here.
    select(other.m_current_index);
    if (GuiViewportTabWidget* other_tabs = other.get_tabs()) other_tabs->remove_all_tabs();
}

// The target index counts in the finished order, because the record is erased before it is
// inserted: moving 0 to 2 in A, B, C, D gives B, C, D and then B, C, A, D.
void GuiViewport::move_viewport_data(unsigned from, unsigned to)
{
    if (from == to || from >= m_tabs.size() || to >= m_tabs.size()) return;
    std::unique_ptr<GuiViewportData> record = std::move(m_tabs[from]);
    m_tabs.erase(m_tabs.begin() + from);
    m_tabs.insert(m_tabs.begin() + to, std::move(record));
}

// Used once the last tab has gone, when there is no record the lock and sync buttons could act on.
void GuiViewport::disable_lock_and_sync()
{
    m_toolbar->set_lock_button_value(false, false);
    set_enabled(m_toolbar->get_lock_button(), false);
    set_enabled(m_toolbar->get_sync_button(), false);
}

// Replaces the current tab by a new one of the given class, or closes the current tab when the
// class is null.
void GuiViewport::on_select(const OfClass* cls)
{
    // Taken before select_class(), which can change m_current_index. With no current tab it is -1:
    // remove() ignores that, and select() falls back to the first tab.
    const int b = m_current_index;
    GuiViewportTabWidget* tabs = get_tabs();
    if (cls) {
        GuiViewportData* record = select_class(cls->get_name(), true);
        if (record && record->m_object) record->m_object->set_state(0);
        // The new tab was added last, so the old one still has index b. With A, B, C and b = 1 the
        // bar reads A, B, C, D, then A, C, D once B is removed, and A, D, C after the move below.
        remove(b);
        if (b >= 0) tabs->remove_tab(unsigned(b), false);
        if (tabs->get_count() > 0 && b >= 0) tabs->move_tab(tabs->get_count() - 1, unsigned(b), false);
        select(b);
        return;
    }
    remove(b);
    if (b >= 0) tabs->remove_tab(unsigned(b), false);
    if (tabs->get_count() == 0) disable_lock_and_sync();
}

// ---- Moving a tab from another viewport --------------------------------------------------------------

void GuiViewport::move_viewport_widget_from(GuiViewport& source, unsigned index, unsigned position)
{
    // The move is only queued here and runs from a timer of 0, so the code that asked for it, such
    // as a handler in the source's tab bar, does not have the tab taken away while it runs.
    auto move = std::make_unique<PendingMove>();
    move->source = &source;
    move->target = this;
    move->index = index;
    move->position = position;
    // Lets the source cancel the move if it is destroyed before the timer fires.
    source.m_moves_out.push_back(move.get());
    get_application().add_timer(0, &GuiViewport::timed_move_viewport_widget_from, move.get(), true);
    // Ownership passes to the target last. The pointers given out above stay valid, as the move
    // itself keeps its address.
    m_pending_moves.push_back(std::move(move));
}

void GuiViewport::timed_move_viewport_widget_from(void* data)
{
    // The record is live: destroying either viewport removes its timer.
    PendingMove* pending = static_cast<PendingMove*>(data);
    GuiViewport* target = pending->target;
    GuiViewport* source = pending->source;
    // Taken out of both lists before anything moves, so that a later cancel_moves() on either side
    // does not meet a finished move. It is freed when this method returns.
    std::unique_ptr<PendingMove> owned;
    for (auto it = target->m_pending_moves.begin(); it != target->m_pending_moves.end(); ++it)
        if (it->get() == pending) {
            owned = std::move(*it);
            target->m_pending_moves.erase(it);
            break;
        }
    std::vector<PendingMove*>& out = source->m_moves_out;
    out.erase(std::remove(out.begin(), out.end(), pending), out.end());
    // A viewport already being destroyed must neither give nor take tabs, so the move is dropped.
    if (!owned || target->is_recursive_destroyed() || source->is_recursive_destroyed()) return;
    target->do_move_viewport_widget_from(*source, owned->index, owned->position);
}

// Drops the queued moves in both directions, since a timer firing later would reach a destroyed
// viewport. Called by the destructor and by clear().
void GuiViewport::cancel_moves()
{
    GuiApp& app = get_application();
    // Moves into this viewport: it owns them, and each source still has to forget its pointer.
    for (std::unique_ptr<PendingMove>& move : m_pending_moves) {
        app.remove_timer(&GuiViewport::timed_move_viewport_widget_from, move.get());
        std::vector<PendingMove*>& out = move->source->m_moves_out;
        out.erase(std::remove(out.begin(), out.end(), move.get()), out.end());
    }
    m_pending_moves.clear();
    // Moves out of this viewport belong to their targets, so each is looked up and erased there.
    // The loop runs over a copy, with the member list already emptied.
    const std::vector<PendingMove*> out = m_moves_out;
    m_moves_out.clear();
    for (PendingMove* move : out) {
        // The timer goes first, because erasing the move below frees the data it carries.
        app.remove_timer(&GuiViewport::timed_move_viewport_widget_from, move);
        std::vector<std::unique_ptr<PendingMove>>& owned = move->target->m_pending_moves;
        for (auto it = owned.begin(); it != owned.end(); ++it)
            if (it->get() == move) {
                owned.erase(it);
                break;
            }
    }
}

// Carries a tab over with its object and widgets intact; only parent, owner and connections
// change. Both viewports select anew at the end.
void GuiViewport::do_move_viewport_widget_from(GuiViewport& source, unsigned index, unsigned position)
{
    // A tab dropped on its own bar is reordered by the bar itself.
    if (&source == this) return;
    // Checked now and not just when the move was queued, as the source may have lost tabs in
    // between.
    if (index >= source.m_tabs.size()) return;
    std::unique_ptr<GuiViewportData> record = std::move(source.m_tabs[index]);
    source.m_tabs.erase(source.m_tabs.begin() + index);
    GuiViewportData* moved = record.get();
    if (moved->m_content_widget) moved->m_content_widget->hide();
    get_tabs()->add_tab(moved->m_label, nullptr, nullptr);
    if (moved->m_host_widget) moved->m_host_widget->set_parent(m_grid);
    source.disconnect_content(*moved);
    m_tabs.push_back(std::move(record));

    // The record left first: the tab bar's change selects among the others.
    if (source.m_current_index >= int(index)) --source.m_current_index;
    // The bar loses its tab after the record has left m_tabs, so that its indices fit the records
    // again.
    if (GuiViewportTabWidget* source_tabs = source.get_tabs()) source_tabs->remove_tab(index, false);
    const int left = int(source.m_tabs.size());
    // Selects the tab that slid into the gap, or the one before it if the last was taken: of three
    // tabs, taking 0 selects 0 and taking 2 selects 1. Taking the sole tab passes -1, which brings
    // up the empty host.
    source.select(int(index) < left ? int(index) : int(index) - 1);
    source.redraw();
    if (left == 0) source.disable_lock_and_sync();

    GuiViewportTabWidget* tabs = get_tabs();
    if (tabs->get_count() > 0) {
        // The tab was added last and goes to the wanted place now. The returned index is the one
        // to select, as it may not be the position asked for.
        const unsigned r = tabs->move_tab(tabs->get_count() - 1, position, true);
        select(int(r));
    }
    if (moved->m_content_widget) moved->m_content_widget->show();
}

// Opens a floating window at the mouse position and queues the move of the tab into its viewport.
void GuiViewport::undock_tab(unsigned index)
{
    GuiApp& app = get_application();
    GuiWindow* event_window = app.get_event_window();
    GuiViewportData* record = get_viewport_data(int(index));
    if (!event_window || !record) return;
    int x = 0, y = 0;
    Gui::get_mouse_screen_position(x, y);
    GuiFloatingWindow* window =
        app.open_new_floating_widget_window(*event_window, CoreString(), record->m_label, x, y, 512, 384, true, nullptr);
    if (!window || !window->get_viewport()) return;
    // Remembered so that get_dock_target() can send the tab back. Being a handle, it does not
    // dangle if this viewport is destroyed meanwhile.
    record->m_undocked_from = GuiWidgetHandle(*this);
    window->get_viewport()->move_viewport_widget_from(*this, index, 0);
}

namespace {

// Whether the widget and every parent up to its window are shown.
bool seen(const GuiWidget& widget)
{
    for (const GuiWidget* w = &widget; w; w = w->get_parent()) {
        if (!w->is_shown()) return false;
        // The window's own state was tested just above, and what lies beyond it does not matter,
        // so the walk ends at the first window.
        if (w->is_kindof(GuiWindow::class_info())) return true;
    }
    return false;
}

// The leaf viewports below widget, outside its floating windows.
void find_leaves(GuiWidget& widget, std::vector<GuiViewport*>& out)
{
    // A viewport with children is not a leaf, so the search goes on below it. A leaf ends the
    // search on its branch and its contents are not looked at.
    if (auto* v = dynamic_cast<GuiViewport*>(&widget); v && v->get_sub_viewports().is_empty()) {
        out.push_back(v);
        return;
    }
    for (GuiWidget* child : widget.get_children())
        if (child && !child->is_kindof(GuiFloatingWindow::class_info())) find_leaves(*child, out);
}

} // namespace

GuiViewport* GuiViewport::get_dock_target() const
{
    // Without a current tab, index 0 finds no record in an empty viewport, and the choice is then
    // made among the leaves the user sees.
    return m_current_index >= 0 ? get_dock_target(unsigned(m_current_index)) : get_dock_target(0);
}

// Finds where a tab would go if docked. Null means docking is not possible: this viewport is not
// in a floating window, that window has no parent window, or the parent has no leaf.
GuiViewport* GuiViewport::get_dock_target(unsigned index) const
{
    GuiWindow* window = get_window();
    if (!window || !window->is_kindof(GuiFloatingWindow::class_info())) return nullptr;
    auto* over = dynamic_cast<GuiWindow*>(window->get_parent());
    if (!over) return nullptr;
    std::vector<GuiViewport*> leaves;
    find_leaves(*over, leaves);
    if (leaves.empty()) return nullptr;
    // Back where it came from, while that viewport is still a leaf there.
    if (const GuiViewportData* record = get_viewport_data(int(index)))
        if (GuiWidget* from = record->m_undocked_from.get())
            for (GuiViewport* leaf : leaves)
                if (leaf == from && !leaf->is_recursive_destroyed()) return leaf;
    // Else where the user sees it: an empty leaf, else the widest, which
    // has the most room for its title.
    GuiViewport* widest = nullptr;
    // The first visible leaf without tabs wins at once. Otherwise, with widths 300, 500 and 400,
    // the one of 500 is taken, and of two equally wide leaves the earlier stays.
    for (GuiViewport* leaf : leaves) {
        if (leaf->is_recursive_destroyed() || !seen(*leaf)) continue;
        if (leaf->get_widget_count() == 0) return leaf;
        if (!widest || leaf->get_width() > widest->get_width()) widest = leaf;
    }
    // With no leaf in sight, for instance under a hidden window, the first one found is used.
    return widest ? widest : leaves.front();
}

void GuiViewport::dock_tab(unsigned index)
{
    GuiViewport* target = get_dock_target(index);
    if (!target || index >= get_widget_count()) return;
    // The target's tab count is the position after its last tab, so the docked tab is appended.
    target->move_viewport_widget_from(*this, index, target->get_widget_count());
}

// ---- Splitting, closing, collapsing ------------------------------------------------------------------

GuiViewport* GuiViewport::make_child()
{
    GuiViewport* child = new GuiViewport(*m_grid, 0, 0, 500, 500);
    child->show();
    // Without tabs it shows the empty host.
    child->select(-1);
    set_enabled(child->m_toolbar->get_close_button(), true);
    // The order of adding counts: on_subview_close() works out a child's cell from its index here.
    m_sub_viewports.add(child);
    // A child closes itself by raising this event, and the parent then rebuilds its grid.
    connect(*child, s_event_close, &GuiViewport::on_subview_close, nullptr);
    return child;
}

// Clears the leaf layout ahead of a split: the content cell is freed and the toolbar hidden, not
// destroyed, because a collapse back to a leaf shows it again. False means it was split already.
bool GuiViewport::begin_split()
{
    if (m_type != TYPE_SINGLE) return false;
    m_grid->remove_widget(0, 1);
    if (GuiEmptyViewportWidget* empty = get_empty_host()) empty->hide();
    m_toolbar->hide();
    return true;
}

// Puts two children one above the other. The tabs go to the upper one and the lower one starts
// empty.
void GuiViewport::split_h()
{
    if (!begin_split()) return;
    // Until now this row had the toolbar's fixed height.
    m_grid->set_row_sizable(0, true);
    m_grid->set_row_ratio(0, 0.5);
    m_grid->set_row_ratio(1, 0.5);
    GuiViewport* top = make_child();
    top->fill_vewport_from(*this);
    m_grid->set_widget(*top, 0, 0);
    m_grid->set_widget(*make_child(), 0, 1);
    m_grid->set_style(GuiGrid::STYLE_BORDER);
    set_type(TYPE_HORIZONTAL);
}

// Puts two children side by side, the tabs going to the left one.
void GuiViewport::split_v()
{
    if (!begin_split()) return;
    // Turns the leaf's one column of two rows into two columns of one row.
    m_grid->remove_row(0);
    m_grid->add_column();
    m_grid->set_column_ratio(0, 0.5);
    m_grid->set_column_ratio(1, 0.5);
    GuiViewport* left = make_child();
    left->fill_vewport_from(*this);
    m_grid->set_widget(*left, 0, 0);
    m_grid->set_widget(*make_child(), 1, 0);
    m_grid->set_style(GuiGrid::STYLE_BORDER);
    set_type(TYPE_VERTICAL);
}

// Makes the four children column by column: indices 0 and 1 are the left column from top to
// bottom, 2 and 3 the right one. on_subview_close() depends on this order.
void GuiViewport::split_q()
{
    if (!begin_split()) return;
    m_grid->set_row_sizable(0, true);
    m_grid->set_row_ratio(0, 0.5);
    m_grid->set_row_ratio(1, 0.5);
    m_grid->add_column();
    m_grid->set_column_ratio(0, 0.5);
    m_grid->set_column_ratio(1, 0.5);
    GuiViewport* top_left = make_child();
    top_left->fill_vewport_from(*this);
    m_grid->set_widget(*top_left, 0, 0);
    m_grid->set_widget(*make_child(), 0, 1);
    m_grid->set_widget(*make_child(), 1, 0);
    m_grid->set_widget(*make_child(), 1, 1);
    m_grid->set_style(GuiGrid::STYLE_BORDER);
    set_type(TYPE_QUAD);
}

// A split viewport ignores this; it goes away as its children are closed.
void GuiViewport::close()
{
    if (m_type != TYPE_SINGLE) return;
    // A viewport maximised in a floating window goes back first, so that
    // the window keeps nothing of it.
    if (GuiWidget* window = m_maximized_window.get()) static_cast<GuiFloatingWindow*>(window)->restore_view();
    // Raised while this viewport still exists, as the parent's handler reads it to find out which
    // child is closing.
    raise_event(s_event_close);
    destroy();
}

// Closes the gap a child leaves. Of four children, the two in the untouched column move into a new
// split viewport; of two, this viewport takes over what the survivor holds, be it tabs or a
// further split.
void GuiViewport::on_subview_close(GuiViewport& child, const CoreString&, void*)
{
    if (m_type == TYPE_SINGLE) return;
    if (m_type == TYPE_QUAD) {
        int at = -1;
        for (unsigned i = 0; i < m_sub_viewports.get_count(); ++i)
            if (m_sub_viewports[i] == &child) at = int(i);
        if (at < 0 || m_sub_viewports.get_count() != 4) return;
        // Read now, because the grid is rebuilt below and its ratios would be lost.
        const double row0 = m_grid->get_row_ratio(0), row1 = m_grid->get_row_ratio(1);
        const double column0 = m_grid->get_column_ratio(0);
        GuiViewport* cells[4] = {m_sub_viewports[0], m_sub_viewports[1], m_sub_viewports[2], m_sub_viewports[3]};
        child.hide();
        m_grid->remove_all_widgets();
        m_grid->set_cell_count(1, 1);
        m_grid->set_style(GuiGrid::STYLE_NO_BORDER);
        m_grid->set_cell_count(2, 1);
        m_grid->set_column_ratio(1, column0);
        child.set_parent(nullptr);
        disconnect_all(child);
        child.destroy();
        m_sub_viewports.remove(unsigned(at));

        // Built by hand and not with split_h(), which would make two new children where the
        // existing pair has to move in.
        GuiViewport* column = new GuiViewport(*m_grid, 0, 0, 500, 500);
        column->show();
        set_enabled(column->m_toolbar->get_close_button(), true);
        column->set_type(TYPE_HORIZONTAL);
        connect(*column, s_event_close, &GuiViewport::on_subview_close, nullptr);
        GuiViewport* upper = nullptr;
        GuiViewport* lower = nullptr;
        m_sub_viewports.remove_all();
        // Indices 0 and 1 are the left column. Closing 1 leaves 0 as the whole left side, with 2
        // and 3 stacked on the right; closing 2 leaves 3 on the right, with 0 and 1 stacked on the
        // left.
        if (at < 2) {
            GuiViewport* kept = cells[at == 0 ? 1 : 0];
            m_grid->set_widget(*kept, 0, 0);
            m_grid->set_widget(*column, 1, 0);
            upper = cells[2];
            lower = cells[3];
            m_sub_viewports.add(kept);
            m_sub_viewports.add(column);
        } else {
            GuiViewport* kept = cells[at == 2 ? 3 : 2];
            m_grid->set_widget(*column, 0, 0);
            m_grid->set_widget(*kept, 1, 0);
            upper = cells[0];
            lower = cells[1];
            m_sub_viewports.add(column);
            m_sub_viewports.add(kept);
        }
        // Only this viewport's connections with the pair go: their own (to
        // their toolbars and their children) stay.
        disconnect_all(*upper);
        disconnect_all(*lower);
        // These are the steps of begin_split(), which would refuse here because the column's type
        // is already set.
        column->m_grid->remove_widget(0, 1);
        if (GuiEmptyViewportWidget* empty = column->get_empty_host()) empty->hide();
        column->m_toolbar->hide();
        column->m_grid->set_row_sizable(0, true);
        // The pair keeps the heights it had in the grid of four.
        column->m_grid->set_row_ratio(0, row0);
        column->m_grid->set_row_ratio(1, row1);
        column->m_sub_viewports.add(upper);
        column->m_sub_viewports.add(lower);
        upper->set_parent(column->m_grid);
        lower->set_parent(column->m_grid);
        column->m_grid->set_widget(*upper, 0, 0);
        column->m_grid->set_widget(*lower, 0, 1);
        column->m_grid->set_style(GuiGrid::STYLE_BORDER);
        for (GuiViewport* moved : {upper, lower}) {
            // From now on a closing member of the pair is the column's business, and the column
            // collapses by the two-child path below.
            column->connect(*moved, s_event_close, &GuiViewport::on_subview_close, nullptr);
            if (moved->m_toolbar) moved->m_toolbar->connect_buttons();
            moved->show();
        }
        // What remains is two columns, the same layout split_v() makes.
        set_type(TYPE_VERTICAL);
        m_grid->set_style(GuiGrid::STYLE_BORDER);
        return;
    }

    child.hide();
    GuiViewport* survivor = nullptr;
    for (GuiViewport* sub : m_sub_viewports)
        if (sub != &child) {
            survivor = sub;
            break;
        }
    // Without another child there is nothing to take over, so the grid is left alone.
    if (!survivor) return;
    m_sub_viewports.remove_all();
    m_grid->remove_all_widgets();
    m_grid->set_cell_count(1, 1);
    // Taken over before the contents, because select() and the rest of this method go by m_type.
    set_type(survivor->m_type);
    if (survivor->m_type == TYPE_SINGLE) {
        fill_vewport_from(*survivor);
        // Back to the leaf layout of toolbar row and content row; the select() at the end sees
        // that the current host is in its cell.
        m_grid->set_cell_count(1, 2);
        m_grid->set_row_sizable(0, false);
        m_grid->set_row_height(0, 20);
        m_grid->set_row_sizable(1, true);
        m_grid->set_widget(*m_toolbar, 0, 0);
        m_grid->set_style(GuiGrid::STYLE_NO_BORDER);
        m_toolbar->show();
    } else {
        GuiGrid& other = *survivor->m_grid;
        const unsigned columns = other.get_column_count(), rows = other.get_row_count();
        m_grid->set_cell_count(columns, rows);
        // The grandchildren become direct children here in the same order, which a survivor of
        // four needs for its index rule to hold.
        m_sub_viewports = survivor->m_sub_viewports;
        for (unsigned c = 0; c < columns; ++c)
            for (unsigned r = 0; r < rows; ++r) {
                GuiWidget* widget = other.get_widget(c, r);
                if (!widget) continue;
                // Read while the widget is still in the survivor's grid and set again once it has
                // its new cell.
                const RUzuzVec2<double> ratios = other.get_cell_ratios(c, r);
                widget->hide();
                widget->set_parent(m_grid);
                m_grid->set_widget(*widget, c, r);
                widget->show();
                m_grid->set_cell_ratios(c, r, ratios);
                // Closing a moved viewport has to reach this one now, since the survivor that used
                // to handle it is about to go.
                if (widget->get_class_info().is_kindof(GuiViewport::class_info()))
                    connect(*static_cast<GuiViewport*>(widget), s_event_close, &GuiViewport::on_subview_close, nullptr);
            }
        // The children have changed hands, so the survivor must not keep pointers to them when it
        // is destroyed.
        survivor->m_sub_viewports.remove_all();
    }
    disconnect_all(*survivor);
    survivor->destroy();
    // A split survivor's cells are this grid's now: only a leaf reselects.
    if (m_type == TYPE_SINGLE) select(m_current_index);
}

// ---- Geometry and state ----------------------------------------------------------------------------

bool GuiViewport::is_resizable() const { return m_grid && m_grid->get_style() == GuiGrid::STYLE_BORDER; }

// The grid's border style doubles as the flag that is_resizable() reads. Leaves are skipped, and a
// child already in the wanted state ends the recursion on its branch.
void GuiViewport::set_resizable(bool resizable)
{
    if (resizable == is_resizable()) return;
    if (m_type == TYPE_SINGLE) return;
    m_grid->set_style(resizable ? GuiGrid::STYLE_BORDER : GuiGrid::STYLE_NO_BORDER);
    for (GuiViewport* child : m_sub_viewports) child->set_resizable(resizable);
}

// Without notify just the flag and the button change; with it, the floating window or the
// application is asked to do the work.
void GuiViewport::set_maximize(bool value, bool notify)
{
    if (value == m_maximized) return;
    // Set before the window or the application is called, so that a call back with the same value
    // returns at once.
    m_maximized = value;
    if (notify) {
        GuiApp& app = get_application();
        GuiWindow* window = get_window();
        GuiFloatingWindow* floating = window && window->get_class_info().is_kindof(GuiFloatingWindow::class_info())
                                          ? static_cast<GuiFloatingWindow*>(window)
                                          : nullptr;
        if (value) {
            if (floating)
                floating->maximize_view(this);
            else
                app.maximize_view(this);
            // The space for the current tab has changed, so its host has to fit its contents
            // again.
            if (GuiBasicViewportWidget* host = get_current_viewport_widget()) host->resize_widget();
        } else if (floating) {
            floating->restore_view();
        } else {
            app.restore_view();
        }
    }
    m_toolbar->refresh_maximize_button();
}

void GuiViewport::show()
{
    GuiWidget::show();
    // Makes up for showing that select() or get_new_viewport_widget() put off while the window was
    // hidden. With no current record the flag stays set for the next call.
    if (m_pending_show) {
        if (GuiViewportData* record = get_current_viewport_data()) {
            if (GuiBasicViewportWidget* host = record->m_host_widget) {
                host->show();
                host->bring_to_front();
                if (GuiWidget* content = record->m_content_widget) {
                    content->show();
                    content->bring_to_front();
                }
                replace_host(*host);
                host->redraw();
            }
            m_pending_show = false;
        }
    }
    if (m_toolbar) m_toolbar->refresh_maximize_button();
}

void GuiViewport::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    if (m_grid) m_grid->resize(x, y, w, h);
}

// Selecting the current tab again reloads the toolbar from its record; a split viewport passes the
// request down to its leaves.
void GuiViewport::reset_controls()
{
    if (m_type == TYPE_SINGLE) {
        if (!m_tabs.empty()) select(m_current_index);
        return;
    }
    for (GuiViewport* child : m_sub_viewports) child->reset_controls();
}

// Returns the viewport to an empty leaf, with a new grid and toolbar, whatever it held before. It
// is hidden during the work and shown again only if it was shown at the start.
void GuiViewport::clear()
{
    const bool was_shown = is_shown();
    if (was_shown) hide();
    destroy_all_viewport_data();
    cancel_moves();
    for (GuiViewport* child : m_sub_viewports) {
        // Cleared before it is destroyed, so that its own children and tabs go first, down to the
        // leaves.
        child->clear();
        child->destroy();
    }
    m_sub_viewports.remove_all();
    set_type(TYPE_SINGLE);
    // The empty host outlives the grid it moves out of.
    if (GuiEmptyViewportWidget* empty = get_empty_host()) empty->set_parent(nullptr);
    m_grid->remove_all_connection();
    m_toolbar->remove_all_connection();
    m_toolbar->destroy();
    m_grid->destroy();
    build_grid_and_toolbar();
    // There is no tab yet, so lookups give null until one is added, and that one gets index 0.
    m_current_index = 0;
    set_enabled(m_toolbar->get_close_button(), false);
    if (was_shown) show();
}

// ---- Button handlers ---------------------------------------------------------------------------------

void GuiViewport::on_split_h(GuiWidget&, const CoreString&, void*) { split_h(); }
void GuiViewport::on_split_v(GuiWidget&, const CoreString&, void*) { split_v(); }
void GuiViewport::on_split_q(GuiWidget&, const CoreString&, void*) { split_q(); }
void GuiViewport::on_close(GuiWidget&, const CoreString&, void*) { close(); }

void GuiViewport::on_maximize(GuiWidget&, const CoreString&, void*)
{
    // Just gives the toolbar row its height again, by the same rule as build_grid_and_toolbar();
    // on_maximize_and_restore_button() is what switches the state.
    m_grid->resize_row(0, int(m_toolbar->get_toolbar_height()) - 1);
}

void GuiViewport::on_maximize_and_restore_button(GuiWidget&, const CoreString&, void*)
{
    set_maximize(!m_maximized, true);
}

void GuiViewport::on_widget_closed_tab(GuiViewportToolbar&, const CoreString&, void*)
{
    // Passed on under the same name as this viewport's own event, so that listeners need not know
    // the toolbar.
    raise_event(GuiTabEvents::s_close_tab);
}

// ---- Selection lock and sync ---------------------------------------------------------------------------

void GuiViewport::refresh_lock_selection(GuiViewportData* record)
{
    // Brings the toolbar button, the host's selection toolbar and the module in line with the
    // record's lock flag. It changes no flag itself, so callers set the flag first.
    if (!record) return;
    GuiViewportWidget* host = as_viewport_widget(record->m_host_widget);
    if (host) {
        const bool locked = record->m_selection_locked;
        host->get_context_selection_toolbar().set_is_shown(locked);
        host->show_toolbar(locked, m_loading);
        if (record->m_uses_selection_slots) {
            set_enabled(m_toolbar->get_lock_button(), true);
            m_toolbar->set_lock_button_value(locked, false);
        } else {
            set_enabled(m_toolbar->get_lock_button(), false);
        }
        // An unlocked tab follows its host's working context again, so the module is told which
        // one that is.
        if (!locked && record->m_object)
            if (ModuleWidget* module = module_of(record->m_object))
                module->on_application_context_change(const_cast<OfContext*>(host->get_working_context()));
    } else {
        // The plain host has no selection toolbar, so the button shows unlocked and cannot be
        // pressed.
        m_toolbar->set_lock_button_value(false, false);
        set_enabled(m_toolbar->get_lock_button(), false);
    }
    // Showing or hiding the selection toolbar changes the room left for the content.
    if (record->m_host_widget) record->m_host_widget->resize_widget();
}

void GuiViewport::lock_selection_button()
{
    m_toolbar->set_lock_button_value(true, false);
    // The button shows the tab locked: so is its record, or the next
    // selection of the tab would undo what the button shows.
    if (GuiViewportData* record = get_current_viewport_data())
        if (record->m_uses_selection_slots) record->m_selection_locked = true;
}

bool GuiViewport::get_selection_is_locked() const
{
    GuiViewportData* record = get_current_viewport_data();
    return record && record->m_selection_locked;
}

void GuiViewport::on_lock_selection(GuiWidget&, const CoreString&, void*)
{
    GuiViewportData* record = get_current_viewport_data();
    if (!record) return;
    // The button has already changed when this runs, so the record copies its value instead of
    // flipping its own.
    record->m_selection_locked = m_toolbar->get_lock_button()->get_value();
    refresh_lock_selection(record);
    if (GuiViewportWidget* host = as_viewport_widget(record->m_host_widget)) host->refresh_selection();
}

void GuiViewport::refresh_sync_global_selection_from_sticky_button(GuiViewportData* record)
{
    // Works only for modules that keep a sticky selection; a null record disables the button too.
    set_enabled(m_toolbar->get_sync_button(), record && record->m_sticky_selection);
}

// Makes the current module's sticky selection the application's global selection.
void GuiViewport::on_resyn_global_selection_from_sticky(GuiWidget&, const CoreString&, void*)
{
    GuiViewportData* record = get_current_viewport_data();
    if (!record) return;
    GuiViewportWidget* host = as_viewport_widget(record->m_host_widget);
    ModuleWidget* module = host ? host->get_module() : nullptr;
    if (!module) return;
    CoreVector<OfItem*> items;
    module->get_sticky_selection(items);
    AppSelection& selection = get_application().get_selection();
    // The last item's context becomes the slot's working context before the selection is set. An
    // empty list skips this but is still passed on below.
    if (items.get_count() != 0 && items[items.get_count() - 1])
        selection.set_slot_working_context(AppSelection::get_global_slot_label(),
                                           &items[items.get_count() - 1]->get_context());
    selection.set_selection(AppSelection::get_global_group_label(), AppSelection::get_global_slot_label(), items);
}

// ---- Keys and drops ----------------------------------------------------------------------------------

int GuiViewport::process_event(const CoreString& event)
{
    // Shortcuts count only for the viewport under the mouse, which keeps one key press from acting
    // on its neighbours.
    if (event == "EVT_ID_KEY_SHORTCUT" && Gui::is_mouse_over_widget(this)) {
        const int key = Gui::get_last_key_pressed();
        const bool ctrl = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
        const bool shift = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT);
        GuiViewportData* record = get_current_viewport_data();
        // F5 alone refreshes the selection, Ctrl+F5 switches the lock and Shift+F5 reloads the
        // module's settings; with both modifiers held, Ctrl wins. The key is used up even if the
        // tab supports none of these.
        if (key == Gui::KEY_ID_F5 && record) {
            if (ctrl) {
                if (record->m_object && record->m_uses_selection_slots) {
                    record->m_selection_locked = !record->m_selection_locked;
                    refresh_lock_selection(record);
                }
            } else if (shift) {
                if (ModuleWidget* module = module_of(record->m_object)) {
                    // The settings go out to a temporary group and straight back in, so the module
                    // runs its loading code with unchanged values.
                    ParserGroup settings("settings");
                    module->save_settings(settings);
                    module->load_settings(settings);
                }
            } else if (record->m_host_widget && record->m_uses_selection_slots) {
                record->m_host_widget->refresh_selection();
            }
            return 1;
        }
        if (key == ' ' && shift && is_shown()) {
            set_maximize(!m_maximized, true);
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == "EVT_ID_DND_ENTER") return 0;
    if (event == "EVT_ID_DND_DRAG") return 1;
    if (event == "EVT_ID_DND_LEAVE") {
        if (GuiViewportData* record = get_current_viewport_data())
            if (ModuleWidget* module = module_of(record->m_object)) module->dnd_leave();
        return 1;
    }
    if (event == "EVT_ID_DND_RELEASE") {
        if (GuiViewportData* record = get_current_viewport_data())
            if (ModuleWidget* module = module_of(record->m_object))
                if (module->dnd_release() && record->m_uses_selection_slots) {
                    // The module accepted the drop, so the tab is locked and stops following the
                    // global context.
                    record->m_selection_locked = true;
                    refresh_lock_selection(record);
                }
        return 1;
    }
    return GuiWidget::process_event(event);
}

// ---- Evaluation -------------------------------------------------------------------------------------------

void GuiViewport::refresh_evaluation_button(GuiViewportData* record)
{
    // Loads the evaluation buttons from the record. The paused flag must reach the toolbar before
    // refresh_evaluation_buttons() runs, as that draws on the toolbar's state.
    GuiViewportToolbar& bar = *m_toolbar;
    if (record && record->m_auto_evaluation) {
        bar.m_evaluation_paused = record->m_evaluation_paused;
        bar.m_pause_button->enable();
        bar.m_play_button->enable();
        bar.m_refresh_button->disable();
        bar.m_evaluation_available = true;
        // The module is set as well, since the flag may have been changed while another tab was
        // current.
        if (GuiViewportWidget* host = as_viewport_widget(record->m_host_widget))
            if (ModuleWidget* module = host->get_module()) module->auto_evaluation(!record->m_evaluation_paused);
    } else {
        bar.reset_evaluation_buttons();
    }
    bar.refresh_evaluation_buttons();
}

// The paused state lives in three places, the toolbar, the record and the module, and all three
// are set here. The record's copy is what select() restores later.
void GuiViewport::set_current_viewport_widget_auto_evaluation_pause_enabled(bool paused)
{
    GuiViewportData* record = get_current_viewport_data();
    if (!record) return;
    m_toolbar->m_evaluation_paused = paused;
    record->m_evaluation_paused = paused;
    m_toolbar->refresh_evaluation_buttons();
    if (GuiViewportWidget* host = as_viewport_widget(record->m_host_widget))
        if (ModuleWidget* module = host->get_module()) module->auto_evaluation(!paused);
}

void GuiViewport::on_evaluation_mode(GuiWidget&, const CoreString&, void*)
{
    set_current_viewport_widget_auto_evaluation_pause_enabled(true);
}

void GuiViewport::on_evaluation_play(GuiWidget&, const CoreString&, void*)
{
    set_current_viewport_widget_auto_evaluation_pause_enabled(false);
}

// Evaluates the current module on request and leaves the paused state as it is.
void GuiViewport::on_evaluation_refresh(GuiWidget&, const CoreString&, void*)
{
    GuiViewportData* record = get_current_viewport_data();
    if (!record) return;
    m_toolbar->refresh_evaluation_buttons();
    if (GuiViewportWidget* host = as_viewport_widget(record->m_host_widget))
        if (ModuleWidget* module = host->get_module()) module->refresh_evaluation();
}

// Applies an application-wide pause, play or refresh to each tab of this viewport, not just the
// current one. On a pause the toolbar and record flags become true, the play button goes off, the
// refresh button is enabled and the module gets auto_evaluation(false).
void GuiViewport::on_auto_eval_changed(AppBase&, const CoreString& event, void*)
{
    GuiViewportToolbar& bar = *m_toolbar;
    const bool refresh = event == "EVT_ID_APPLICATION_AUTO_EVAL_REFRESH";
    for (const std::unique_ptr<GuiViewportData>& record : m_tabs) {
        GuiViewportWidget* host = as_viewport_widget(record->m_host_widget);
        ModuleWidget* module = host ? host->get_module() : nullptr;
        if (event == "EVT_ID_APPLICATION_AUTO_EVAL_PAUSE")
            bar.m_evaluation_paused = true;
        else if (event == "EVT_ID_APPLICATION_AUTO_EVAL_PLAY")
            bar.m_evaluation_paused = false;
        else if (refresh) {
            // Looked up through the object and not the host, so tabs with a plain host are
            // refreshed too.
            if (ModuleWidget* own = module_of(record->m_object)) own->refresh_evaluation();
        } else
            CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_WARNING,
                                                   "GuiViewport::on_auto_eval_changed unrecognized event\n");
        record->m_evaluation_paused = bar.m_evaluation_paused;
        bar.m_pause_button->set_value(false);
        bar.m_play_button->set_value(!bar.m_evaluation_paused);
        bar.m_refresh_button->set_value(false);
        // Refreshing by hand makes sense only while evaluation is paused.
        set_enabled(bar.m_refresh_button, bar.m_evaluation_paused);
        // A refresh does not change the running state, so the module's automatic evaluation is
        // left alone.
        if (!refresh && module) module->auto_evaluation(!bar.m_evaluation_paused);
    }
}
