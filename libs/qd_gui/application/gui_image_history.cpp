/*
 * Keeps a list of images, newest first, and with autosave on writes them to a cache folder from a
 * task of its own. Adding an image or changing its comment copies what the save needs into a job,
 * request_run starts a task that works through the jobs, and each outcome returns by timer to
 * take_autosave_results, which trims the cache and releases the item. m_lock guards the items and
 * a second mutex guards what the task shares; where both are held, m_lock is taken first. Only
 * auto-removable items count towards the history's limit, and an item loses that mark while its
 * save is under way.
 */
#include "qd_gui/application/gui_image_history.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>

#include "qd_gui/application/gui_app.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_tile_factory.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_io_file_format.h"
#include "qd_img_files/image_save_options.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_process.h"
#include "qd_system/sys_thread_task.h"
#include "qd_system/sys_timer.h"

namespace {

const CoreString s_new_image = "EVT_ID_IMAGE_HISTORY_NEW_IMAGE";
const CoreString s_image_removed = "EVT_ID_IMAGE_HISTORY_IMAGE_REMOVED";
const CoreString s_image_changed = "EVT_ID_IMAGE_HISTORY_IMAGE_CHANGED";
const CoreString s_image_enabled = "EVT_ID_IMAGE_HISTORY_IMAGE_ENABLED";
const CoreString s_list_cleared = "EVT_ID_IMAGE_HISTORY_LIST_CLEARED";
constexpr SysThreadLockBase::Duration s_duration = SysThreadLockBase::DURATION_MEDIUM;

// The id itself travels in the event's data pointer, so listeners convert it back and must not
// follow it.
void* id_as_data(const unsigned& id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// With transpose, element [r][c] is taken from [c][r]. add_image asks for that for the camera
// matrix but not for the projection.
RUzuzMatrix4x4<float> to_float(const RUzuzMatrix4x4<double>& m, const bool& transpose)
{
    RUzuzMatrix4x4<float> out;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) out.m[r][c] = static_cast<float>(transpose ? m.m[c][r] : m.m[r][c]);
    return out;
}

// All zeros stand for "no camera": has_matrix tests for it, and write then leaves the matrices out
// of the file.
RUzuzMatrix4x4<float> zero_matrix()
{
    RUzuzMatrix4x4<float> out;
    for (auto& row : out.m)
        for (float& v : row) v = 0.0f;
    return out;
}

CoreString local_time_stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    // strftime returns 0 when the text does not fit, and the buffer's contents are then undefined.
    // The format has no slash or colon, so the stamp can be part of a path.
    if (std::strftime(buffer, sizeof(buffer), "%Y-%m-%d_%Hh%Mm%Ss", &local) == 0) return CoreString();
    return CoreString(buffer);
}

// The item name as part of a file name: the name is the user's, so it must
// not lead out of the cache folder or hide the file.
CoreString file_name_part(const CoreString& name)
{
    CoreString out;
    for (unsigned i = 0; i < name.get_length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // The name "../a" becomes "_._a": the leading dot and the slash are replaced, the second
        // dot stays. Bytes from 0x80 up, as in UTF-8 names, pass unchanged, and unsigned char
        // keeps them from comparing as control characters.
        const bool refused = c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (i == 0 && c == '.');
        out += refused ? '_' : static_cast<char>(c);
    }
    return out;
}

// Values within 1e-8 of zero count as zero; a single larger one is enough for true.
bool has_matrix(const RUzuzMatrix4x4<float>& m)
{
    for (const auto& row : m.m)
        for (const float& v : row)
            if (v > 1e-8f || v < -1e-8f) return true;
    return false;
}

// Appends one entry with the values row by row, so value 6, counted from 0, is row 1, column 2.
void add_matrix(ImageSaveOptions& options, const char* name, const RUzuzMatrix4x4<float>& m)
{
    const unsigned at = options.metadata.get_count();
    options.metadata.set_count(at + 1);
    ImageSaveOptions::MetaData& entry = options.metadata[at];
    entry.name = name;
    for (const auto& row : m.m)
        for (const float& v : row) entry.values.add(CoreVariant(static_cast<double>(v)));
}

// Files of folder whose names begin with the base name of path.
CoreVector<CoreString> owned_files(const CoreString& folder, const CoreString& path)
{
    CoreVector<CoreString> out;
    const CoreString base = SysFilesystem::get_filename_without_extension(path);
    // Every name begins with the empty string. Without this test a path with no base name would
    // match the whole folder, and several callers delete what they get back.
    if (base.is_empty()) return out;
    CoreString prefix = folder;
    if (!prefix.is_empty() && prefix[prefix.get_length() - 1] != '/') prefix += '/';
    for (const CoreString& name : SysFilesystem::get_files(folder, true, nullptr))
        if (name.begins_with(base)) out.add(prefix + name);
    return out;
}

// Set by tests on the application thread, read by the writer.
std::atomic<GuiImageHistory::WriteSeam> s_write_seam{nullptr};
std::atomic<void*> s_write_seam_data{nullptr};

}  // namespace

// What one save needs, copied on the application thread at the hand-over,
// so that the writer never reads an item.
struct GuiImageHistorySaveJob {
    // Names the item instead of its id: clear() restarts the ids but not the serials, so a late
    // result is never matched to a newer item.
    uint64_t serial = 0;
    CoreString name;
    CoreString path;
    CoreString comment;
    CoreString color_space;
    // A handle of its own keeps the pixels alive if the item is removed while its file is being
    // written.
    ImageHandle image = ImageHandle::get_empty_handle();
    RUzuzMatrix4x4<float> world_to_camera;
    RUzuzMatrix4x4<float> world_to_ndc;
    std::map<CoreString, CoreString> metadata;
    // False when the item has no image module, or loses it while the job waits. write() then
    // refuses the job with a warning.
    bool has_render = false;
    float pixel_aspect_ratio = 1.0f;
    bool has_region = false;
    RUzuzVec4<float> region;
};

