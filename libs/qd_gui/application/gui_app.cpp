/*
 * Runs the application on the FLTK loop through two timers that re-arm themselves: a redraw pass
 * after 16 ms and an idle pass after 150 ms. Widgets queue for update or redraw under a lock and
 * the redraw pass works on a snapshot; destroyed widgets and FLTK windows wait for the idle pass,
 * which deletes them. m_busy keeps one pass from running inside the other, and forget_widget()
 * clears a dying widget out of the queues and running snapshots. Mouse listener changes and pastes
 * are queued in the same way. on_start() installs the hooks that quit() takes away, and the
 * destructor removes the timers before it frees what they point to.
 */
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>

#include "qd_application/app_associations.h"
#include "qd_application/app_selection.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_components/component_factory.h"
#include "qd_components/component_interface.h"
#include "qd_gui/application/gui_app_main_menu.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_pen_tablet.h"
#include "qd_gui/core/gui_router.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_of/of_context.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_statistic.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_timer.h"
#include "qd_texture_util/texture_evaluator_manager.h"

CORE_IMPLEMENT_CLASS(GuiApp, AppObject)

GuiAppServices& gui_app_services(GuiApp& app) { return app; }

const GuiAppServices& gui_app_services(const GuiApp& app) { return app; }

const CoreString GuiApp::s_has_custom_data_in_associate_window("custom_data_in_associate_window");

namespace {

// Calls class_info() during static initialization; the comma discards its result and leaves true.
const bool s_classes_made = (GuiApp::class_info(), true);

// The menus' sub-menu delay follows the preference, within its range.
void apply_sub_menu_delay(const AppPreferences& preferences)
{
    const AppItemPreferences* item = preferences.get_item("user_interface", "sub_menu_show_delay");
    // Without the preference the menus keep the delay they have.
    if (!item) return;
    // Held as a double because std::clamp needs one type for the value and both bounds.
    double delay = item->get_long_value();
    if (item->is_range_enabled()) delay = std::clamp(delay, item->get_range_min(), item->get_range_max());
    // Without a range the value can be negative, and converting a negative double to unsigned is
    // undefined; -5 becomes 0.
    GuiMenu::set_sub_menu_show_delay(delay < 0 ? 0u : unsigned(delay));
}

// Called for each changed preference, so it filters by category and name before it touches the
// menus.
void on_preferences_changed(EventObject& sender, const EventObject::EventInfo& info, void*)
{
    const AppItemPreferences* item = static_cast<const AppItemPreferences*>(info.get_data());
    if (!item || !(item->get_category() == "user_interface") || !(item->get_name() == "sub_menu_show_delay")) return;
    // The cast relies on on_start() connecting this handler to a GuiApp and to no other sender.
    apply_sub_menu_delay(static_cast<GuiApp&>(sender).get_preferences());
}

} // namespace

// A paste that reaches its widget later, only while the widget lives.
struct GuiApp::PasteJob {
    // The timer callback receives only the job, so the job has to carry the application.
    GuiApp* app;
    // A handle and not a pointer: it gives null once the widget is gone, which run_paste_job()
    // checks.
    GuiWidgetHandle widget;
    CoreString text;
};

// The argument count and vector are ignored; only the library paths reach the base class.
GuiApp::GuiApp(const int&, char**, const CoreVector<CoreString>& library_paths) : AppObject(library_paths)
{
    set_type(TYPE_GUI);
    Fl::visual(FL_RGB);
    std::unique_ptr<AppOpenWithAssociations> associations = std::make_unique<AppOpenWithAssociations>(*this);
    // The associations name their own file in the preferences folder.
    m_associations_file_path = associations->get_user_filename();
    // Moved only after the file name was read, since the local pointer is empty from here on.
    m_associations = std::move(associations);
    m_image_history = std::make_unique<GuiImageHistory>(this);
    // Both timers start after 100 ms and are then re-armed by their own callbacks at 150 ms and 16
    // ms.
    add_timer(100, &GuiApp::on_idle, this, true);
    add_timer(100, &GuiApp::launch_pending_redraws, this, true);
    // The interface is added only when the factory lacks it, and the property only when adding it
    // worked.
    if (ComponentFactory& components = get_component_factory(); !components.find_interface("icon")) {
        if (ComponentInterface* icon = components.add_interface("icon", ""))
            icon->add_property("icon", ComponentProperty::TYPE_REFERENCE, "");
    }
}

