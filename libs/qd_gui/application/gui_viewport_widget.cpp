/*
 * Places a module's widget inside a viewport and feeds the module the selection it should show.
 * The basic class lays out the main widget and lets go of the module when its scene object is
 * destroyed; the derived class adds a toolbar that names the active selection slot. The local slot
 * lives in this widget's own per-group lists, while other slots live in the application's
 * AppSelection. Selection events, slot changes and item removals end in selection_changed, which
 * copies the active list, filters it by the module's classes and passes it on. Removals raised on
 * other threads are queued and drained in widget_update.
 */
#include "qd_gui/application/gui_viewport_widget.h"

#include "qd_application/app_gui_thread.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_array.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/fields/gui_context_field.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/application/gui_context_selection_toolbar.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(GuiBasicViewportWidget, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiViewportWidget, GuiBasicViewportWidget)

const char* const GuiViewportWidget::s_event_selection_changed = "EVT_ID_TOOLBAR_SELECTION_CHANGED";
const char* const GuiViewportWidget::s_event_context_changed = "EVT_ID_TOOLBAR_CONTEXT_CHANGED";
const char* const GuiViewportWidget::s_event_highlight_changed = "EVT_ID_TOOLBAR_HIGHLIGHT_CHANGED";

namespace {
// The comma expression runs both class_info functions while this file's statics are initialised,
// base class first; the stored value is just true.
const bool s_classes_made =
    (GuiBasicViewportWidget::class_info(), GuiViewportWidget::class_info(), true);

// The lists of this group are handled apart: they skip the class filters and, in
// selection_changed, the toolbar as well. The string is built once, on first use.
const CoreString& tools_group()
{
    static const CoreString s_tools("tools");
    return s_tools;
}

// A list with static lifetime, so that get_local_selection can return a reference even when a
// lookup yields nothing.
const CoreVector<OfItem*>& empty_items()
{
    static const CoreVector<OfItem*> s_empty;
    return s_empty;
}
}  // namespace

// The search starts with the widget itself, so a viewport widget returns itself. A null argument,
// or a chain with no such parent, gives null.
GuiViewportWidget* get_parent_viewport_widget(GuiWidget* widget)
{
    for (GuiWidget* w = widget; w; w = w->get_parent())
        if (w->get_class_info().is_kindof(GuiViewportWidget::class_info())) return static_cast<GuiViewportWidget*>(w);
    return nullptr;
}

// ---- GuiBasicViewportWidget ------------------------------------------------------------------

GuiBasicViewportWidget::GuiBasicViewportWidget(GuiWidget& parent, const int& x, const int& y, const int& w,
                                               const int& h)
    : GuiWidget(parent, x, y, w, h)
{
}

// Changes only the widget being laid out; the module and the watched object stay as they are. Null
// is accepted, as resize_widget then just redraws.
void GuiBasicViewportWidget::set_main_widget(GuiWidget* widget)
{
    m_main_widget = widget;
    resize_widget();
}

// Swaps the module in a fixed order: stop watching the old scene object, store the module, lay out
// its widget, then watch the new object. A null module also drops the main widget. The flag is
// ignored here; the derived class uses it to decide whether to send the selection.
void GuiBasicViewportWidget::set_module(ModuleWidget* module, const bool&)
{
    // The watched object is remembered apart from the module, so the disconnect reaches the very
    // object that was connected, and at most one is watched at a time.
    if (m_watched_object) {
        disconnect(*m_watched_object, "EVT_ID_OF_OBJECT_DESTROY", &GuiBasicViewportWidget::on_object_destroyed,
                   nullptr);
        m_watched_object = nullptr;
    }
    m_module = module;
    if (!module) {
        m_main_widget = nullptr;
        resize_widget();
        return;
    }
    m_main_widget = module->get_widget();
    resize_widget();
    // A module without a scene object is simply not watched.
    if (OfObject* object = module->get_scene_object()) {
        m_watched_object = object;
        connect(*object, "EVT_ID_OF_OBJECT_DESTROY", &GuiBasicViewportWidget::on_object_destroyed, nullptr);
    }
}

// Lets go of the module through the null path of set_module. An object that is not the current
// module's scene object is ignored.
void GuiBasicViewportWidget::on_object_destroyed(OfObject& object, const CoreString&, void*)
{
    if (m_module && m_module->get_scene_object() == &object) set_module(nullptr, true);
}

RUzuzVec4<int> GuiBasicViewportWidget::get_client_rect() const
{
    return RUzuzVec4<int>(get_x(), get_y(), get_width(), get_height());
}

