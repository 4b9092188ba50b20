/*
 * Runs the host application's life from construction to teardown and routes timer requests,
 * selection, evaluation flags, configuration and item queries through one object. FLTK is reached
 * through a table of functions fetched from a loaded module. Timer requests from other threads are
 * queued under a lock and applied on the GUI thread, where FLTK's timeouts lead back to the
 * callbacks. Pastes, unloads and scripts are only recorded, behind one shared lock. The
 * configuration goes to and from a single file, with checks on both sides so that a save does not
 * replace a file that a load could not read. Construction and destruction follow a strict order,
 * because the parts hold references to each other.
 */
#include "qd_application/app_object.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "qd_application/app_folders.h"
#include "qd_application/app_gui_thread.h"
#include "qd_application/app_item_rules.h"
#include "qd_application/private/app_fltk_loop.h"
#include "qd_dynlib/dso_file.h"
#include "qd_of/of_command.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_statistic.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_thread_task.h"
#include "qd_text_parser/parser_value.h"
#include "qd_resources/resource_manager.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_base/core_log.h"

CORE_IMPLEMENT_CLASS(AppObject, OfApp)

const char* const AppObject::s_event_frame_range_changed = "EVT_ID_APPLICATION_FRAME_RANGE_CHANGED";

namespace {

// The live application object, read by the awake callback on the GUI thread.
AppObject* s_live = nullptr;

}  // namespace

#ifndef QD_APPLICATION_FLTK_LOOP_MODULE
#define QD_APPLICATION_FLTK_LOOP_MODULE ""
#endif

// Returns FLTK's functions, fetched on the first call. The static's initialisation is thread-safe,
// and if it throws, the next call runs it again.
const AppFltkLoop& app_fltk_loop()
{
    static const AppFltkLoop* const s_loop = [] {
        // Kept open for the process: FLTK's statics outlive every application object.
        static const DsoFile s_module{CoreString(QD_APPLICATION_FLTK_LOOP_MODULE)};
        using Entry = const AppFltkLoop* (*)();
        // A missing entry point and an entry that returns null both end in the throw below, so
        // callers never have to test the reference they get.
        const auto entry = reinterpret_cast<Entry>(s_module.get_pointer(QD_APPLICATION_FLTK_LOOP_ENTRY));
        const AppFltkLoop* loop = entry ? entry() : nullptr;
        if (!loop)
            throw std::runtime_error(std::string("the application object cannot open FLTK's loop module '") +
                                     QD_APPLICATION_FLTK_LOOP_MODULE + "'");
        return loop;
    }();
    return *s_loop;
}

// One (callback, data) pair known to the application. FLTK is given this object's address as the
// timeout's argument, so it must not be freed while a timeout is pending or while run() is still
// inside its callback.
struct AppObject::Timer {
    AppObject* app;
    TimerCallback callback;
    void* data;
    // True while FLTK holds a timeout with this object's address. It must change together with
    // each timeout that is added, removed or fired.
    bool pending = false;
    // Calls of the callback in progress (a callback may run FLTK's loop).
    int running = 0;
};

// Orders by callback, then by data, comparing addresses as integers because the built-in < on
// unrelated pointers has no specified result. fire_pending_timers runs timers in this order.
bool AppObject::TimerKeyLess::operator()(const TimerKey& a, const TimerKey& b) const
{
    const uintptr_t ca = reinterpret_cast<uintptr_t>(a.first), cb = reinterpret_cast<uintptr_t>(b.first);
    if (ca != cb) return ca < cb;
    return reinterpret_cast<uintptr_t>(a.second) < reinterpret_cast<uintptr_t>(b.second);
}