// Outcome of one job, stored by run() under the lock and matched to its item by serial later, when
// the item may be gone.
struct GuiImageHistorySaveResult {
    uint64_t serial;
    CoreString path;
    bool written;
};

// The state the history shares with its runs. A run is a task of its own
// (auto-deleted by the task manager) holding this state, so the history may
// go while a run is queued: it cancels, waits for the file being written
// and lets go. One run at a time: a request while one is going on only adds
// to what it works through.
class GuiImageHistoryAutosave {
public:
    GuiImageHistoryAutosave(GuiApp* application, GuiImageHistory* history)
        : m_application(application), m_history(history)
    {
    }

    std::mutex m_lock;
    // Signalled after each file and at the end of a run; the history's destructor waits on it.
    std::condition_variable m_changed;
    GuiApp* const m_application;
    GuiImageHistory* const m_history;  // only the data of the posted timer
    std::deque<GuiImageHistorySaveJob> m_pending;
    std::vector<GuiImageHistorySaveResult> m_results;
    bool m_enabled = false;
    // Set by request_run before the task exists and cleared by run() at its end, so requests in
    // between start no second task.
    bool m_running = false;  // a run is queued or going on
    bool m_writing = false;
    uint64_t m_writing_serial = 0;
    bool m_cancelled = false;
    AppProgressBar* m_progress_bar = nullptr;  // the bar of the current run
    // Files the current run has got through, whether written or failed.
    unsigned m_step = 0;

    // Lock held.
    bool holds(const uint64_t& serial) const
    {
        // A job being written has left m_pending, so it is looked for separately. Callers take
        // false to mean that the item's last save is over and its pin can go.
        if (m_writing && m_writing_serial == serial) return true;
        for (const GuiImageHistorySaveJob& job : m_pending)
            if (job.serial == serial) return true;
        return false;
    }
    // Reaches only waiting jobs; one being written runs to its end. The caller holds the lock.
    // Erasing yields the next position, so the loop steps forward only when it keeps a job.
    void drop(const uint64_t& serial)
    {
        for (auto it = m_pending.begin(); it != m_pending.end();)
            it = it->serial == serial ? m_pending.erase(it) : it + 1;
    }
    bool write(GuiImageHistorySaveJob& job, AppProgressBar* bar);
    void run();
};

// Its shared_ptr keeps the mutex and the flags valid until run() has returned, even with the
// history gone.
class GuiImageHistoryAutosaveTask : public SysThreadTask {
public:
    explicit GuiImageHistoryAutosaveTask(std::shared_ptr<GuiImageHistoryAutosave> state) : m_state(std::move(state)) {}
    void run(const unsigned&) override { m_state->run(); }

private:
    std::shared_ptr<GuiImageHistoryAutosave> m_state;
};

// Works through the queue on the task's thread. The lock is held except while a file is written,
// so the application thread can add, replace or drop jobs meanwhile, and the loop's conditions are
// tested afresh after each file.
void GuiImageHistoryAutosave::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Ends with nothing it may save: cancelled, switched off or emptied.
    while (!m_cancelled && m_enabled && !m_pending.empty()) {
        GuiImageHistorySaveJob job = std::move(m_pending.front());
        m_pending.pop_front();
        // Set under the same lock that took the job off the queue, so holds() finds its serial
        // without a gap.
        m_writing = true;
        m_writing_serial = job.serial;
        // The bar outlives the unlocked write: the destructor waits for m_writing to become false
        // before it destroys the bar.
        AppProgressBar* bar = m_progress_bar;
        lock.unlock();
        const bool written = write(job, bar);
        // The image goes before the lock is taken again: it may be the last handle.
        job.image = ImageHandle::get_empty_handle();
        lock.lock();
        m_writing = false;
        // Comes before the cancel test, because the destructor that set m_cancelled is the one
        // waiting for this signal.
        m_changed.notify_all();
        // Once cancelled, no result is stored and no timer is posted for a history that is going
        // away.
        if (m_cancelled) break;
        m_results.push_back(GuiImageHistorySaveResult{job.serial, job.path, written});
        if (m_progress_bar) m_progress_bar->step(m_step);
        ++m_step;
        // Posted with the lock still held. The destructor therefore either cancels before this
        // point, and nothing is posted, or removes the timer afterwards.
        m_application->add_timer(0, &GuiImageHistory::on_autosave_results, m_history, false);
    }
    // Cleared under the same hold of the lock as the loop's last test. A job added before that
    // test is taken by this run; one added later finds m_running false and starts another.
    m_running = false;
    m_step = 0;
    // The bar is destroyed here or in the history's destructor, whichever gets the lock first; the
    // null pointer keeps the other from doing it again.
    if (m_progress_bar) {
        m_progress_bar->set_value(1.0f);
        m_progress_bar->destroy();
        m_progress_bar = nullptr;
    }
    m_changed.notify_all();
}