void GuiBasicViewportWidget::resize_widget()
{
    if (m_main_widget) {
        // The vector carries x, y, width and height in that order, so z and w are sizes and not a
        // far corner.
        const RUzuzVec4<int> r = get_client_rect();
        m_main_widget->resize(r.x, r.y, r.z, r.w);
    }
    redraw();
}

void GuiBasicViewportWidget::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    resize_widget();
}

void GuiBasicViewportWidget::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const RUzuzVec3<unsigned char>& c =
        get_color_scheme().get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW);
    // The cast is unchecked, so the drawing context passed in must be a GuiWidgetDc.
    static_cast<GuiWidgetDc&>(dc).draw_rectf(get_x(), get_y(), get_width(), get_height(), c.x, c.y, c.z);
}

// ---- GuiViewportWidget: construction ---------------------------------------------------------------

GuiViewportWidget::GuiViewportWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiViewportWidget(parent, x, y, w, h, AppSelection::get_local_slot_label(), true)
{
}

// With slots, the widget starts on the global slot, and the slot given is only what the toolbar
// falls back to once the global flag is cleared.
GuiViewportWidget::GuiViewportWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                                     const CoreString& slot, const bool& with_slots)
    : GuiBasicViewportWidget(parent, x, y, w, h)
{
    // The width of 500 lasts only until the first resize, which gives the toolbar the widget's
    // width. The height of 23 is handed back unchanged there.
    m_toolbar = new GuiContextSelectionToolbar(*this, slot, x, y, 500, 23, with_slots);
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    if (with_slots) m_toolbar->set_use_global(true);

    // These four events can change how much height the toolbar takes, so they share one handler
    // that lays out the main widget again.
    for (const char* name : {"EVT_ID_TOOLBAR_MAXIMIZE", "EVT_ID_TOOLBAR_MINIMIZE", "EVT_ID_WIDGET_SHOW",
                             "EVT_ID_WIDGET_HIDE"})
        connect(*m_toolbar, name, &GuiViewportWidget::on_toolbar_size, nullptr);
    connect(*m_toolbar, GuiContextSelectionToolbar::s_event_slot_changed,
            &GuiViewportWidget::on_selection_slot_changed, nullptr);
    connect(*m_toolbar, GuiContextSelectionToolbar::s_event_sync_with_global,
            &GuiViewportWidget::on_sync_with_global_selection, nullptr);
    connect(*m_toolbar, GuiContextSelectionToolbar::s_event_context_changed, &GuiViewportWidget::on_context_changed,
            nullptr);
    GuiApp& app = get_application();
    connect(app.get_selection(), AppSelection::s_event_reset, &GuiViewportWidget::on_selection_reset, nullptr);
    connect(app, AppSelection::s_event_changed, &GuiViewportWidget::on_selection_changed, nullptr);
    // The factory is kept so that disconnect_scene can reach it without asking the application; a
    // null value means already disconnected.
    m_factory = &app.get_factory();
    connect(*m_factory, "EVT_ID_OF_REMOVE_OBJECT", &GuiViewportWidget::on_remove_item, nullptr);
    connect(*m_factory, "EVT_ID_OF_REMOVE_CONTEXT", &GuiViewportWidget::on_remove_item, nullptr);
    connect(*m_factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &GuiViewportWidget::on_remove_all, nullptr);
    register_edit_actions();
}

GuiViewportWidget::~GuiViewportWidget()
{
    // Removals may be raised on other threads: once disconnected (which
    // waits for calls in progress) none reaches the queue freed below.
    disconnect_scene();
}

// Can be called more than once: the first call clears m_factory and later ones return at once.
// Only connections to the factory are cut here.
void GuiViewportWidget::disconnect_scene()
{
    if (!m_factory) return;
    disconnect_all(*m_factory);
    m_factory = nullptr;
}

// Undo and Redo are registered with a null widget because they act on the application's command
// manager, while the other actions work on this viewport widget.
void GuiViewportWidget::register_edit_actions()
{
    struct Entry {
        const char* name;
        const char* shortcut;
        void (*handler)(GuiWidget&, const GuiAction&, void*);
        bool with_widget;
    };
    const Entry entries[] = {
        {"Paste", "ctrl+v", &GuiViewportWidget::on_paste, true},
        {"Copy", "ctrl+c", &GuiViewportWidget::on_copy, true},
        {"Copy With Dependencies", "ctrl+shift+d", &GuiViewportWidget::on_copy_with_dependencies, true},
        {"Cut", "ctrl+x", &GuiViewportWidget::on_cut, true},
        {"Instantiate", "ctrl+i", &GuiViewportWidget::on_instantiate, true},
        {"Undo", "ctrl+z", &GuiViewportWidget::on_undo, false},
        {"Redo", "shift+ctrl+z", &GuiViewportWidget::on_redo, false},
    };
    for (const Entry& e : entries)
        register_action(e.name, e.handler, e.shortcut, CoreString(), e.with_widget ? this : nullptr, nullptr);
}