// The calling thread becomes the GUI thread. The factory is built first because the selection
// takes a reference to it, and the other parts get this object while it is still being built, so
// the order here matters.
AppObject::AppObject(const CoreVector<CoreString>& library_paths)
{
    // FLTK's lock, taken once by the GUI thread, makes Fl::awake work.
    app_fltk_loop().lock();
    AppGuiThread::set_current();
    s_live = this;
    m_factory = std::make_unique<OfObjectFactory>(*this, library_paths);
    m_selection = std::make_unique<AppSelection>(*this, *m_factory);
    m_builtin_commands = std::make_unique<AppBuiltinCommands>(*this);
    m_copy_buffer = std::make_unique<AppCopyBuffer>(*this);
    m_preferences = std::make_unique<AppPreferences>(*this);
    m_units = std::make_unique<AppUnits>(*this);
    m_app_config = std::make_unique<AppConfig>(*this);
    m_shelf = std::make_unique<AppShelf>(this);
    m_log_history = std::make_unique<AppLogHistory>();
    // The log handler is given a reference to the history, not ownership of it, so the destructor
    // has to take it out before the member goes.
    CoreLogHandler::s_main_log_handler.add_logger(*m_log_history);
    m_main_menu = std::make_unique<AppMainMenu>(*this);
}

// Tears down by hand rather than in member order: timers and background tasks stop first, then the
// undo history goes, then the parts that refer to the factory, then the factory itself.
AppObject::~AppObject()
{
    // FLTK holds raw Timer addresses, so pending timeouts are cancelled before clear() frees the
    // objects.
    for (auto& [key, timer] : m_timers)
        if (timer->pending) app_fltk_loop().remove_timeout(&AppObject::on_timeout, timer.get());
    m_timers.clear();
    // A wake-up still queued in FLTK then finds null and does nothing. The test keeps a newer
    // application object registered if one has taken the place.
    if (s_live == this) s_live = nullptr;
    // Tasks may still use the parts freed below, so they finish first.
    if (SysThreadTaskManager* tasks = get_task_manager()) tasks->wait_until_completed();
    get_command_manager().clear_history();
    m_copy_buffer.reset();
    m_builtin_commands.reset();
    m_main_menu.reset();
    m_units.reset();
    m_preferences.reset();
    m_selection.reset();
    m_factory.reset();
    // The factory may hold a plain pointer to this manager, given by get_resources, so the manager
    // outlives it.
    m_resources.reset();
    // Taken out this late so that messages logged during the steps above still reach the history.
    CoreLogHandler::s_main_log_handler.remove_logger(*m_log_history);
    // Everything in the private folder is this run's own (LUTs written at
    // start-up, compiled shaders, an image history kept without a cache
    // path): no later run can find the folder, so all of it goes.
    app_release_private_temp_folder(m_private_temp_folder);
    app_fltk_loop().unlock();
}

// ---- Run loop ---------------------------------------------------------------------------

void AppObject::run(const unsigned int& slice_milliseconds)
{
    on_start();
    while (!m_stopping) on_wait(slice_milliseconds);
    on_quit();
}

void AppObject::on_wait(unsigned int milliseconds)
{
    if (!AppGuiThread::check("AppObject::on_wait")) return;
    // Converts to seconds: a slice of 100 becomes 0.1. The largest unsigned value becomes -1.0, a
    // wait without limit, instead of about 4.29 million seconds.
    app_fltk_loop().wait(milliseconds == 0xffffffffu ? -1.0 : milliseconds * 0.001);
}

void AppObject::check_for_events()
{
    if (AppGuiThread::check("AppObject::check_for_events")) app_fltk_loop().check();
}

void AppObject::new_project()
{
    clear_evaluation();
    // The undo history is emptied before the factory's reset, so no command in it outlives the
    // items of the old project.
    get_command_manager().clear_history();
    // The factory's own reset: the project's contexts and items go, while
    // "default", the variables' holders and the preferences stay; its
    // remove-all event drops the project's custom variables, so the next
    // project has somewhere to declare its own.
    m_factory->reset();
    m_selection->reset();
}

void AppObject::set_previz_light_group(OfObject* group)
{
    // Null clears the choice. Since only the name is kept, an object later found under the same
    // full name counts as the group.
    m_previz_light_group = group ? group->get_full_name() : CoreString();
}

OfObject* AppObject::get_previz_light_group() const
{
    return m_previz_light_group.is_empty() ? nullptr : m_factory->object_exists(m_previz_light_group);
}

void AppObject::get_statistics(SysStatistic& statistic) const
{
    m_factory->get_statistics(statistic);
    // Added after the factory's pass, so the application's own memory comes on top of the total
    // already there.
    statistic.application.core = get_memory_size();
    statistic.application.total_memory_size += statistic.application.core;
}