bool GuiImageHistoryAutosave::write(GuiImageHistorySaveJob& job, AppProgressBar* bar)
{
    // The hook runs on the writer's thread, without the lock and before the job is looked at, so
    // m_writing is already true while it runs.
    if (const GuiImageHistory::WriteSeam seam = s_write_seam.load(std::memory_order_acquire))
        seam(s_write_seam_data.load(std::memory_order_acquire));
    if (!job.has_render) {
        CORE_LOG_WARNING("Failed to save image " << job.name << ": don't belong to current project.\n");
        return false;
    }
    ImageSaveOptions options;
    options.format = ImageIOFileFormat::SAVE_EXR_16;
    if (options.is_file_exr()) options.color_space = CoreString();
    else options.color_space = job.color_space;
    options.pixel_aspect_ratio = job.pixel_aspect_ratio;
    if (!job.comment.is_empty()) {
        options.metadata.set_count(1);
        options.metadata[0].name = "comment";
        options.metadata[0].values.add(CoreVariant(job.comment));
    }
    // Written as a pair: the file gets both matrices or neither.
    if (has_matrix(job.world_to_camera) && has_matrix(job.world_to_ndc)) {
        add_matrix(options, "worldToCamera", job.world_to_camera);
        add_matrix(options, "worldToNDC", job.world_to_ndc);
    }
    for (const auto& entry : job.metadata) options.fill_metadata(entry.first, entry.second, true);
    const ImageIO::SavingStatus status = ImageIO::save(job.path, options, *job.image, m_application,
                                                       m_application ? bar : nullptr,
                                                       job.has_region ? &job.region : nullptr);
    if (status == ImageIO::SAVING_SUCCESS) return true;
    // These two outcomes return false like the other failures but are not logged here.
    if (status != ImageIO::SAVING_NOTHING_TO_SAVE && status != ImageIO::SAVING_OPEN_FAILED)
        CORE_LOG_WARNING("Failed to save image '" << job.path << "\n");
    return false;
}

namespace {

// Entries are keyed by object name. add_image stores the image's own entry first and then its
// layers in order, so of two objects with the same name the later one wins.
void store_metadata(GuiImageHistoryItem& item, const OfObject* object)
{
    if (!object) return;
    if (const OfAttr* attr = object->attribute_exists("metadata"))
        item.metadata[object->get_name()] = attr->get_string();
}

}  // namespace

// An estimate: strings count by length, not by what they allocate, and the image counts in full
// even if other handles share it.
unsigned long long GuiImageHistoryItem::get_memory_size() const
{
    unsigned long long size = sizeof(*this) + source_name.get_length() + name.get_length() + comment.get_length() +
                              color_space.get_length();
    for (const auto& entry : metadata) size += entry.first.get_length() + entry.second.get_length();
    if (!image.is_empty()) size += image->get_memory_size();
    return size;
}

// The stamp is taken once, so each cache path set later gets the same sub-folder name for the life
// of this history.
GuiImageHistory::GuiImageHistory(GuiApp* application)
    : m_autosave_task(std::make_shared<GuiImageHistoryAutosave>(application, this)), m_application(application),
      m_start_stamp(local_time_stamp())
{
}

GuiImageHistory::~GuiImageHistory()
{
    // The factory may go before us: drop the connection while both live.
    remove_all_connection();
    GuiImageHistoryAutosave& task = *m_autosave_task;
    {
        // What waits is cancelled; only the file being written is waited for.
        std::unique_lock<std::mutex> lock(task.m_lock);
        task.m_cancelled = true;
        task.m_pending.clear();
        // The wait lets go of the lock, which run() needs to clear m_writing. With no file being
        // written the condition holds at once and nothing is waited for.
        task.m_changed.wait(lock, [&task] { return !task.m_writing; });
        if (task.m_progress_bar) {
            task.m_progress_bar->destroy();
            task.m_progress_bar = nullptr;
        }
        task.m_results.clear();
    }
    // A queued run keeps the state alive and ends at once; results posted
    // before the cancellation are dropped with their timer.
    if (m_application) m_application->remove_timer(&GuiImageHistory::on_autosave_results, this);
}

unsigned long long GuiImageHistory::get_memory_size() const
{
    SysThreadLockGuard guard(m_lock, s_duration);
    unsigned long long size = sizeof(*this) + m_start_stamp.get_length();
    for (const auto& item : m_items) size += item->get_memory_size();
    return size;
}

// The caller holds m_lock. The pointer is good only until the item leaves the list.
GuiImageHistoryItem* GuiImageHistory::find(const unsigned& id) const
{
    for (const auto& item : m_items)
        if (item->id == id) return item.get();
    return nullptr;
}

// The event only borrows info, which lives on this stack, so listeners must read it during the
// call. Callers raise it after their own guard on m_lock has ended.
void GuiImageHistory::raise_change(const unsigned& id, const ChangeKind& kind) const
{
    ChangeInfo info{id, kind};
    raise_event(EventInfo::borrowing(s_image_changed, &info));
}

// Comes after items are erased, since only then may their tiles have become unused.
void GuiImageHistory::release_memory()
{
    ImageTileFactory::get_factory()->free_unused_tiles(false);
    sys_release_unused_memory();
}