void GuiViewportWidget::on_paste(GuiWidget& widget, const GuiAction&, void*) { GuiItemActions::paste_items(widget); }
void GuiViewportWidget::on_copy(GuiWidget& widget, const GuiAction&, void*)
{
    GuiItemActions::copy_items(widget, false);
}
void GuiViewportWidget::on_copy_with_dependencies(GuiWidget& widget, const GuiAction&, void*)
{
    GuiItemActions::copy_items(widget, true);
}
void GuiViewportWidget::on_cut(GuiWidget& widget, const GuiAction&, void*) { GuiItemActions::cut_items(widget); }
void GuiViewportWidget::on_instantiate(GuiWidget& widget, const GuiAction&, void*)
{
    GuiItemActions::instantiate_items(widget);
}

// With nothing to undo it returns before the log call, so the log lists only undos that were
// carried out. on_redo works the same way.
void GuiViewportWidget::on_undo(GuiWidget& widget, const GuiAction&, void*)
{
    OfCommandManager& commands = widget.get_application().get_command_manager();
    if (!commands.is_undoable()) return;
    commands.undo();
    if (core_log_admits(CoreLogHandler::LEVEL_INFO))
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_INFO, "Undo()\n");
}

void GuiViewportWidget::on_redo(GuiWidget& widget, const GuiAction&, void*)
{
    OfCommandManager& commands = widget.get_application().get_command_manager();
    if (!commands.is_redoable()) return;
    commands.redo();
    if (core_log_admits(CoreLogHandler::LEVEL_INFO))
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_INFO, "Redo()\n");
}

// ---- Geometry ----------------------------------------------------------------------------------------

RUzuzVec4<int> GuiViewportWidget::get_client_rect() const
{
    // A hidden toolbar takes no height. With the widget at y 100 and 400 high, a shown toolbar of
    // 23 leaves the main widget y 123 and height 377.
    const int t = m_toolbar && m_toolbar->is_shown() ? m_toolbar->get_height() : 0;
    return RUzuzVec4<int>(get_x(), get_y() + t, get_width(), get_height() - t);
}

// Calls GuiWidget::resize directly, passing over the basic class, so the main widget is laid out
// once. The toolbar keeps its height, which is the height the client rectangle has just left out.
void GuiViewportWidget::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    resize_widget();
    if (m_toolbar) m_toolbar->resize(x, y, w, m_toolbar->get_height());
}

void GuiViewportWidget::on_toolbar_size(GuiContextSelectionToolbar&, const CoreString&, void*) { resize_widget(); }

// ---- Slots and lists ---------------------------------------------------------------------------------

const CoreString& GuiViewportWidget::get_active_selection_slot() const
{
    return m_toolbar->get_active_selection_slot();
}

// Choosing the global slot only sets the toolbar's flag and passes it no new slot of its own. For
// another slot the flag has to be cleared as well, or the global slot would stay the active one.
void GuiViewportWidget::set_active_selection_slot(const CoreString& slot)
{
    if (slot == AppSelection::get_global_slot_label()) {
        m_toolbar->set_use_global(true);
        return;
    }
    m_toolbar->set_use_global(false);
    m_toolbar->set_current_selection_slot(slot);
}

// Returns a reference to a stored list, not a copy. Code that may change the selection while using
// the result has to copy it first, as selection_changed does.
const CoreVector<OfItem*>& GuiViewportWidget::get_selection(const CoreString& group, const CoreString& slot) const
{
    if (slot == AppSelection::get_local_slot_label()) return get_local_selection(group);
    return get_application().get_selection().get_items(group, slot);
}

const CoreVector<OfItem*>& GuiViewportWidget::get_active_selection() const
{
    return get_selection(AppSelection::get_global_group_label(), get_active_selection_slot());
}

const CoreVector<OfItem*>& GuiViewportWidget::get_active_selection(const CoreString& group) const
{
    return get_selection(group, get_active_selection_slot());
}