// ---- Timers ------------------------------------------------------------------------------

void AppObject::add_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data, const bool&)
{
    const TimerRequest request{TimerRequest::ADD, milliseconds, callback, data};
    if (!is_app_thread()) return post(request);
    // Requests queued earlier by other threads go first. Otherwise an older queued removal could
    // later cancel the timer added here.
    apply_posted();
    apply(request);
}

void AppObject::repeat_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data)
{
    const TimerRequest request{TimerRequest::REPEAT, milliseconds, callback, data};
    if (!is_app_thread()) return post(request);
    apply_posted();
    apply(request);
}

// From another thread this only queues the removal, so the callback may still run after the call
// has returned. On the GUI thread the timeout is cancelled before the return.
void AppObject::remove_timer(void (*callback)(void*), void* data)
{
    const TimerRequest request{TimerRequest::REMOVE, 0, callback, data};
    if (!is_app_thread()) return post(request);
    apply_posted();
    apply(request);
}

// Carries out one request on the GUI thread, the only place where timers enter the map. A request
// without a callback is dropped.
void AppObject::apply(const TimerRequest& request)
{
    if (!request.callback) return;
    const TimerKey key(request.callback, request.data);
    auto it = m_timers.find(key);
    if (request.kind == TimerRequest::REMOVE) {
        if (it == m_timers.end()) return;
        Timer& timer = *it->second;
        if (timer.pending) app_fltk_loop().remove_timeout(&AppObject::on_timeout, &timer);
        timer.pending = false;
        // Inside the timer's own callback, running is above 0 and the entry must stay, because
        // run() still reads it when the callback returns. run() then erases it.
        if (timer.running == 0) m_timers.erase(it);
        return;
    }
    if (it == m_timers.end()) {
        auto timer = std::make_unique<Timer>();
        timer->app = this;
        timer->callback = request.callback;
        timer->data = request.data;
        // Moving the pointer into the map leaves the Timer at the same address, which is what FLTK
        // is given below.
        it = m_timers.emplace(key, std::move(timer)).first;
    }
    Timer& timer = *it->second;
    const double seconds = request.milliseconds / 1000.0;
    // FLTK's repeat is used only inside a callback that FLTK itself started and only for the first
    // re-arm. If a callback asks for 250 ms twice, the first call takes this branch with 0.25 and
    // sets pending. The second goes to the other branch, which removes that timeout and adds a new
    // one, so one remains.
    if (request.kind == TimerRequest::REPEAT && timer.running > 0 && !timer.pending && !m_firing) {
        app_fltk_loop().repeat_timeout(seconds, &AppObject::on_timeout, &timer);
    } else {
        if (timer.pending) app_fltk_loop().remove_timeout(&AppObject::on_timeout, &timer);
        app_fltk_loop().add_timeout(seconds, &AppObject::on_timeout, &timer);
    }
    timer.pending = true;
}

void AppObject::on_timeout(void* data) { run(*static_cast<Timer*>(data)); }

// Runs one callback for on_timeout or fire_pending_timers and drops the timer if nothing re-armed
// it. A one-shot goes from pending to running 1, back to 0, and is erased. If the callback repeats
// itself, pending is true again and the entry stays.
void AppObject::run(Timer& timer)
{
    AppObject& app = *timer.app;
    // Cleared before the callback, so that a repeat asked inside it is seen as a new arming and
    // not as a change to a pending one.
    timer.pending = false;
    ++timer.running;
    timer.callback(timer.data);
    --timer.running;
    // If the callback runs FLTK's loop and the timer fires again within it, running reaches 2 and
    // the inner call leaves the entry for the outer one. The erase frees the timer, so nothing may
    // use it afterwards.
    if (timer.running == 0 && !timer.pending) app.m_timers.erase(TimerKey(timer.callback, timer.data));
}

// Counts flags rather than map entries, since an entry whose callback is running stays in the map
// without being pending. Requests still queued by other threads are not counted.
unsigned int AppObject::get_pending_timer_count() const
{
    unsigned int count = 0;
    for (const auto& [key, timer] : m_timers) count += timer->pending ? 1u : 0u;
    return count;
}