// The caller holds m_lock, and the removal event goes out with it still held.
void GuiImageHistory::remove_at(const size_t& index)
{
    // Listeners still see the item while its removal is announced; one that
    // removes it again then joins the removal under way.
    GuiImageHistoryItem* target = m_items[index].get();
    if (target->removal_announced) return;
    target->removal_announced = true;
    // Copied before the event: a listener that calls clear() frees the item, yet its serial is
    // still needed below. After the event, target is only compared as an address and not followed.
    const uint64_t serial = target->serial;
    raise_event(EventInfo::borrowing(s_image_removed, id_as_data(target->id)));
    // A listener may have called back in and moved the list: find it again.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() != target) continue;
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    // Counted again from the list: a listener that removed the item itself
    // (or others) has already taken it off the count its caller keeps.
    unsigned removable = 0;
    for (const auto& item : m_items)
        if (item->auto_removable) ++removable;
    // The count never exceeds the limit: with a limit of 10 and 12 removable items left it reads
    // 10, and with the history disabled it reads 0.
    m_auto_removable_count = std::min(removable, m_max_history_size);
    // Never saved once gone; a file being written stays in the saved list.
    {
        const std::lock_guard<std::mutex> lock(m_autosave_task->m_lock);
        m_autosave_task->drop(serial);
    }
    m_deferred_images.erase(serial);
    release_memory();
}

// Searches from the back, where the oldest items are, because add_image inserts at the front.
// Pinned items and those already being removed are passed over; with no other left, nothing is
// removed and NO_ITEM comes back. The id is read first because remove_at frees the item.
unsigned GuiImageHistory::remove_last_item_from_list()
{
    for (size_t i = m_items.size(); i-- > 0;) {
        if (!m_items[i]->auto_removable || m_items[i]->removal_announced) continue;
        const unsigned id = m_items[i]->id;
        remove_at(i);
        return id;
    }
    return NO_ITEM;
}

unsigned GuiImageHistory::add_image(ImageHandle image, ModuleImage* module_image, const CoreString& color_space,
                                    const CoreString& name)
{
    // Disabled, the new item would be its own eviction candidate.
    if (image.is_empty() || m_max_history_size == 0) return NO_ITEM;
    if (!m_factory_connected && m_application) {
        // Through our own application: the render may be null.
        connect(m_application->get_factory(), "EVT_ID_OF_REMOVE_OBJECT", &GuiImageHistory::on_remove_object_from_factory,
                nullptr);
        m_factory_connected = true;
    }
    unsigned id = 0;
    bool saving = false;
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        // A canvas that is already in the list gives back the id of its item; nothing is added and
        // no event is raised.
        for (const auto& item : m_items)
            if (item->image.get_canvas() == image.get_canvas()) return item->id;
        auto item = std::make_unique<GuiImageHistoryItem>();
        ++m_id_counter;
        id = static_cast<unsigned>(m_id_counter);
        item->id = id;
        item->serial = ++m_serial_counter;
        item->image = image;
        item->module_image = module_image;
        item->color_space = color_space;
        item->time = sys_time();
        const ImageCanvas& canvas = *image;
        item->width = canvas.get_width();
        item->height = canvas.get_height();
        // The id leads the name: an image added as "beauty" with id 3 is called "3 - beauty".
        CoreString full_name;
        full_name += static_cast<unsigned long long>(m_id_counter);
        full_name += " - ";
        full_name += name;
        item->name = full_name;
        item->has_aovs = canvas.get_map() && canvas.get_map()->get_custom_channel_count() > 0;
        item->world_to_camera = zero_matrix();
        item->world_to_ndc = zero_matrix();
        const OfObject* object = module_image ? module_image->get_object() : nullptr;
        item->source_name = object ? object->get_full_name() : CoreString(" ");
        if (module_image) {
            store_metadata(*item, object);
            // Dirty layers are rebuilt first, because they are counted and read by index below.
            if (module_image->is_layers_dirty()) module_image->build_layers();
            const unsigned count = module_image->get_layer_count();
            for (unsigned i = 0; i < count; ++i) {
                const ModuleLayer* layer = module_image->get_layer(i);
                if (!layer) continue;
                store_metadata(*item, layer->get_object());
                // Only a 3D layer with a camera sets the matrices. With several of them the last
                // wins, since each one overwrites both.
                const ModuleLayer3d* layer3d = dynamic_cast<const ModuleLayer3d*>(layer);
                const ModuleCamera* camera = layer3d ? layer3d->get_camera() : nullptr;
                if (!camera) continue;
                item->world_to_camera = to_float(camera->get_inv_global_matrix(), true);
                RUzuzMatrix4x4<double> projection;
                // Height over width: 1920 by 1080 gives 0.5625. A width of 0 gives 1.0 instead of
                // a division by zero.
                const double aspect =
                    item->width > 0 ? static_cast<double>(item->height) / static_cast<double>(item->width) : 1.0;
                camera->get_proj_matrix(aspect, projection);
                item->world_to_ndc = to_float(projection, false);
            }
        }
        // The reference stays good after the move into the list, because only the unique_ptr moves
        // and not the item.
        GuiImageHistoryItem& added = *item;
        m_items.insert(m_items.begin(), std::move(item));
        // At the limit the count does not grow. With a limit of 10 and 10 counted, the oldest
        // removable item goes and the count is 10 again.
        if (m_auto_removable_count < m_max_history_size) ++m_auto_removable_count;
        else remove_last_item_from_list();
        // The eviction raised an event, and a listener may have removed the new item or cleared
        // the list. The lookup compares addresses before hand_over reads the item.
        saving = m_autosave && find(id) == &added && hand_over(added);
    }
    if (saving) {
        // Without the mark, later images cannot evict this one before its file is written.
        set_is_auto_removable(id, false);
        request_run();
    }
    raise_event(EventInfo::borrowing(s_new_image, id_as_data(id)));
    return id;
}

bool GuiImageHistory::remove_image(const unsigned& id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->id != id) continue;
        if (m_items[i]->auto_removable && m_auto_removable_count > 0) --m_auto_removable_count;
        remove_at(i);
        // Also true for an item whose removal was already under way.
        return true;
    }
    return false;
}