GuiApp::GuiApp() : GuiApp(0, nullptr) {}

// The order matters: callbacks go before the objects they point to, and widgets before the FLTK
// windows that their deletion queues.
GuiApp::~GuiApp()
{
    answer_waiting_message_boxes();
    remove_light_set_removals();
    GuiAppMainMenu::release_icons();
    // The history's listeners are widgets: it goes before them.
    m_image_history.reset();
    Fl::remove_check(&GuiApp::check_events, this);
    remove_timer(&GuiApp::on_idle, this);
    remove_timer(&GuiApp::launch_pending_redraws, this);
    // Each pending timer holds the raw address of its job, so it is removed before the jobs are
    // freed.
    for (const std::unique_ptr<PasteJob>& job : m_paste_jobs) remove_timer(&GuiApp::run_paste_job, job.get());
    m_paste_jobs.clear();
    // The shared windows go first, so that nothing they destroy is left
    // behind in the deferred list.
    for (GuiWidgetHandle* shared : {&m_color_dialog, &m_file_browser, &m_browser_picker}) {
        // destroy() only queues the window; the loop below then deletes it with the rest.
        if (GuiWidget* window = shared->get()) window->destroy();
        *shared = GuiWidgetHandle();
    }
    // Windows left open and widgets waiting for deletion go now; deleting a
    // window queues its widgets and its FLTK window.
    while (m_windows.get_count() > 0 || m_deferred_widgets.get_count() > 0) {
        while (m_windows.get_count() > 0) {
            GuiWindow* window = m_windows[m_windows.get_count() - 1];
            // Taken out before the deletion, so the loop moves on whatever the window's own
            // teardown does to the list.
            m_windows.remove(m_windows.get_count() - 1);
            GuiWidget::delete_widget(window);
        }
        // Works on a copy, since deleting a widget can queue more. The outer loop repeats until
        // both lists are empty.
        const CoreVector<GuiWidget*> deferred = m_deferred_widgets.get_items();
        m_deferred_widgets.remove_all();
        for (GuiWidget* widget : deferred) GuiWidget::delete_widget(widget);
    }
    // Last, because deleting the windows above hands over their FLTK windows.
    for (Fl_Window* window : m_deferred_fltk_windows) delete window;
    m_deferred_fltk_windows.clear();
    GuiItemDraw::clear_colortags();
}

// ---- Loop hooks ----------------------------------------------------------------------------------------

void GuiApp::on_start()
{
    AppObject::on_start();
    GuiPenTablet::load();
    // on_quit() leaves deletion locked, so a new start has to open it again.
    m_deletion_locked = false;
    {
        const std::lock_guard<std::mutex> lock(m_box_lock);
        m_boxes_closed = false;
    }
    Fl::check();
    // A check callback, not an idle one: FLTK calls an idle callback over
    // and over while nothing happens, which kept a core busy; a check runs
    // once each time the loop is about to wait.
    if (!m_started) Fl::add_check(&GuiApp::check_events, this);
    // Together with the reset in quit(), this keeps a second start from adding the check callback
    // twice.
    m_started = true;
    // Installs the scheme's box drawing.
    get_color_scheme();
    // Applies the stored value once; the connection made next takes care of later changes.
    apply_sub_menu_delay(get_preferences());
    EventObject::connect(*this, AppPreferences::s_event_changed, &on_preferences_changed, nullptr);
    if (!m_linear_to_default_converter) configure_linear_to_default_converter();
    TextureEvaluatorManager::initialize(*this);
}