bool AppObject::is_timer_pending(void (*callback)(void*), void* data) const
{
    const auto it = m_timers.find(TimerKey(callback, data));
    return it != m_timers.end() && it->second->pending;
}

unsigned int AppObject::fire_pending_timers()
{
    if (!AppGuiThread::check("AppObject::fire_pending_timers")) return 0;
    apply_posted();
    // The keys are copied first because callbacks can add and erase map entries, which could
    // invalidate an iterator held over the loop. Each key is listed once, so a timer that re-arms
    // itself does not run again in this call.
    std::vector<TimerKey> due;
    for (const auto& [key, timer] : m_timers)
        if (timer->pending) due.push_back(key);
    unsigned int ran = 0;
    for (const TimerKey& key : due) {
        // An earlier callback may have removed or re-armed this one.
        const auto it = m_timers.find(key);
        if (it == m_timers.end() || !it->second->pending) continue;
        Timer& timer = *it->second;
        // FLTK's own timeout is cancelled first, or the same arming would fire a second time from
        // the loop.
        app_fltk_loop().remove_timeout(&AppObject::on_timeout, &timer);
        // The old value is restored afterwards instead of false, so a nested call made by a
        // callback does not end the outer call's firing state.
        const bool firing = m_firing;
        m_firing = true;
        run(timer);
        m_firing = firing;
        ++ran;
    }
    return ran;
}

// Queues a request from another thread. If three requests arrive before the GUI thread wakes, the
// first sets the flag and sends the wake-up, and the other two are only added to the list.
void AppObject::post(const TimerRequest& request)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_posted_lock);
        m_posted.push_back(request);
        if (!m_awake_sent) wake = m_awake_sent = true;
    }
    // One wake-up is outstanding at a time, so FLTK's bounded queue of them
    // cannot fill with ours; should it be full, the next request tries again.
    if (wake && app_fltk_loop().awake(&AppObject::on_awake, nullptr) != 0) {
        const std::lock_guard<std::mutex> lock(m_posted_lock);
        m_awake_sent = false;
    }
}

// Takes the whole list under the lock and applies it after the release, in the order posted. Other
// threads can go on posting meanwhile; what they add waits for the next call.
void AppObject::apply_posted()
{
    std::vector<TimerRequest> requests;
    {
        const std::lock_guard<std::mutex> lock(m_posted_lock);
        if (m_posted.empty()) return;
        requests.swap(m_posted);
    }
    for (const TimerRequest& request : requests) apply(request);
}

void AppObject::on_awake(void*)
{
    // Found through s_live rather than the callback's argument, because a wake-up can be delivered
    // after the object that asked for it is gone.
    AppObject* app = s_live;
    if (!app) return;
    {
        const std::lock_guard<std::mutex> lock(app->m_posted_lock);
        // Cleared before the list is taken. If this came after apply_posted, a request added in
        // between would see a wake-up as still on its way and send none.
        app->m_awake_sent = false;
    }
    app->apply_posted();
}

// ---- Items ----------------------------------------------------------------------------------

void AppObject::paste(const bool& local, const CoreString& context_path, const CoreString& slot, GuiWidget* widget)
{
    const std::lock_guard<std::mutex> lock(m_record_lock);
    m_pastes.push_back(PasteCall{local, context_path, slot, widget});
}

// Returns a copy made under the lock, so the caller can go through it while other threads record
// more.
std::vector<AppObject::PasteCall> AppObject::get_paste_calls() const
{
    const std::lock_guard<std::mutex> lock(m_record_lock);
    return m_pastes;
}

OfContext& AppObject::get_working_context()
{
    const OfContext* context = m_selection->get_slot_working_context(AppSelection::get_global_slot_label());
    return context ? const_cast<OfContext&>(*context) : m_factory->get_root();
}

void AppObject::remove_items_from_selection(const CoreBasicArray<OfContext*>& contexts,
                                            const CoreBasicArray<OfObject*>& objects)
{
    // The selection is null while the constructor builds the factory and while the destructor
    // frees the factory, so a call made at those times is ignored.
    if (m_selection) m_selection->remove_items(contexts, objects);
}