// No removal event is raised for the single items; one event for the whole list follows once the
// lock is released.
void GuiImageHistory::clear()
{
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        {
            // Only waiting jobs are dropped. A file being written is finished, and its result then
            // finds no item with its serial.
            const std::lock_guard<std::mutex> lock(m_autosave_task->m_lock);
            m_autosave_task->m_pending.clear();
        }
        m_deferred_images.clear();
        m_items.clear();
        m_auto_removable_count = 0;
        m_id_counter = 0;
    }
    raise_event(s_list_cleared);
    release_memory();
}

// The lock covers only the lookup. The pointer is valid until the item is removed or the list is
// cleared.
const GuiImageHistoryItem* GuiImageHistory::get_item(unsigned id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    return find(id);
}

ImageHandle GuiImageHistory::get_image_handle(unsigned id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    const GuiImageHistoryItem* item = find(id);
    // An unknown id gives the default image, not an empty handle.
    return item ? item->image : ImageHandle::get_default_image();
}

ModuleImage* GuiImageHistory::get_image_module(unsigned id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    const GuiImageHistoryItem* item = find(id);
    return item ? item->module_image : nullptr;
}

// The reference reaches into the item and goes with it; an unknown id gives the shared null
// string.
const CoreString& GuiImageHistory::get_item_name(const unsigned& id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    const GuiImageHistoryItem* item = find(id);
    return item ? item->name : CoreString::get_null_string();
}

const CoreString& GuiImageHistory::get_item_comment(const unsigned& id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    const GuiImageHistoryItem* item = find(id);
    return item ? item->comment : CoreString::get_null_string();
}

// An unchanged name raises no event. A path already chosen for the item's file keeps the old name.
void GuiImageHistory::set_item_name(const unsigned& id, const CoreString& name)
{
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        GuiImageHistoryItem* item = find(id);
        if (!item || item->name == name) return;
        item->name = name;
    }
    raise_change(id, CHANGE_NAME);
}

// With autosave on, the new comment goes into a job, replacing one that still waits for this item,
// so the file is saved with the latest text.
void GuiImageHistory::set_item_comment(const unsigned& id, const CoreString& comment)
{
    bool saving = false;
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        GuiImageHistoryItem* item = find(id);
        if (!item || item->comment == comment) return;
        item->comment = comment;
        // Handed over without a run: save_images_changed starts one.
        saving = m_autosave && hand_over(*item);
    }
    if (saving) set_is_auto_removable(id, false);
    raise_change(id, CHANGE_COMMENT);
}

void GuiImageHistory::set_item_image(const unsigned& id, const ImageHandle& image)
{
    if (image.is_empty()) return;
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        GuiImageHistoryItem* item = find(id);
        if (!item || item->image.is_empty()) return;
        bool writing;
        {
            const std::lock_guard<std::mutex> lock(m_autosave_task->m_lock);
            writing = m_autosave_task->m_writing && m_autosave_task->m_writing_serial == item->serial;
        }
        if (writing) {
            // The writer reads these pixels now: they change once it is done.
            m_deferred_images[item->serial] = image;
            // No event yet: take_autosave_results copies the image in and raises it then. If
            // several arrive during one write, the last one is used.
            return;
        }
        // The pixels are copied into the item's canvas and the handle stays the same, so a job
        // still waiting saves the new pixels.
        const ImageCanvas& source = *image;
        item->image->fill_clean_data(source, source.get_visible_window());
    }
    raise_change(id, CHANGE_IMAGE);
}

// An item that gets the mark back competes with the others at once. At the limit the oldest
// removable item goes, and that can be this one.
void GuiImageHistory::set_is_auto_removable(const unsigned& id, const bool& value)
{
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        GuiImageHistoryItem* item = find(id);
        if (!item || item->auto_removable == value) return;
        item->auto_removable = value;
        if (value) {
            if (m_auto_removable_count < m_max_history_size) ++m_auto_removable_count;
            else remove_last_item_from_list();
        } else if (m_auto_removable_count > 0) {
            --m_auto_removable_count;
        }
    }
    raise_change(id, CHANGE_AUTO_REMOVABLE);
}

// Returns a count, not a flag. For "a", the names "a" and "a - b" count, while "ab" does not.
unsigned GuiImageHistory::is_item_name_already_exists(const CoreString& name) const
{
    CoreString prefix = name;
    prefix += " - ";
    SysThreadLockGuard guard(m_lock, s_duration);
    unsigned count = 0;
    for (const auto& item : m_items)
        if (item->name == name || item->name.begins_with(prefix)) ++count;
    return count;
}

void GuiImageHistory::set_max_history_size(const unsigned& size)
{
    const bool enabling = m_max_history_size == 0 && size > 0;
    bool removed = false;
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        m_max_history_size = size;
        // Keep the newest `size` auto-removable items; the rest go, oldest first.
        std::vector<unsigned> excess;
        // With size 2 and removable items 5, 4, 3 and 1, newest first, 5 and 4 are counted, 3 and
        // 1 are excess, and 1 is removed before 3. Pinned items are left out of both.
        m_auto_removable_count = 0;
        for (const auto& item : m_items) {
            if (!item->auto_removable) continue;
            if (m_auto_removable_count < size) ++m_auto_removable_count;
            else excess.push_back(item->id);
        }
        // Disabling keeps the items; they are trimmed when enabled again.
        if (size == 0) excess.clear();
        for (size_t e = excess.size(); e-- > 0;) {
            // Each id is looked up anew, because listeners to the removal before may have changed
            // the list.
            for (size_t i = m_items.size(); i-- > 0;) {
                if (m_items[i]->id != excess[e]) continue;
                remove_at(i);
                removed = true;
                break;
            }
        }
    }
    // Raised when the size leaves 0 and nothing was trimmed; a trim has already raised its own
    // removal events.
    if (enabling && !removed) raise_event(s_image_enabled);
}