void GuiApp::on_wait(unsigned int milliseconds)
{
    int result;
    // The largest unsigned value stands for a wait without a time limit.
    if (milliseconds == 4294967295u) {
        result = Fl::wait();
    } else {
        // FLTK takes seconds, so 100 ms becomes 0.1.
        result = static_cast<int>(Fl::wait(milliseconds * 0.001));
        Fl::check();
    }
    // A wait that merely timed out also gives 0, so the loop ends only if no window is shown
    // either.
    if (result == 0 && !Fl::first_window()) quit();
}

void GuiApp::on_quit()
{
    AppObject::on_quit();
    answer_waiting_message_boxes();
    GuiPenTablet::unload();
    // Stops the idle pass from deleting anything more; what is still queued is left to the
    // destructor.
    m_deletion_locked = true;
    // The cache is cleared only if the option is on, a path is set and the folder exists.
    if (m_image_history && m_image_history->get_empty_cache_on_exit() &&
        !m_image_history->get_history_cache_path().is_empty() &&
        SysFilesystem::folder_exists(m_image_history->get_history_cache_path()))
        m_image_history->clear_history_cache(true);
    TextureEvaluatorManager::destroy();
}

void GuiApp::quit()
{
    AppObject::quit();
    answer_waiting_message_boxes();
    Fl::remove_check(&GuiApp::check_events, this);
    // Lets a later on_start() add the check callback again.
    m_started = false;
}

void GuiApp::new_project()
{
    clear_evaluation();
    // The old preview light sets live in the preferences, which outlive the
    // project: a removal still waiting for its timer is done now, with the
    // timer taken away.
    while (!m_light_set_removals.empty()) {
        // The front is taken anew in each round, so the callback must remove its own entry for the
        // loop to end.
        LightSetRemoval* removal = m_light_set_removals.front().get();
        remove_timer(&GuiApp::remove_old_light_set_callback, removal);
        remove_old_light_set_callback(removal);
    }
    AppObject::new_project();
}

void GuiApp::check_events(void* app)
{
    GuiApp& self = *static_cast<GuiApp*>(app);
    // The qualified call picks the base class's version. The one in this class waits on FLTK, the
    // very loop that calls this function.
    if (!self.m_host_check_suspended && !self.is_stopping()) self.AppObject::check_for_events();
}

// The quick form does one short wait and at most one pass. The other form repeats both for about
// 16 ms, so that waiting events and redraws get through during long work.
void GuiApp::check_for_events(const bool& lock)
{
    if (is_quick_check() || is_quick_check_forced()) {
        m_deletion_locked = lock;
        // Kept and put back afterwards, because this call can come while the check is already
        // suspended.
        const bool suspended = m_host_check_suspended;
        m_host_check_suspended = !lock;
        event_check_wait(0.001);
        // When called from inside a pass, m_busy is set and no second pass is started over its
        // snapshots.
        if (!m_busy) redraw_pass_body(true);
        m_host_check_suspended = suspended;
        m_deletion_locked = false;
        return;
    }
    // Each step re-arms the redraw timer; the host keeps one timer per pair.
    const uint64_t start = event_check_clock();
    while (event_check_clock() - start < 16) {
        sys_thread_yield();
        if (!m_busy) redraw_pass_body(true);
        event_check_wait(0.001);
    }
}

// Replaces the clock and the wait used by check_for_events(); both receive the same data pointer.
// A null function brings back the built-in timer or Fl::wait().
void GuiApp::set_event_check_seam(EventCheckClock clock, EventCheckWait wait, void* data)
{
    m_check_clock = clock;
    m_check_wait = wait;
    m_check_seam_data = data;
}

uint64_t GuiApp::event_check_clock() const
{
    if (m_check_clock) return m_check_clock(m_check_seam_data);
    // Starts at the first call. The origin does not matter, as the caller uses only the difference
    // of two readings.
    static const SysTimer s_epoch;
    return s_epoch.get_elapsed_time();
}