void AppObject::unload_resources(const CoreVector<OfItem*>& items)
{
    std::vector<CoreString> names;
    // Names are stored instead of pointers because the items may be gone when the record is read.
    // A null item gives an empty name, which keeps the positions in line with the call's list.
    for (const OfItem* item : items) names.push_back(item ? item->get_full_name() : CoreString());
    const std::lock_guard<std::mutex> lock(m_record_lock);
    m_unloads.push_back(names);
}

std::vector<std::vector<CoreString>> AppObject::get_unloaded_resources() const
{
    const std::lock_guard<std::mutex> lock(m_record_lock);
    return m_unloads;
}

// Returns null for an unknown class and for one that is not a kind of "Scripting".
OfObject* AppObject::get_scripting_engine_object(const CoreString& class_name)
{
    const OfClass* cls = m_factory->get_classes().get(class_name);
    if (!cls || !cls->is_kindof("Scripting")) return nullptr;
    CoreArray<OfObject*> objects;
    m_factory->get_root().get_all_objects(class_name, objects, OfItem::empty_flags_mask, false);
    // The search can also return objects of derived classes, so the class name is compared exactly
    // before one is accepted.
    for (OfObject* object : objects)
        if (object->get_class_name() == class_name) return object;
    CoreString name = class_name;
    name.lower_case();
    return m_factory->get_root().add_object(name, class_name, OfItem::FLAG_PRIVATE, 0);
}

const char* const AppObject::s_event_evaluation_interrupted = "EVT_ID_APPLICATION_EVALUATION_INTERRUPTED";

void AppObject::set_must_stop_evaluation(const bool& stop)
{
    // exchange sets the flag and returns its old value in one step, so if two threads raise it
    // together only one sees false and raises the event. True to true and true to false both
    // return here.
    if (m_must_stop_evaluation.exchange(stop) || !stop) return;
    raise_event(s_event_evaluation_interrupted);
}

void AppObject::set_frame_range(const double& first, const double& last)
{
    if (first == m_first_frame && last == m_last_frame) return;
    // Both ends are stored before the event, so its handlers read the new range. Setting the same
    // range again raises nothing.
    m_first_frame = first;
    m_last_frame = last;
    raise_event(s_event_frame_range_changed);
}

// ---- Hooks of the framework ---------------------------------------------------------------------

double AppObject::get_current_object_framework_version() const { return OfObjectFactory::get_version(); }

bool AppObject::request_temp_sub_folder(const CoreString& name, CoreString& folder)
{
    // The private folder is made on first request and its path kept in the member. The lock stops
    // two threads from each making one.
    const std::lock_guard<std::mutex> lock(m_temp_lock);
    return app_request_temp_sub_folder(*this, m_private_temp_folder, name, folder);
}

// Returns without waiting for the evaluation to end, whatever the argument. Each call is counted,
// while the event is raised only if the stop flag was off.
void AppObject::stop_evaluation(const bool&)
{
    ++m_stop_requests;
    set_must_stop_evaluation(true);
}

ResourceManager& AppObject::get_resources()
{
    if (ResourceManager* manager = m_factory->get_resource_manager()) return *manager;
    // An own manager made earlier is used again if the factory has none at a later call.
    if (!m_resources) m_resources = std::make_unique<ResourceManager>(*this);
    m_factory->set_resource_manager(m_resources.get());
    return *m_resources;
}

// A replaced logger keeps its place in the report order. The data pointer is not owned and must
// stay valid until the logger is removed or replaced.
void AppObject::add_statistic_logger(const CoreString& name, StatisticLogger logger, void* data)
{
    for (auto& entry : m_statistic_loggers)
        if (entry.first == name) {
            entry.second = {logger, data};
            return;
        }
    m_statistic_loggers.push_back({name, {logger, data}});
}

// Names are unique because add_statistic_logger replaces, so the first match is the only one.
bool AppObject::remove_statistic_logger(const CoreString& name)
{
    for (auto it = m_statistic_loggers.begin(); it != m_statistic_loggers.end(); ++it)
        if (it->first == name) {
            m_statistic_loggers.erase(it);
            return true;
        }
    return false;
}