// Finds or creates: asking for an unknown group stores an empty list for it, even though the
// method is const. Such a group is then also written by save_settings, as an entry without names.
const CoreVector<OfItem*>& GuiViewportWidget::get_local_selection(const CoreString& group) const
{
    if (const CoreVector<OfItem*>* found = m_local_selections.find(group)) return *found;
    m_local_selections.set(group, CoreVector<OfItem*>());
    // Looked up again because the reference returned must be to the list held in the map, not to
    // the temporary given to set.
    const CoreVector<OfItem*>* made = m_local_selections.find(group);
    return made ? *made : empty_items();
}

void GuiViewportWidget::set_local_selection(const CoreString& group, const CoreVector<OfItem*>& items)
{
    m_local_selections.set(group, items);
}

void GuiViewportWidget::set_local_selection(const CoreVector<OfItem*>& items)
{
    set_local_selection(AppSelection::get_global_group_label(), items);
}

void GuiViewportWidget::clear_local_selection() { m_local_selections.remove_all(); }

// Takes the item out of the local list of every group, then notifies once at the end, and only if
// the local slot is the one shown. Only the item's address is used, nothing is read through it;
// the drain in widget_update relies on that, since it may run well after the removal.
void GuiViewportWidget::remove_item_from_local_selection(OfItem& item)
{
    bool removed = false;
    for (auto it = m_local_selections.begin(); it != m_local_selections.end(); ++it) {
        CoreVector<OfItem*>& list = it.get_value();
        for (unsigned i = 0; i < list.get_count(); ++i)
            if (list[i] == &item) {
                list.remove(i);
                removed = true;
                // Leaves the list after its first match, so the scan does not go on over shifted
                // indices.
                break;
            }
    }
    if (removed && get_active_selection_slot() == AppSelection::get_local_slot_label()) selection_changed();
}