void GuiApp::event_check_wait(const double& seconds)
{
    if (m_check_wait) m_check_wait(seconds, m_check_seam_data);
    else Fl::wait(seconds);
}

void GuiApp::enable()
{
    // A repeated call returns here, so the windows are redrawn only on a real change.
    if (m_enabled) return;
    m_enabled = true;
    for (GuiWindow* window : m_windows) window->redraw();
}

void GuiApp::disable()
{
    if (!m_enabled) return;
    m_enabled = false;
    for (GuiWindow* window : m_windows) window->redraw();
}

// ---- The passes ------------------------------------------------------------------------------------------

void GuiApp::launch_pending_redraws(void* app)
{
    GuiApp& self = *static_cast<GuiApp*>(app);
    // A pass refused under a running one (a modal loop opened by an update)
    // still comes back, or redraws would stop for the rest of the run.
    if (self.m_busy) {
        // The refused pass ends here, so without this call nothing would arm the timer again.
        if (!self.is_stopping()) self.repeat_timer(16, &GuiApp::launch_pending_redraws, &self);
        return;
    }
    self.redraw_pass_body(true);
}

// Does not test m_busy itself: each caller must check it first. Updates run before redraws, and
// both work on lists taken before the first widget is called.
void GuiApp::redraw_pass_body(const bool& rearm)
{
    m_busy = true;
    GuiWidget::apply_deferred_clipping();
    apply_mouse_requests();
    flush_progress_bars();
    {
        // The snapshot is taken under the lock; entries of widgets destroyed
        // or deleted while the pass runs are cleared (forget_widget).
        SysThreadLockGuard guard(m_pending_lock, SysThreadLockBase::DURATION_MEDIUM);
        const CoreVector<GuiWidget*>& updates = m_pending_updates.get_items();
        const CoreVector<GuiWidget*>& redraws = m_pending_redraws.get_items();
        // Copied into members, not locals, so that forget_widget() can reach the entries while the
        // pass runs.
        m_pass_updates.assign(updates.begin(), updates.end());
        m_pass_redraws.assign(redraws.begin(), redraws.end());
        // Emptied under the same lock as the copy, so a request from another thread lands either
        // in this pass or in the next and is not lost.
        m_pending_updates.remove_all();
        m_pending_redraws.remove_all();
    }
    for (size_t i = 0; i < m_pass_updates.size(); ++i) {
        // An entry is null when its widget was forgotten after the snapshot, for example by an
        // earlier widget's update.
        if (GuiWidget* widget = m_pass_updates[i]; widget && !widget->is_destroyed()) widget->widget_update();
    }
    // A redraw requested by one of the updates above is not in this list and waits for the next
    // pass.
    for (size_t i = 0; i < m_pass_redraws.size(); ++i) {
        if (GuiWidget* widget = m_pass_redraws[i]; widget && !widget->is_destroyed()) widget->widget_redraw();
    }
    m_pass_updates.clear();
    m_pass_redraws.clear();
    raise_event(s_event_idle);
    // No new timer once the application is stopping, which ends the chain.
    if (rearm && !is_stopping()) repeat_timer(16, &GuiApp::launch_pending_redraws, this);
    // progress_update() reads this timer to tell how long no pass has run.
    m_redraw_timer.reset();
    // Undoes the disabled look and the wait cursor set by progress_update(): a finished pass shows
    // that the loop is running again.
    if (m_reenable_after_redraw) {
        m_reenable_after_redraw = false;
        enable();
        Gui::set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
    }
    m_busy = false;
}