void GuiImageHistory::check_clear_history(const bool& force)
{
    if (force || m_empty_on_new_project) {
        clear();
        return;
    }
    // The images stay but lose their modules. Waiting jobs lose has_render too, so write() refuses
    // them instead of saving them.
    SysThreadLockGuard guard(m_lock, s_duration);
    for (const auto& item : m_items) item->module_image = nullptr;
    const std::lock_guard<std::mutex> lock(m_autosave_task->m_lock);
    for (GuiImageHistorySaveJob& job : m_autosave_task->m_pending) job.has_render = false;
}

void GuiImageHistory::on_remove_object_from_factory(OfObjectFactory& factory, const CoreString&, void*)
{
    const OfObject* object = factory.get_last_event_object();
    if (!object || !object->is_kindof("Image")) return;
    const ModuleObject* module = object->get_module();
    if (!module) return;
    SysThreadLockGuard guard(m_lock, s_duration);
    // The loop does not stop at the first match, since several items may come from the same
    // module.
    for (const auto& item : m_items) {
        if (!item->module_image || static_cast<const ModuleObject*>(item->module_image) != module) continue;
        item->module_image = nullptr;
        // Only waiting jobs need the change: a job holds copies and no pointer to the module, so
        // one being written is unaffected.
        const std::lock_guard<std::mutex> lock(m_autosave_task->m_lock);
        for (GuiImageHistorySaveJob& job : m_autosave_task->m_pending)
            if (job.serial == item->serial) job.has_render = false;
    }
}

// ---- Autosave ------------------------------------------------------------------------------------

void GuiImageHistory::set_autosave_write_seam(WriteSeam seam, void* data)
{
    // The data is stored before the function, and the writer loads them the other way round, so a
    // writer that sees the new function also sees its data.
    s_write_seam_data.store(data, std::memory_order_release);
    s_write_seam.store(seam, std::memory_order_release);
}

// For results that come back late, when the id may belong to another item. The caller holds
// m_lock.
GuiImageHistoryItem* GuiImageHistory::find_serial(const uint64_t& serial) const
{
    for (const auto& item : m_items)
        if (item->serial == serial) return item.get();
    return nullptr;
}

CoreString GuiImageHistory::new_save_path(const GuiImageHistoryItem& item) const
{
    const CoreVector<CoreString> extensions = ImageIOFileFormat::get_save_extensions(ImageIOFileFormat::SAVE_EXR_16);
    const CoreString extension = extensions.get_count() > 0 ? extensions[0] : CoreString("exr");
    CoreString stem = m_history_cache_path;
    if (!stem.is_empty() && stem[stem.get_length() - 1] != '/') stem += '/';
    stem += local_time_stamp();
    stem += " - ";
    stem += file_name_part(item.name);
    // Ids restart after clear: a name taken in the same second gets a number.
    for (unsigned n = 1;; ++n) {
        // The number goes before the ending: "x_autosave.exr", then "x_2_autosave.exr".
        // owned_files matches by prefix, and "x_2_autosave" does not begin with "x_autosave", so
        // neither file is taken for the other.
        CoreString path = stem;
        if (n > 1) {
            path += '_';
            path += n;
        }
        path += "_autosave.";
        path += extension;
        bool taken = SysFilesystem::file_exists(path) || m_saved_files.find(path) != CoreVector<CoreString>::npos;
        // Another item may have been given this path while its file is not yet written, so neither
        // the disk nor the saved list would show it.
        for (const auto& other : m_items) taken = taken || other->saved_path == path;
        if (!taken) return path;
    }
}

// The caller holds m_lock. True means that a job is waiting; the caller then takes the
// auto-removable mark off, once the lock is released, and has to see that a run is requested.
bool GuiImageHistory::hand_over(GuiImageHistoryItem& item)
{
    // The path is chosen at the first hand-over and kept, so saving again after a change writes to
    // the same file.
    if (item.saved_path.is_empty()) {
        if (!create_history_cache_folder()) {
            CORE_LOG_WARNING("Failed to save image " << item.name << ": no cache folder.\n");
            return false;
        }
        item.saved_path = new_save_path(item);
    }
    // A second hand-over before the first came back keeps the first's flag.
    if (!item.autosave_pinned) {
        // At a second hand-over auto_removable is already false; copying it again would leave the
        // item pinned after its last save.
        item.restore_auto_removable = item.auto_removable;
        item.autosave_pinned = true;
    }
    GuiImageHistorySaveJob job;
    job.serial = item.serial;
    job.name = item.name;
    job.path = item.saved_path;
    job.comment = item.comment;
    job.color_space = item.color_space;
    job.image = item.image;
    job.world_to_camera = item.world_to_camera;
    job.world_to_ndc = item.world_to_ndc;
    job.metadata = item.metadata;
    job.has_render = item.module_image != nullptr;
    if (item.module_image) {
        job.pixel_aspect_ratio = static_cast<float>(item.module_image->get_pixel_aspect_ratio());
        // A region of no size (a render of no size yet) would save nothing: the whole image then.
        if (item.module_image->is_limited_region_enabled()) {
            job.region = item.module_image->get_normalized_limited_region();
            job.has_region = job.region.z > 0.0f && job.region.w > 0.0f;
        }
    }
    GuiImageHistoryAutosave& task = *m_autosave_task;
    const std::lock_guard<std::mutex> lock(task.m_lock);
    // A waiting job for the same item is replaced where it stands. It keeps its turn, and the item
    // is written once with the latest values.
    for (GuiImageHistorySaveJob& waiting : task.m_pending) {
        if (waiting.serial != job.serial) continue;
        waiting = std::move(job);
        return true;
    }
    task.m_pending.push_back(std::move(job));
    return true;
}