// Entries with a null logger are left out, so there can be fewer reports than names. A logger must
// not add or remove loggers while it runs, as the loop walks the list itself.
std::vector<std::pair<CoreString, CoreString>> AppObject::log_statistics() const
{
    std::vector<std::pair<CoreString, CoreString>> reports;
    for (const auto& [name, logger] : m_statistic_loggers)
        if (logger.first) reports.push_back({name, logger.first(*this, logger.second)});
    return reports;
}

// Every check that can be made beforehand comes before the file is opened for writing, and each
// failure logs its reason.
bool AppObject::write_config()
{
    const CoreString path = m_app_config->get_config_file_path();
    // Compared with the current path, so the refusal covers only the file that failed to load and
    // not a configuration path chosen since.
    if (!m_unreadable_config.is_empty() && m_unreadable_config == path) {
        CORE_LOG_ERROR("AppObject.save_config: '" << path
                                                  << "' could not be read when it was loaded: it is kept, and this "
                                                     "configuration is not saved over it.\n");
        return false;
    }
    if (m_shelf->get_item_count() > AppShelf::s_max_items) {
        CORE_LOG_ERROR("AppObject.save_config: the shelf holds " << m_shelf->get_item_count() << " items, more than the "
                                                                 << AppShelf::s_max_items
                                                                 << " a load reads back: the previous configuration is "
                                                                    "kept.\n");
        return false;
    }
    const CoreString folder = SysFilesystem::get_folder(path);
    // An empty folder means that the path has no folder part, so there is nothing to make.
    if (!folder.is_empty() && !SysFilesystem::folder_exists(folder) && !SysFilesystem::create_folder(folder, true)) {
        CORE_LOG_ERROR("AppObject.save_config: cannot make the folder '" << folder << "'.\n");
        return false;
    }
    ParserGroup entries;
    m_app_config->write(entries);
    m_shelf->write(entries);
    // The text goes out entry by entry and is measured on the way: one a
    // load would refuse for its size is dropped before it replaces the file.
    // The header line before the entries is a few bytes.
    constexpr unsigned long long s_header_bound = 256;
    ParserFile file;
    unsigned long long size = s_header_bound;
    {
        ParserFile::TextStream stream(file, path);
        for (const ParserEntry* entry : entries.get_all_entries()) {
            if (!entry) continue;
            CoreString& text = stream.begin_entry();
            // Only the growth of the buffer is counted, so text already in it is not counted
            // twice. With the starting 256 bytes, a first entry of 40 characters gives 256 + 40 +
            // 1 = 297.
            const unsigned long long before = text.get_length();
            entry->get_text(text, true, 1);
            size += text.get_length() - before + 1;
            stream.end_entry();
            // Stops at the first entry past the limit instead of producing the rest. A size of
            // exactly 67108864 bytes still passes.
            if (size > s_max_config_size) break;
        }
        if (size > s_max_config_size) {
            CORE_LOG_ERROR("AppObject.save_config: the configuration takes more than "
                           << s_max_config_size << " bytes, the most a load reads back: the previous configuration "
                                                   "is kept.\n");
            return false;
        }
        if (stream.finish()) return true;
    }
    CORE_LOG_ERROR("AppObject.save_config: cannot write '" << path << "': the previous configuration is kept.\n");
    return false;
}

// Builds the same entries as write_config, in the same order, but entirely in memory and without
// the checks on shelf count and size.
CoreString AppObject::get_config_text() const
{
    ParserGroup group;
    m_app_config->write(group);
    m_shelf->write(group);
    CoreString text;
    group.get_text(text, false, true, 0);
    return text;
}

bool AppObject::load_config_text(const char* text, const unsigned int& length)
{
    ParserGroup group;
    if (!group.set_text(text, length, default_parser_serial_version, nullptr)) {
        CORE_LOG_ERROR("AppObject.load_config: the configuration is not readable serial text.\n");
        return false;
    }
    // Both parts are checked before either changes.
    AppConfig config(*this);
    // Throwaway objects read the group first. A bad shelf is therefore found while the live
    // configuration is still untouched, and the live objects then read the same group.
    AppShelf shelf;
    if (!config.read(group) || !shelf.read(group)) return false;
    m_app_config->read(group);
    m_shelf->read(group);
    return true;
}