void GuiApp::on_idle(void* app)
{
    GuiApp& self = *static_cast<GuiApp*>(app);
    if (self.m_progress_update.load(std::memory_order_acquire) || self.m_busy) {
        // Refused, but re-armed: deletion must not stop for the rest of the run.
        self.apply_mouse_requests();
        self.repeat_timer(150, &GuiApp::on_idle, &self);
        return;
    }
    self.m_busy = true;
    // Either the lock or a hold above zero postpones deletion; the mouse requests and the timer
    // below are served all the same.
    if (!self.m_deletion_locked && self.m_deletion_holds == 0) {
        // FLTK windows handed over before this pass; those of the windows
        // deleted now wait for the next one.
        std::vector<Fl_Window*> windows;
        // The swap empties the member first, so windows handed over by the deletions below are
        // kept apart from those deleted here.
        windows.swap(self.m_deferred_fltk_windows);
        for (Fl_Window* window : windows) delete window;
        // Copied and cleared before the loop, so a widget put back during it waits for the next
        // pass instead of being met again.
        const CoreVector<GuiWidget*> deferred = self.m_deferred_widgets.get_items();
        self.m_deferred_widgets.remove_all();
        for (GuiWidget* widget : deferred) {
            if (!widget) continue;
            // A window whose blocking loop still runs goes once it returned.
            if (widget->is_kindof(GuiWindow::class_info()) && static_cast<GuiWindow*>(widget)->is_in_modal_loop()) {
                self.m_deferred_widgets.add(widget);
                continue;
            }
            GuiWidget::delete_widget(widget);
        }
    }
    self.apply_mouse_requests();
    self.repeat_timer(150, &GuiApp::on_idle, &self);
    self.m_busy = false;
}

// ---- Pending sets ------------------------------------------------------------------------------------------

void GuiApp::add_pending_redraw(GuiWidget* widget)
{
    if (!widget) return;
    SysThreadLockGuard guard(m_pending_lock, SysThreadLockBase::DURATION_MEDIUM);
    // The flags are read under the lock in which forget_widget() sets them, so a widget cannot be
    // queued again after it was forgotten.
    if (!widget->m_destroyed_flag && !widget->m_dying) m_pending_redraws.add(widget);
}

void GuiApp::remove_pending_redraw(GuiWidget* widget)
{
    SysThreadLockGuard guard(m_pending_lock, SysThreadLockBase::DURATION_MEDIUM);
    m_pending_redraws.remove(widget);
}

void GuiApp::add_pending_update(GuiWidget* widget)
{
    if (!widget) return;
    SysThreadLockGuard guard(m_pending_lock, SysThreadLockBase::DURATION_MEDIUM);
    // The same rule as for redraws: a destroyed or dying widget is left out.
    if (!widget->m_destroyed_flag && !widget->m_dying) m_pending_updates.add(widget);
}

void GuiApp::remove_pending_update(GuiWidget* widget)
{
    SysThreadLockGuard guard(m_pending_lock, SysThreadLockBase::DURATION_MEDIUM);
    m_pending_updates.remove(widget);
}

bool GuiApp::is_pending_update(GuiWidget* widget)
{
    SysThreadLockGuard guard(m_pending_lock, SysThreadLockBase::DURATION_MEDIUM);
    return m_pending_updates.contains(widget);
}

// With both flags false it only takes the widget out of the lists. Flags and lists change under
// one lock, since otherwise another thread could queue the widget between the two steps.
void GuiApp::forget_widget(GuiWidget* widget, const bool& mark_destroyed, const bool& mark_dying)
{
    SysThreadLockGuard guard(m_pending_lock, SysThreadLockBase::DURATION_MEDIUM);
    if (mark_destroyed) widget->m_destroyed_flag = true;
    if (mark_dying) widget->m_dying = true;
    m_pending_redraws.remove(widget);
    m_pending_updates.remove(widget);
    // Set to null and not erased, because the passes walk these vectors by index. Erasing entry 1
    // of three while entry 1 is being handled would move the last one there, and the pass would
    // skip it.
    std::replace(m_pass_updates.begin(), m_pass_updates.end(), widget, static_cast<GuiWidget*>(nullptr));
    std::replace(m_pass_redraws.begin(), m_pass_redraws.end(), widget, static_cast<GuiWidget*>(nullptr));
    std::replace(m_progress_redraws.begin(), m_progress_redraws.end(), widget, static_cast<GuiWidget*>(nullptr));
}