void GuiImageHistory::request_run()
{
    // Without an application there is nothing to run the task, and the jobs stay in the queue.
    if (!m_application) return;
    GuiImageHistoryAutosave& task = *m_autosave_task;
    {
        const std::lock_guard<std::mutex> lock(task.m_lock);
        if (task.m_running) {
            // The run under way takes what was added.
            if (task.m_progress_bar)
                task.m_progress_bar->set_step_count(task.m_step + static_cast<unsigned>(task.m_pending.size()));
            return;
        }
        // Claimed before the lock is released, since the bar is made without it; a request
        // arriving meanwhile starts no second run.
        task.m_running = true;
        task.m_step = 0;
    }
    AppProgressBar* bar = m_application->create_progress_bar("Autosave Image History", true, false);
    // The writer advances it.
    if (bar) bar->detach_from_main_thread();
    {
        // The jobs are counted only now, as more may have been added while the bar was being made.
        const std::lock_guard<std::mutex> lock(task.m_lock);
        task.m_progress_bar = bar;
        if (bar) {
            bar->set_step_count(static_cast<unsigned>(task.m_pending.size()));
            bar->set_value(0.0f);
        }
    }
    // The task manager owns and deletes the run; the run shares the state.
    m_application->run_thread_task(*std::make_unique<GuiImageHistoryAutosaveTask>(m_autosave_task).release(), true,
                                   false);
}

void GuiImageHistory::on_autosave_results(void* history)
{
    static_cast<GuiImageHistory*>(history)->take_autosave_results();
}

void GuiImageHistory::take_autosave_results()
{
    GuiImageHistoryAutosave& task = *m_autosave_task;
    std::vector<GuiImageHistorySaveResult> results;
    {
        const std::lock_guard<std::mutex> lock(task.m_lock);
        // Taken out in one go, so the trimming and the events below run without this lock. One
        // call may take the results of several files; the timers of the others then find nothing.
        results.swap(task.m_results);
    }
    for (const GuiImageHistorySaveResult& result : results) {
        if (result.written) {
            add_image_to_save(result.path);
            // Entries whose files have vanished go first, so they do not push out files that still
            // exist.
            check_cache_folder_files();
            // Drops the oldest files until both limits hold, the new file included if it alone is
            // too big. It stops at an empty list even if other files keep the folder over the
            // size.
            while (m_saved_files.get_count() > m_history_cache_max_count ||
                   get_cache_size_mebibytes() > static_cast<double>(m_history_cache_max_size))
                if (!drop_oldest_saved()) break;
        }
        unsigned id = NO_ITEM;
        bool restore = false;
        bool image_changed = false;
        {
            SysThreadLockGuard guard(m_lock, s_duration);
            GuiImageHistoryItem* item = find_serial(result.serial);
            // The item was removed or cleared meanwhile. Its file stays in the saved list and only
            // the item's part is skipped.
            if (!item) continue;
            bool held, writing;
            {
                // Both answers are read under one hold of the lock, so they describe the same
                // moment.
                const std::lock_guard<std::mutex> lock(task.m_lock);
                held = task.holds(result.serial);
                writing = task.m_writing && task.m_writing_serial == result.serial;
            }
            // If the writer has already taken up a newer job for this item, the replacement image
            // waits for that job's result.
            const auto deferred = m_deferred_images.find(result.serial);
            if (deferred != m_deferred_images.end() && !writing) {
                const ImageCanvas& source = *deferred->second;
                item->image->fill_clean_data(source, source.get_visible_window());
                m_deferred_images.erase(deferred);
                image_changed = true;
            }
            id = item->id;
            // With a later job still waiting or being written the pin stays, and the result of
            // that job lifts it.
            if (!held) {
                item->autosave_pinned = false;
                restore = item->restore_auto_removable;
            }
        }
        if (image_changed) raise_change(id, CHANGE_IMAGE);
        // Done after the guard has ended, since it raises an event and may evict an item at the
        // limit.
        if (restore) set_is_auto_removable(id, true);
    }
}

void GuiImageHistory::set_autosave(const bool& on)
{
    m_autosave = on;
    GuiImageHistoryAutosave& task = *m_autosave_task;
    if (!on) {
        // What waits is dropped, so its items are not pinned for ever.
        std::vector<unsigned> released;
        {
            SysThreadLockGuard guard(m_lock, s_duration);
            const std::lock_guard<std::mutex> lock(task.m_lock);
            // Also ends a run under way: its loop tests this flag after the file it is writing.
            task.m_enabled = false;
            task.m_pending.clear();
            for (const auto& item : m_items) {
                // With the queue empty, holds() is true only for the file being written; its
                // result releases that item.
                if (!item->autosave_pinned || task.holds(item->serial)) continue;
                item->autosave_pinned = false;
                if (item->restore_auto_removable) released.push_back(item->id);
            }
        }
        for (const unsigned& id : released) set_is_auto_removable(id, true);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(task.m_lock);
        // Set before a run is requested, because run() ends at once while it is false.
        task.m_enabled = true;
    }
    std::vector<unsigned> pinned;
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        // The list is newest first, so with a cache limit of 20 only the 20 newest items are
        // queued. More would be written only to be trimmed again.
        const size_t count = std::min<size_t>(m_items.size(), m_history_cache_max_count);
        for (size_t i = 0; i < count; ++i)
            if (hand_over(*m_items[i])) pinned.push_back(m_items[i]->id);
    }
    for (const unsigned& id : pinned) set_is_auto_removable(id, false);
    request_run();
}