// Order does not matter: A, B equals B, A, because the counts match and each item of the first
// list is found in the second. This is meant for lists that hold an item once. The cost grows with
// the product of the lengths.
bool GuiViewportWidget::compare_selections(const CoreVector<OfItem*>& a, const CoreVector<OfItem*>& b)
{
    if (a.get_count() != b.get_count()) return false;
    for (OfItem* item : a) {
        bool found = false;
        for (OfItem* other : b)
            if (other == item) {
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

// Looks at the global group only, so a difference in another group, such as the tools group, does
// not show in the result.
bool GuiViewportWidget::compare_slot_selections(const CoreString& slot) const
{
    const CoreString& group = AppSelection::get_global_group_label();
    return compare_selections(get_selection(group, slot), get_selection(group, get_active_selection_slot()));
}

const CoreVector<OfClass*>& GuiViewportWidget::get_filter_classes() const { return m_toolbar->get_filter_classes(); }

void GuiViewportWidget::set_filter_classes(const CoreVector<CoreString>& class_names)
{
    m_toolbar->set_filter_classes(class_names);
}

// Contexts pass any filter, and objects pass if they are of at least one named class. With one
// class named, a context, a matching object and a non-matching object give the first two, in their
// old order. The output is emptied first, so it must not be the input list.
void GuiViewportWidget::apply_selection_filters(const CoreVector<OfItem*>& items,
                                                const CoreVector<CoreString>& class_names, CoreVector<OfItem*>& out)
{
    out.remove_all();
    // No class names means no filtering: the list is copied whole, null entries included, whereas
    // the loop below drops nulls.
    if (class_names.get_count() == 0) {
        out = items;
        return;
    }
    for (OfItem* item : items) {
        if (!item) continue;
        bool passes = item->is_context();
        if (!passes && item->is_object()) {
            const OfObject* object = item->to_object();
            for (const CoreString& name : class_names)
                if (object->is_kindof(name)) {
                    passes = true;
                    break;
                }
        }
        if (passes) out.add(item);
    }
}

// ---- Working context and highlight -------------------------------------------------------------------

const OfContext* GuiViewportWidget::get_working_context() const
{
    // Null when the toolbar has no context field, so callers must allow for that.
    const GuiContextField* field = m_toolbar->get_context_field();
    return field ? field->get_working_context() : nullptr;
}

void GuiViewportWidget::change_working_context(const OfContext& context) { m_toolbar->change_working_context(context); }

void GuiViewportWidget::set_highlighted_item(OfItem* item)
{
    // Setting the same item again raises no event. Null is a normal value and clears the
    // highlight.
    if (item == m_highlighted_item) return;
    m_highlighted_item = item;
    raise_event(s_event_highlight_changed);
}

void GuiViewportWidget::on_context_changed(GuiContextSelectionToolbar&, const CoreString&, void*)
{
    // A module is told directly and the event is then not raised; listeners hear of a context
    // change only while there is no module. The cast is there because the module's method takes a
    // non-const context.
    if (ModuleWidget* module = get_module()) {
        module->on_application_context_change(const_cast<OfContext*>(get_working_context()));
        return;
    }
    raise_event(s_event_context_changed);
}

// ---- Telling the module ----------------------------------------------------------------------------------

bool GuiViewportWidget::is_module_group(const CoreString& group) const
{
    ModuleWidget* module = get_module();
    if (!module) return false;
    for (const CoreString& g : module->get_selection_groups())
        if (g == group) return true;
    return false;
}

// Sends one group of the active slot to the module. Groups the module does not ask for are dropped
// here, so callers may pass any group.
void GuiViewportWidget::selection_changed(const CoreString& group)
{
    ModuleWidget* module = get_module();
    if (!module || !is_module_group(group)) return;
    // A copy: the module or the toolbar may change the selection.
    const CoreVector<OfItem*> items = get_active_selection(group);
    if (group == tools_group()) {
        module->on_selection_change(group, items);
        return;
    }
    CoreVector<OfItem*> filtered;
    apply_selection_filters(items, module->get_item_filters(), filtered);
    // The toolbar gets the same filtered list as the module, and gets it first.
    m_toolbar->selection_changed(filtered);
    module->on_selection_change(group, filtered);
}

// With a module, each of its groups is sent in turn. Without one, only the local slot's global
// group counts: it goes to the toolbar unfiltered and listeners are told by event.
void GuiViewportWidget::selection_changed()
{
    if (ModuleWidget* module = get_module()) {
        // The groups are copied because the loop calls into the module, which could change its own
        // list.
        const CoreVector<CoreString> groups = module->get_selection_groups();
        for (const CoreString& group : groups) selection_changed(group);
        return;
    }
    if (get_active_selection_slot() != AppSelection::get_local_slot_label()) return;
    const CoreVector<OfItem*> items = get_local_selection(AppSelection::get_global_group_label());
    m_toolbar->selection_changed(items);
    raise_event(s_event_selection_changed);
}

// Copies the global slot's lists, filtered, into the given slot for each group of the module. It
// does not tell the module itself; callers compare the lists and decide. The callers here do not
// pass the global slot.
void GuiViewportWidget::sync_slot_with_global_selection(const CoreString& slot)
{
    ModuleWidget* module = get_module();
    if (!module) return;
    const bool local = slot == AppSelection::get_local_slot_label();
    // Empties all local groups, including those the module does not use and which the loop
    // therefore does not refill.
    if (local) clear_local_selection();
    AppSelection& selection = get_application().get_selection();
    const CoreVector<CoreString> groups = module->get_selection_groups();
    for (const CoreString& group : groups) {
        CoreVector<OfItem*> items = selection.get_items(group, AppSelection::get_global_slot_label());
        // Empty lists need no filter, and the toolbar is not told of them; the empty list is still
        // stored below, so it replaces what the slot held.
        if (items.get_count() != 0 && group != tools_group()) {
            CoreVector<OfItem*> filtered;
            apply_selection_filters(items, module->get_item_filters(), filtered);
            items = filtered;
            m_toolbar->selection_changed(items);
        }
        if (local)
            set_local_selection(group, items);
        else
            selection.set_selection(group, slot, items);
    }
}

// ---- Selecting ---------------------------------------------------------------------------------------

void GuiViewportWidget::select_item(OfItem* item, const CoreString& group, const bool& update_context)
{
    // A null item leaves the list empty, which clears the group's selection.
    CoreVector<OfItem*> items;
    if (item) items.add(item);
    select_items(items, group, update_context);
}

void GuiViewportWidget::select_item(OfItem& item, const CoreString& group, const bool& update_context)
{
    select_item(&item, group, update_context);
}

void GuiViewportWidget::select_items(const CoreArray<OfItem*>& items, const CoreString& group,
                                     const bool& update_context)
{
    CoreVector<OfItem*> copy;
    for (unsigned i = 0; i < items.get_count(); ++i) copy.add(items[i]);
    select_items(copy, group, update_context);
}

// There are three routes. The tools group goes through the toolbar whatever the slot; the local
// slot is stored here and sent on by selection_changed; any other slot is left to the toolbar.
void GuiViewportWidget::select_items(const CoreVector<OfItem*>& items, const CoreString& group,
                                     const bool& update_context)
{
    if (group == tools_group()) {
        m_toolbar->build_new_selection(items, group, update_context);
        return;
    }
    const CoreString& slot = get_active_selection_slot();
    if (slot == AppSelection::get_local_slot_label()) {
        // A copy: items may be the list being replaced.
        const CoreVector<OfItem*> copy = items;
        // The lock stays on while selection_changed passes the new items to the toolbar, so that
        // its context does not follow them. It is released afterwards in either case, even if this
        // call did not set it.
        if (!update_context) m_toolbar->set_context_is_locked(true);
        set_local_selection(group, copy);
        selection_changed();
        m_toolbar->set_context_is_locked(false);
        return;
    }
    // Only the global group may move the context; for other groups the request is ignored.
    const bool flag = update_context && group == AppSelection::get_global_group_label();
    m_toolbar->build_new_selection(items, group, flag);
}

// Does nothing on the local slot, which AppSelection does not hold. On other slots a null item
// stores an empty list.
void GuiViewportWidget::select_item_stealth(OfItem* item, const CoreString& group)
{
    const CoreString& slot = get_active_selection_slot();
    if (slot == AppSelection::get_local_slot_label()) return;
    CoreVector<OfItem*> items;
    if (item) items.add(item);
    get_application().get_selection().set_selection_stealth(group, slot, items);
}

// Switches to the local slot, fills it with the items, shows the toolbar and locks the selection
// button of the nearest viewport above.
void GuiViewportWidget::select_items_locally(const CoreVector<OfItem*>& items, const CoreString& group)
{
    // Copied before the slot is switched, as the argument may be a reference to a list that the
    // switch changes.
    const CoreVector<OfItem*> copy = items;
    // While this is set, on_selection_slot_changed does not refill the slot from the global
    // selection, which would be wasted work just before the items are stored. It has to be set
    // before the toolbar calls.
    m_selecting_locally = true;
    m_toolbar->set_use_global(false);
    m_toolbar->set_current_selection_slot(AppSelection::get_local_slot_label());
    select_items(copy, group, true);
    // Also when an unlocked tab had it put away.
    m_toolbar->set_is_shown(true);
    for (GuiWidget* w = get_parent(); w; w = w->get_parent())
        if (w->get_class_info().is_kindof(GuiViewport::class_info())) {
            static_cast<GuiViewport*>(w)->lock_selection_button();
            break;
        }
    m_selecting_locally = false;
    resize_widget();
    redraw();
}

// ---- Toolbar and slot changes ------------------------------------------------------------------------

void GuiViewportWidget::show_toolbar(const bool& show, bool sync)
{
    // Without a module the call has no effect, and the toolbar stays as it was.
    ModuleWidget* module = get_module();
    if (!module) return;
    const CoreString& global = AppSelection::get_global_slot_label();
    const CoreString& local = AppSelection::get_local_slot_label();
    if (show) {
        m_toolbar->set_use_global(false);
        m_toolbar->show();
        const CoreString own = m_toolbar->get_current_selection_slot();
        // If the module already uses the toolbar's slot, nothing is copied or sent, whatever the
        // sync argument says.
        if (module->get_selection_slot() != own) {
            module->set_selection_slot(own);
            if (sync) {
                // The local slot is always refilled from the global one. Another slot is refilled
                // only if empty; if it already has items they are kept, and the module is told
                // when they differ from the global ones.
                if (own == local) {
                    sync_slot_with_global_selection(local);
                } else if (own != global) {
                    if (get_application().get_selection().get_is_slot_selection_empty(own))
                        sync_slot_with_global_selection(own);
                    else if (!compare_slot_selections(global))
                        selection_changed();
                }
            }
        }
    } else {
        // Must be compared before the global flag is set. Afterwards the active slot is the global
        // one, and the comparison would be of a list with itself.
        const bool same = compare_slot_selections(global);
        m_toolbar->set_use_global(true);
        if (module->get_selection_slot() != global) module->set_selection_slot(global);
        m_toolbar->hide();
        if (!same) selection_changed();
    }
    resize_widget();
    redraw();
}

void GuiViewportWidget::on_selection_slot_changed(GuiContextSelectionToolbar&, const CoreString&, void*)
{
    ModuleWidget* module = get_module();
    if (!module) return;
    // The old slot is read from the module, because the toolbar already reports the new one.
    const CoreString old_slot = module->get_selection_slot();
    const CoreString new_slot = get_active_selection_slot();
    module->set_selection_slot(new_slot);
    if (!m_selecting_locally) {
        if (new_slot == AppSelection::get_local_slot_label())
            sync_slot_with_global_selection(new_slot);
        else if (new_slot != AppSelection::get_global_slot_label() &&
                 get_application().get_selection().get_is_slot_selection_empty(new_slot))
            sync_slot_with_global_selection(new_slot);
    }
    // Compared after any refill, so a plain copy causes no needless update. If the old slot held A
    // and B and an empty slot was filled with both, nothing is sent; if the filter let only A
    // through, the counts 1 and 2 differ and the module is told.
    if (!compare_slot_selections(old_slot)) selection_changed();
}

void GuiViewportWidget::on_sync_with_global_selection(GuiContextSelectionToolbar&, const CoreString&, void*)
{
    refresh_selection();
}

// Brings the active slot back in line with the global one. When the global slot is itself active
// there is nothing to copy, so the selection is just sent again.
void GuiViewportWidget::refresh_selection()
{
    const CoreString slot = get_active_selection_slot();
    const CoreString& global = AppSelection::get_global_slot_label();
    if (slot == AppSelection::get_local_slot_label()) {
        // Taken before the copy, which would hide the difference that decides whether the module
        // is told.
        const bool same = compare_slot_selections(global);
        sync_slot_with_global_selection(slot);
        if (!same) selection_changed();
    } else if (slot != global) {
        sync_slot_with_global_selection(slot);
    } else {
        selection_changed();
    }
}

void GuiViewportWidget::on_selection_changed(EventObject&, const CoreString&, void*)
{
    if (!get_module()) return;
    const AppSelection& selection = get_application().get_selection();
    // Group and slot are copied, since handling this change may cause another one that replaces
    // the last-changed values.
    const CoreString group = selection.get_last_changed_group();
    const CoreString slot = selection.get_last_changed_slot();
    if (slot == get_active_selection_slot()) {
        selection_changed(group);
    } else if (get_active_selection_slot() == AppSelection::get_local_slot_label() && group == tools_group()) {
        // Even on the local slot the tools group follows the application: a change of it in any
        // slot is copied into the local lists and sent on.
        set_local_selection(group, selection.get_items(group, slot));
        selection_changed(group);
    }
}

// Empties the local lists whatever slot is active and sends the module an empty list for each of
// its groups directly, without going through the filters.
void GuiViewportWidget::on_selection_reset(EventObject&, const CoreString&, void*)
{
    ModuleWidget* module = get_module();
    if (!module) return;
    clear_local_selection();
    m_toolbar->selection_changed(CoreVector<OfItem*>());
    const CoreVector<CoreString> groups = module->get_selection_groups();
    for (const CoreString& group : groups) module->on_selection_change(group, CoreVector<OfItem*>());
}

void GuiViewportWidget::set_module(ModuleWidget* module, const bool& refresh)
{
    // The base class goes first, so that the module and main widget are already in place when the
    // calls below use them.
    GuiBasicViewportWidget::set_module(module, refresh);
    if (!module) return;
    module->set_selection_slot(get_active_selection_slot());
    m_toolbar->set_filter_classes(module->get_item_filters());
    // The widget's own constraints are switched off because resize_widget gives it its rectangle.
    if (GuiWidget* widget = module->get_widget()) widget->set_active_constraints(false);
    // The slot and filters are set above, before the first selection is sent. Without refresh the
    // module gets no selection until the next change.
    if (refresh) selection_changed();
}

// ---- Removals ----------------------------------------------------------------------------------------

void GuiViewportWidget::on_remove_item(OfObjectFactory& factory, const CoreString& event, void*)
{
    // Off the GUI thread only the queue is touched; the drain does the rest.
    const bool gui_thread = AppGuiThread::is_current();
    if (event == "EVT_ID_OF_REMOVE_OBJECT") {
        OfObject* object = factory.get_last_event_object();
        if (!object) return;
        // Queued on either thread. On the GUI thread the item is also taken out at once, so a
        // later drain finds it in no list and sends nothing.
        m_removed_items.push(object);
        if (gui_thread)
            remove_item_from_local_selection(*object);
        else
            get_application().add_pending_update(this);
        return;
    }
    // The factory reports the parent, and the parent in turn reports the context being removed. If
    // either is null there is nothing to do.
    OfContext* parent = factory.get_last_event_context();
    OfContext* context = parent ? parent->get_last_event_context() : nullptr;
    if (!context) return;
    if (!gui_thread) {
        m_removed_items.push(context);
        get_application().add_pending_update(this);
        return;
    }
    remove_item_from_local_selection(*context);
    // A local viewport working in the removed context moves up to its parent. A context without a
    // parent leaves the toolbar as it is.
    if (get_active_selection_slot() == AppSelection::get_local_slot_label() && get_working_context() == context) {
        if (OfContext* up = context->get_parent()) m_toolbar->change_working_context(*up);
    }
}

void GuiViewportWidget::on_remove_all(OfObjectFactory&, const CoreString&, void*) { clear_local_selection(); }

// Drains the removal queue until it is empty. The lists are changed here and not on the thread
// that raised the removal, and the module may be told once for each item that was listed.
void GuiViewportWidget::widget_update()
{
    GuiBasicViewportWidget::widget_update();
    OfItem* item = nullptr;
    while (m_removed_items.pop(item))
        if (item) remove_item_from_local_selection(*item);
}

void GuiViewportWidget::clear()
{
    m_toolbar->clear();
    // Waiting removals are dropped together with the lists they would have been taken from.
    m_removed_items.remove_all();
    clear_local_selection();
}

int GuiViewportWidget::drop_items(const CoreVector<CoreBaseObject*>& items) { return m_toolbar->drop_items(items); }

bool GuiViewportWidget::is_valid_selection(const CoreVector<CoreBaseObject*>& items)
{
    return m_toolbar->is_valid_selection(items);
}

// ---- Settings ----------------------------------------------------------------------------------------

ParserGroup* GuiViewportWidget::save_slot_settings(ParserGroup& parent)
{
    // Stores the toolbar's own slot and the global flag separately, so the own slot is not lost
    // when settings are saved while the global slot is active.
    ParserGroup* group = parent.add_group("viewport_widget");
    if (!group) return nullptr;
    if (ParserEntry* entry = group->add_entry("selection_slot", 0, 0))
        entry->add_string(m_toolbar->get_current_selection_slot());
    if (ParserEntry* entry = group->add_entry("use_global", 0, 0)) entry->add_bool(m_toolbar->get_use_global());
    return group;
}

// Adds the local lists to the slot settings, one entry per group holding the full names of its
// items. They are saved even if another slot is active.
void GuiViewportWidget::save_settings(ParserGroup& parent)
{
    ParserGroup* group = save_slot_settings(parent);
    if (!group) return;
    ParserGroup* local = group->add_group("local_selection");
    if (!local) return;
    for (auto it = m_local_selections.begin(); it != m_local_selections.end(); ++it) {
        ParserEntry* entry = local->add_entry(it.get_key(), 0, 0);
        if (!entry) continue;
        for (OfItem* item : it.get_value())
            if (item) entry->add_string(item->get_full_name());
    }
}

// A missing or wrongly typed entry is skipped and leaves the current value. If the whole group is
// missing, nothing changes and the module is not told.
void GuiViewportWidget::load_settings(const ParserGroup& parent)
{
    ParserEntry* found = parent.get_entry("viewport_widget");
    if (!found || !found->is_group() || found->get_value_count() == 0) return;
    const ParserGroup* group = found->get_group(0);
    if (!group) return;
    if (ParserEntry* slot = group->get_entry("selection_slot"))
        if (slot->get_value_count() > 0 && slot->is_value_string(0))
            m_toolbar->set_current_selection_slot(slot->get_string(0));
    if (ParserEntry* use_global = group->get_entry("use_global"))
        if (use_global->get_value_count() > 0 && use_global->is_value_bool(0))
            m_toolbar->set_use_global(use_global->get_bool(0));
    // Read after the slot and the flag, because a slot change can make on_selection_slot_changed
    // refill the local lists from the global selection and so overwrite them.
    ParserEntry* local = group->get_entry("local_selection");
    if (local && local->is_group() && local->get_value_count() > 0)
        if (const ParserGroup* lists = local->get_group(0)) {
            OfObjectFactory& factory = get_application().get_factory();
            for (unsigned i = 0; i < lists->get_entry_count(); ++i) {
                const ParserEntry* entry = lists->get_entry(i);
                if (!entry) continue;
                CoreVector<OfItem*> items;
                for (unsigned v = 0; v < entry->get_value_count(); ++v) {
                    if (!entry->is_value_string(v)) continue;
                    // Names that the factory cannot resolve are left out, so a loaded list can be
                    // shorter than the saved one.
                    if (OfItem* item = factory.get_item(entry->get_string(v))) items.add(item);
                }
                // Replaces the group's list, also with an empty one; local groups not named in the
                // settings keep their items.
                set_local_selection(entry->get_name(), items);
            }
        }
    // Sent once, after all lists are in place, so the module does not see a half-loaded state from
    // this loop.
    selection_changed();
}