// ---- Windows and deletion ------------------------------------------------------------------------------------

void GuiApp::destroy(GuiWidget* widget)
{
    if (!widget) return;
    // Only queued here; the idle pass or the destructor deletes it, so the code now running in the
    // widget can still return.
    m_deferred_widgets.add(widget);
    if (widget->is_kindof(GuiWindow::class_info())) {
        // A window leaves the list at once, so get_top_window() no longer finds it and the
        // destructor does not meet it in two lists.
        const unsigned int index = m_windows.find(static_cast<GuiWindow*>(widget));
        if (index != CoreVector<GuiWindow*>::npos) m_windows.remove(index);
    }
}

void GuiApp::add_top_window(GuiWindow* window) { m_windows.add(window); }

void GuiApp::delete_fltk_window_later(Fl_Window* window)
{
    if (!window) return;
    // Disappears from the screen now, while the object lives on until the idle pass or the
    // destructor deletes it.
    window->hide();
    m_deferred_fltk_windows.push_back(window);
}

// Only drops the entry and deletes nothing; a window that is not listed is ignored.
void GuiApp::forget_window(GuiWindow* window)
{
    const unsigned int index = m_windows.find(window);
    if (index != CoreVector<GuiWindow*>::npos) m_windows.remove(index);
}

// Looks up FLTK's front window among the listed ones. The result is null if nothing is shown or if
// the front window is not in the list.
GuiWindow* GuiApp::get_top_window() const
{
    Fl_Window* front = Fl::first_window();
    if (!front) return nullptr;
    for (GuiWindow* window : m_windows) {
        if (window->get_widget() == front) return window;
    }
    return nullptr;
}

void GuiApp::lock_draw() { gui_draw_lock(); }

// Draws what FLTK already has marked as damaged. Widgets in the pending redraw list stay there for
// the next pass.
void GuiApp::force_redraw()
{
    SysThreadLockGuard guard(m_pending_lock, SysThreadLockBase::DURATION_MEDIUM);
    Fl::flush();
}

GuiWindow* GuiApp::create_window(const int& x, const int& y, const int& w, const int& h, const CoreString& title)
{
    return new GuiWindow(*this, x, y, w, h, title);
}

// Climbs from the last event widget, itself included, to the nearest window; null if there was no
// such widget or no window above it.
GuiWindow* GuiApp::get_event_window()
{
    for (GuiWidget* w = GuiWidget::get_last_event_widget(); w; w = w->get_parent()) {
        if (w->is_kindof(GuiWindow::class_info())) return static_cast<GuiWindow*>(w);
    }
    return nullptr;
}

unsigned long long GuiApp::get_memory_size() const
{
    unsigned long long size = AppObject::get_memory_size();
    if (m_linear_to_default_converter) size += m_linear_to_default_converter->get_memory_size();
    return size;
}

unsigned long long GuiApp::get_widgets_memory_size() const
{
    unsigned long long size = 0;
    for (const GuiWindow* window : m_windows) size += window->get_memory_size();
    return size;
}

void GuiApp::get_statistics(SysStatistic& statistic) const
{
    // Each part goes into its own field and into the total, so widgets of 300 bytes and a history
    // of 200 raise the total by 500.
    statistic.application.widgets = get_widgets_memory_size();
    statistic.application.total_memory_size += statistic.application.widgets;
    statistic.application.image_history = m_image_history ? m_image_history->get_memory_size() : 0;
    statistic.application.total_memory_size += statistic.application.image_history;
    AppObject::get_statistics(statistic);
}

// ---- Interface state and progress -----------------------------------------------------------------------------