// Starts the run that set_item_comment leaves out, so several edits can share one.
void GuiImageHistory::save_images_changed()
{
    if (m_autosave) request_run();
}

void GuiImageHistory::set_history_cache_path(const CoreString& path)
{
    CoreString folder = path;
    SysFilesystem::windows_path_to_unix(folder);
    // A folder that does not exist is stored as given, without the sub-folder. An empty path makes
    // create_history_cache_folder ask the application for a temporary folder.
    if (!folder.is_empty() && SysFilesystem::folder_exists(folder)) {
        // Each run of the application writes into its own sub-folder.
        if (folder[folder.get_length() - 1] != '/') folder += '/';
        folder += m_start_stamp;
        folder += '/';
    }
    m_history_cache_path = folder;
}

bool GuiImageHistory::create_history_cache_folder()
{
    if (m_history_cache_path.is_empty()) {
        CoreString folder;
        // The application adds the "/".
        if (!m_application || !m_application->request_temp_sub_folder("autosave_image_history", folder)) return false;
        // Stored, so later calls use the same folder and do not ask again.
        m_history_cache_path = folder;
        return !folder.is_empty();
    }
    // A false result makes hand_over give up before it queues a job or pins the item.
    return SysFilesystem::folder_exists(m_history_cache_path) ||
           SysFilesystem::create_folder(m_history_cache_path, false);
}

double GuiImageHistory::get_cache_size_mebibytes() const
{
    if (m_history_cache_path.is_empty()) return 0.0;
    // Covers the whole folder, not only the listed files. 5242880 bytes give 5.0.
    return static_cast<double>(SysFilesystem::get_folder_size(m_history_cache_path)) / 1048576.0;
}

// Entry 0 is taken as the oldest. Its files are looked for in its own folder, not in the current
// cache folder, which may have been changed since it was saved.
bool GuiImageHistory::drop_oldest_saved()
{
    if (m_saved_files.get_count() == 0) return false;
    const CoreString oldest = m_saved_files[0];
    for (const CoreString& file : owned_files(SysFilesystem::get_folder(oldest), oldest))
        SysFilesystem::remove_file(file);
    // Dropped whether or not it still owned a file, so every trim ends.
    m_saved_files.remove(0);
    return true;
}

// Lowering the count to 3 with 10 files listed drops 7 of them. The loop's condition does the
// dropping, so its body is empty.
void GuiImageHistory::set_history_cache_max_count(const unsigned& count)
{
    m_history_cache_max_count = count;
    while (m_saved_files.get_count() > count && drop_oldest_saved()) {
    }
}

// The folder is measured again after each drop, and the loop ends when it fits or the list is
// empty. Files that are not listed count towards the size but are not deleted.
void GuiImageHistory::set_history_cache_max_size(const unsigned& mebibytes)
{
    m_history_cache_max_size = mebibytes;
    while (get_cache_size_mebibytes() > static_cast<double>(mebibytes) && drop_oldest_saved()) {
    }
}

// A file that is written again is not listed twice, so it counts once towards the limit.
void GuiImageHistory::add_image_to_save(CoreString path)
{
    m_saved_files.add_unique(path);
}

void GuiImageHistory::check_cache_folder_files()
{
    const unsigned files = SysFilesystem::get_files(m_history_cache_path, true, nullptr).get_count();
    // Entries are examined only while the folder holds fewer files than the list. With 5 files and
    // 7 entries the loop ends once two missing ones are gone. After a removal i stays, since the
    // next entry has moved into its place.
    for (unsigned i = 0; i < m_saved_files.get_count() && files < m_saved_files.get_count();) {
        const CoreString& entry = m_saved_files[i];
        if (owned_files(SysFilesystem::get_folder(entry), entry).get_count() > 0) ++i;
        else m_saved_files.remove(i);
    }
}

// Unlike drop_oldest_saved, this looks in the folder it is given and keeps the entry when no file
// there matches.
void GuiImageHistory::remove_older_autosave_image_history(CoreString folder)
{
    if (m_saved_files.get_count() == 0) return;
    const CoreVector<CoreString> files = owned_files(folder, m_saved_files[0]);
    for (const CoreString& file : files) SysFilesystem::remove_file(file);
    if (files.get_count() > 0) m_saved_files.remove(0);
}

void GuiImageHistory::clear_history_cache(bool remove_folder)
{
    // Deletes only files that belong to listed entries and lie in the current cache folder.
    for (const CoreString& entry : m_saved_files)
        for (const CoreString& file : owned_files(m_history_cache_path, entry)) SysFilesystem::remove_file(file);
    m_saved_files.remove_all();
    // The folder goes only when no file is left in it, so files from elsewhere keep it in place.
    if (remove_folder && !m_history_cache_path.is_empty() &&
        SysFilesystem::get_files(m_history_cache_path, true, nullptr).get_count() == 0)
        SysFilesystem::remove_folder(m_history_cache_path, false);
}

// Passes false, so the folder itself stays for the saves that follow.
void GuiImageHistory::check_clear_history_cache()
{
    if (m_empty_cache_on_new_project && !m_history_cache_path.is_empty() &&
        SysFilesystem::folder_exists(m_history_cache_path))
        clear_history_cache(false);
}