bool AppObject::load_config()
{
    const CoreString path = m_app_config->get_config_file_path();
    // Returns before the path is marked below, so a missing file does not block the first save.
    if (!SysFilesystem::is_regular_file(path)) return false;
    // A file there that is not read back stays as the user left it.
    m_unreadable_config = path;
    const unsigned long long size = SysFilesystem::get_file_size(path);
    if (size > s_max_config_size) {
        CORE_LOG_ERROR("AppObject.load_config: '" << path << "' is larger than " << s_max_config_size
                                                   << " bytes: it is not read.\n");
        return false;
    }
    SysFile file;
    if (!file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) return false;
    // The extra byte keeps the allocation non-empty for an empty file. The size can reach 64 MiB,
    // so a failed allocation is reported as false and not thrown.
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size + 1]);
    if (!bytes) return false;
    const long long read = file.read(bytes.get(), 1, static_cast<long long>(size));
    file.close();
    // A short read, for example of a file that shrank after its size was taken, counts as a
    // failure and leaves the path marked.
    if (read != static_cast<long long>(size)) return false;
    // The cast loses nothing, since the size was limited to 64 MiB above.
    if (!load_config_text(bytes.get(), static_cast<unsigned int>(size))) return false;
    m_unreadable_config.clear();
    return true;
}

bool AppObject::run_single_script(const SysFile& file)
{
    CoreString output;
    return run_single_script(file, output);
}

bool AppObject::run_single_script(const SysFile& file, CoreString& output)
{
    // Passes on the file's name and not its contents, so the name is what get_scripts_run returns.
    return run_single_script(file.get_filename(), output);
}

bool AppObject::run_single_script(const CoreString& script)
{
    CoreString output;
    return run_single_script(script, output);
}

// The other overloads end here, so each request is recorded once and the lock, which is not
// recursive, is taken once.
bool AppObject::run_single_script(const CoreString& script, CoreString& output)
{
    const std::lock_guard<std::mutex> lock(m_record_lock);
    m_scripts.push_back(script);
    output.clear();
    return false;
}

std::vector<CoreString> AppObject::get_scripts_run() const
{
    const std::lock_guard<std::mutex> lock(m_record_lock);
    return m_scripts;
}

// The other two overloads reduce their arguments to full names and call this one. It is virtual,
// so overriding it changes all three.
bool AppObject::check_filter_matches(const CoreString& base, const CoreString& name, const CoreString& rule) const
{
    return AppItemRules::matches(base, name, rule);
}

bool AppObject::check_filter_matches(const OfContext& context, const CoreString& name, const CoreString& rule) const
{
    return check_filter_matches(context.get_full_name(), name, rule);
}

bool AppObject::check_filter_matches(const OfContext& context, const OfObject& object, const CoreString& rule) const
{
    return check_filter_matches(context.get_full_name(), object.get_full_name(), rule);
}

void AppObject::get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const CoreString& class_name,
                                     const CoreBitFieldHelper& filter, bool flag) const
{
    // Without a context the search starts at the root.
    get_matching_objects(out, rule, m_factory->get_root(), class_name, filter, flag);
}

void AppObject::get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                                     const CoreString& class_name, const CoreBitFieldHelper& filter, bool) const
{
    AppItemRules::get_matching_objects(out, rule, context, class_name, filter);
}

void AppObject::get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                                     const CoreBasicArray<CoreString>& class_names, const CoreBitFieldHelper& filter,
                                     bool flag) const
{
    // An object of several of the classes comes once.
    CoreVector<OfObject*> found;
    for (const CoreString& class_name : class_names) get_matching_objects(found, rule, context, class_name, filter, flag);
    for (OfObject* object : found)
        if (!out.exists(object)) out.add(object);
}

bool AppObject::get_matching_contexts(CoreSet<OfContext*>& out, const CoreString& rule, const OfContext& context) const
{
    return AppItemRules::get_matching_contexts(out, rule, context);
}