void GuiApp::progress_update()
{
    // One caller at a time; the others return at once.
    if (m_progress_update.exchange(true, std::memory_order_acq_rel)) return;
    // Does the work at most once in about 50 ms, however often a long task reports progress.
    if (m_progress_timer.get_elapsed_time() > 50) {
        flush_progress_bars();
        // Widgets are drawn on the application thread only: a worker leaves
        // the redraws queued for the next pass.
        if (is_app_thread()) {
            CoreVector<GuiWidget*> redraws;
            {
                SysThreadLockGuard guard(m_pending_lock, SysThreadLockBase::DURATION_MEDIUM);
                redraws = m_pending_redraws.get_items();
                // Kept in a member for the same reason as the pass lists: drawing one widget may
                // end another, whose entry then becomes null.
                m_progress_redraws.assign(redraws.begin(), redraws.end());
                m_pending_redraws.remove_all();
            }
            for (size_t i = 0; i < m_progress_redraws.size(); ++i) {
                if (GuiWidget* widget = m_progress_redraws[i]; widget && !widget->is_destroyed()) widget->widget_redraw();
            }
            m_progress_redraws.clear();
            if (Fl::damage()) {
                // Fl::wait() below runs the check callback, which would handle host events in the
                // middle of the caller's work.
                m_host_check_suspended = true;
                // More than 250 ms without a redraw pass means the loop is held up, so the windows
                // are shown as disabled.
                if (m_enabled && m_redraw_timer.get_elapsed_time() > 250) {
                    disable();
                    Gui::set_mouse_cursor(Gui::MOUSE_CURSOR_WAIT);
                    // The next redraw pass enables the windows again.
                    m_reenable_after_redraw = true;
                }
                Fl::flush();
                // A very short turn of the loop, taken only while the windows are disabled.
                if (!m_enabled) Fl::wait(0.001);
                m_host_check_suspended = false;
            }
        }
        m_progress_timer.reset();
    }
    // The release pairs with the acquiring exchange at the top, so the next caller sees the timers
    // and lists as left here.
    m_progress_update.store(false, std::memory_order_release);
}

void GuiApp::unlock_draw() { gui_draw_unlock(); }

// ---- Mouse listeners -------------------------------------------------------------------------------------------

void GuiApp::add_mouse_listener(MouseListener listener, void* data)
{
    SysThreadLockGuard guard(m_mouse_lock, SysThreadLockBase::DURATION_MEDIUM);
    // Takes effect only at the next apply_mouse_requests(), so events before that do not reach the
    // listener.
    m_mouse_requests.push_back(MouseRequest{true, listener, data});
}

// The listener can still be called until the request is applied, so its data must stay alive that
// long.
void GuiApp::remove_mouse_listener(MouseListener listener, void* data)
{
    SysThreadLockGuard guard(m_mouse_lock, SysThreadLockBase::DURATION_MEDIUM);
    m_mouse_requests.push_back(MouseRequest{false, listener, data});
}

void GuiApp::apply_mouse_requests()
{
    SysThreadLockGuard guard(m_mouse_lock, SysThreadLockBase::DURATION_MEDIUM);
    // Applied in the order they were made: adding a pair and then removing it leaves nothing,
    // while the reverse order leaves it registered.
    for (const MouseRequest& request : m_mouse_requests) {
        if (request.add) {
            m_mouse_listeners.push_back(MouseListenerEntry{request.listener, request.data});
            continue;
        }
        auto found = std::find_if(m_mouse_listeners.begin(), m_mouse_listeners.end(), [&](const MouseListenerEntry& e) {
            return e.listener == request.listener && e.data == request.data;
        });
        // Removes one match only, so a pair added twice needs two removals. An unknown pair is
        // ignored.
        if (found != m_mouse_listeners.end()) m_mouse_listeners.erase(found);
    }
    m_mouse_requests.clear();
    m_has_mouse_listeners.store(!m_mouse_listeners.empty(), std::memory_order_release);
}

void GuiApp::dispatch_mouse_event(GuiWidget& widget, const CoreString& event)
{
    // The atomic flag spares the lock for each mouse event while nobody listens.
    if (!m_has_mouse_listeners.load(std::memory_order_acquire)) return;
    std::vector<MouseListenerEntry> listeners;
    {
        SysThreadLockGuard guard(m_mouse_lock, SysThreadLockBase::DURATION_MEDIUM);
        if (m_mouse_listeners.empty()) return;
        // The listeners are called from a copy and outside the lock, so one of them may add or
        // remove listeners without disturbing the loop.
        listeners = m_mouse_listeners;
    }
    for (const MouseListenerEntry& entry : listeners) entry.listener(widget, event, entry.data);
}

// ---- Pastes ------------------------------------------------------------------------------------------------------

void GuiApp::on_paste(GuiWidget&, const CoreString&) {}

void GuiApp::set_status_bar_message(const CoreString&) {}

void GuiApp::tell_refusal(const CoreString& message)
{
    m_last_refusal = message;
    // Lets a caller tell a repeated refusal from an old one when the text is the same.
    ++m_refusal_count;
}

void GuiApp::maximize_view(GuiViewport*) {}

void GuiApp::restore_view() {}

// Opens nothing and returns null, so the result must be checked before use.
GuiFloatingWindow* GuiApp::open_new_floating_widget_window(GuiWindow&, CoreString, CoreString, const int&, const int&,
                                                           const int&, const int&, const bool&, void*)
{
    return nullptr;
}

void GuiApp::add_widget_in_floating_window_list(GuiWindow*) {}

void GuiApp::remove_widget_in_floating_window_list(GuiWindow*) {}

void GuiApp::defer_paste(GuiWidget& widget, const CoreString& text)
{
    // Owned through a pointer, so the job's address stays the same when the vector grows; the
    // timer keeps that address.
    m_paste_jobs.push_back(std::make_unique<PasteJob>(PasteJob{this, GuiWidgetHandle(widget), text}));
    add_timer(1, &GuiApp::run_paste_job, m_paste_jobs.back().get(), true);
}

void GuiApp::run_paste_job(void* p)
{
    PasteJob* raw = static_cast<PasteJob*>(p);
    GuiApp& app = *raw->app;
    auto owned = std::find_if(app.m_paste_jobs.begin(), app.m_paste_jobs.end(),
                              [raw](const std::unique_ptr<PasteJob>& job) { return job.get() == raw; });
    if (owned == app.m_paste_jobs.end()) return;
    // Taken out of the list before the paste. A paste that defers another one would grow the
    // vector and make the iterator invalid.
    const std::unique_ptr<PasteJob> job = std::move(*owned);
    app.m_paste_jobs.erase(owned);

    // A job for a widget gone meanwhile is dropped.
    GuiWidget* widget = job->widget.get();
    if (!widget) return;
    widget->paste(job->text);
    // Asked again, because the paste itself may have ended the widget.
    widget = job->widget.get();
    if (!widget) return;
    const GuiViewportWidget* viewport = nullptr;
    // Starts at the parent and stops at the nearest viewport. A widget outside any viewport has
    // had its text pasted and needs nothing more.
    for (const GuiWidget* w = widget->get_parent(); w && !viewport; w = w->get_parent()) {
        if (w->is_kindof(GuiViewportWidget::class_info())) viewport = static_cast<const GuiViewportWidget*>(w);
    }
    if (!viewport) return;
    const OfContext* context = viewport->get_working_context();
    // Any one of these conditions ends the job without the context paste below; the widget has its
    // text by then.
    if (!context || context->is_private() || !context->is_editable(0xffff) || context->is_content_locked() ||
        context->is_remote())
        return;
    const CoreString& slot = viewport->get_active_selection_slot();
    // The local slot passes false and a named slot true, while the global slot leads to no further
    // paste.
    if (slot == AppSelection::get_local_slot_label()) app.paste(false, context->get_full_name(), slot, widget);
    else if (!(slot == AppSelection::get_global_slot_label())) app.paste(true, context->get_full_name(), slot, widget);
}

// ---- Colours ---------------------------------------------------------------------------------------------------------

// get_color_scheme, set_color_scheme and update_color_scheme: gui_app_colors.cpp.
