/*
 * Computes an image level by level on background threads and keeps the finished levels.
 * compute_image copies the settings into a job, whose controller thread runs run_job; that reports
 * levels that are already clean and has render_level split dirty ones into buckets for worker
 * threads. Results reach clients through call_requester, which records running calls so that
 * removing a callback can wait for them. Separate locks guard the image state, the job list and
 * the callbacks, and client code is called with none of these three held. Layers attach themselves
 * to an image and resolve their camera and group by name.
 */
#include "qd_modules/module_image.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "qd_modules/module_camera.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleImage, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleLayer, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleLayer3d, ModuleLayer)

const char* const ModuleImage::s_event_pixel_aspect_ratio_change = "EVT_ID_MODULE_IMAGE_PIXEL_ASPECT_RATIO_CHANGE";


// One computation: its thread, its stop flag and the threads that run its calls.
struct ModuleImage::Job {
    // The key of the requester's callbacks and of its jobs. The settings below are copies taken
    // when the request is made, so later calls to the setters don't reach a running job.
    void* client = nullptr;
    int first = 0;
    int last = 0;
    bool has_region = false;
    RUzuzVec4<float> region{0.0f, 0.0f, 0.0f, 0.0f};
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int thread_count = 1;
    unsigned int bucket_size = 32;
    uint32_t seed = 0;
    CoreVector<CoreString> channels;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread thread;
    // The job's own threads (its controller and workers), under the jobs lock.
    std::vector<std::thread::id> threads;
    // Buckets done over every bucket of the request (a cached level counts as one).
    unsigned int units_done = 0;
    unsigned int units_total = 0;
    // Progress calls go out one at a time and never backwards.
    std::mutex progress_lock;
    // Starts below 0 so that even a first report of 0 counts as an advance.
    float reported = -1.0f;
};

// One record per client for all three kinds of callback. Removing a callback clears its slots but
// leaves the record in the map, and call_requester relies on that when it goes on using the record
// after letting go of the lock.
struct ModuleImage::Requester {
    LevelUpdateCallback level = nullptr;
    ProgressUpdateCallback progress = nullptr;
    DrawRegionInitCallback init = nullptr;
    DrawRegionImageCallback image = nullptr;
    DrawRegionCallback regions = nullptr;
    DrawRegionEndCallback end = nullptr;
    // One entry per call running, by the thread that runs it.
    std::vector<std::thread::id> in_flight;
};

namespace {

// A job asked to stop from one of its own threads cannot be joined there.
bool same_job_thread(const std::vector<std::thread::id>& threads)
{
    return std::find(threads.begin(), threads.end(), std::this_thread::get_id()) != threads.end();
}

} // namespace

ModuleImage::~ModuleImage()
{
    // Comes first because the job threads use the levels, the canvas operations and the locks of
    // this image.
    stop_jobs(nullptr, true);
    // Cleared directly and not through set_parent_image, which would erase from m_layers while
    // this loop walks it.
    for (ModuleLayer* layer : m_layers) layer->m_parent_image = nullptr;
    for (void*& level : m_levels) {
        if (level) m_ops->release(level);
        level = nullptr;
    }
    if (m_progress_canvas) m_ops->release(m_progress_canvas);
    if (m_progress_previous) m_ops->release(m_progress_previous);
}

unsigned int ModuleImage::get_width() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_width;
}

unsigned int ModuleImage::get_height() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_height;
}

void ModuleImage::set_size(const unsigned int& width, const unsigned int& height)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // Setting the same size again must not mark levels dirty, or the next request would compute
    // them all anew. On a real change the old canvases stay in place until new ones replace them.
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    m_dirty.fill(true);
}

unsigned int ModuleImage::level_size(const unsigned int& full, const Quality& quality)
{
    if (full == 0) return 0;
    const unsigned int shift = static_cast<unsigned int>(QUALITY_FULL - level_index(quality));
    // Each step below full halves the size, rounding up so that the last pixels stay covered. For
    // a full size of 1001 two steps down, the shift is 2 and (1001 + 3) >> 2 gives 251. Sizes from
    // 1 up never fall to 0.
    return std::max(1u, (full + (1u << shift) - 1) >> shift);
}

unsigned int ModuleImage::get_level_width(const Quality& quality) const { return level_size(get_width(), quality); }
unsigned int ModuleImage::get_level_height(const Quality& quality) const { return level_size(get_height(), quality); }

ModuleImage::Quality ModuleImage::get_nearest_quality(const unsigned int& width, unsigned int height) const
{
    const unsigned int full_width = get_width(), full_height = get_height();
    // Goes up from the coarsest level and takes the first that covers the request in both
    // directions. For a 1000 by 1000 image and a request of 400 by 450, the 250 pixel level is too
    // small and the 500 pixel one is returned. A request larger than the image gets the full
    // level.
    for (Quality q = QUALITY_LOWEST; q < QUALITY_FULL; ++q)
        if (level_size(full_width, q) >= width && level_size(full_height, q) >= height) return q;
    return QUALITY_FULL;
}

double ModuleImage::get_quality_level(const Quality& quality)
{
    // The scale of a level against the full one: two steps below full gives 1 / 4 = 0.25.
    return 1.0 / static_cast<double>(1u << static_cast<unsigned int>(QUALITY_FULL - level_index(quality)));
}

void ModuleImage::limited_region_validator(const OfAttr& attr, void* value, void*)
{
    if (!value) return;
    if (attr.get_type() == OfAttr::TYPE_LONG) {
        int32_t& v = *static_cast<int32_t*>(value);
        if (v < 0) v = 0;
    } else if (attr.get_type() == OfAttr::TYPE_DOUBLE) {
        double& v = *static_cast<double*>(value);
        // Written as a negated comparison so that NaN, for which every ordered comparison is
        // false, also becomes 0.
        if (!(v >= 0.0)) v = 0.0;
    }
}

bool ModuleImage::is_image_dirty(const Quality& quality, const bool& every_level) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const int first = level_index(quality);
    if (!every_level) return m_dirty[static_cast<size_t>(first)];
    // With every_level set, a single clean level from the given one up to full is enough to answer
    // false.
    for (int q = first; q <= QUALITY_FULL; ++q)
        if (!m_dirty[static_cast<size_t>(q)]) return false;
    return true;
}

void ModuleImage::set_pixel_aspect_ratio(const double& ratio)
{
    if (ratio == m_pixel_aspect_ratio) return;
    // Stored before the event goes out, so that a listener asking for the ratio gets the new one.
    m_pixel_aspect_ratio = ratio;
    raise_event(s_event_pixel_aspect_ratio_change);
}

RUzuzVec4<float> ModuleImage::get_normalized_limited_region() const
{
    const unsigned int width = get_width(), height = get_height();
    if (width == 0 || height == 0) return RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    const double w = width, h = height;
    // x and z are divided by the width, y and w by the height. In a 1920 by 1080 image the region
    // (480, 270, 960, 540) becomes (0.25, 0.25, 0.5, 0.5). An image without pixels has returned
    // zeros above, which keeps the division away from 0.
    return RUzuzVec4<float>(static_cast<float>(m_limited_region.x / w), static_cast<float>(m_limited_region.y / h),
                            static_cast<float>(m_limited_region.z / w), static_cast<float>(m_limited_region.w / h));
}

// ---- Levels ---------------------------------------------------------------------------

void ModuleImage::store_level(const int& level, void* handle, const unsigned int& width, const unsigned int& height)
{
    // The level takes over the reference passed in. The replaced canvas is released after the lock
    // is gone; readers that took a share of it under the lock still hold their own.
    void* old = nullptr;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        old = m_levels[static_cast<size_t>(level)];
        m_levels[static_cast<size_t>(level)] = handle;
        m_level_sizes[static_cast<size_t>(level)] = {width, height};
        m_dirty[static_cast<size_t>(level)] = false;
    }
    if (old) m_ops->release(old);
}

void ModuleImage::notify_level(const int& level, const void* handle)
{
    // The clients are collected first because call_requester takes the same lock, which a thread
    // cannot take twice. It looks the slot up again, so a client that removed its callback in
    // between is simply passed over.
    std::vector<void*> clients;
    {
        const std::lock_guard<std::mutex> guard(m_callback_lock);
        for (const auto& [client, requester] : m_requesters)
            if (requester->level) clients.push_back(client);
    }
    for (void* client : clients)
        call_requester(client, &Requester::level,
                       [&](LevelUpdateCallback callback) { m_ops->call_level(callback, client, level, handle); });
}

void ModuleImage::set_image_dirty()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_dirty.fill(true);
}

void ModuleImage::dirty_layers(const RUzuzBbox2<float>& old_region, const RUzuzBbox2<float>& new_region)
{
    if (!(old_region.min == new_region.min) || !(old_region.max == new_region.max)) set_layers_dirty();
}

void ModuleImage::check_need_to_dirty()
{
    // A level made before a size change keeps its old size: it must be computed again.
    const std::lock_guard<std::mutex> guard(m_lock);
    for (int q = QUALITY_LOWEST; q <= QUALITY_FULL; ++q) {
        const size_t i = static_cast<size_t>(q);
        if (m_levels[i] && !(m_level_sizes[i].first == level_size(m_width, q) && m_level_sizes[i].second == level_size(m_height, q)))
            m_dirty[i] = true;
    }
}

// ---- Callbacks ----------------------------------------------------------------------

template <class Slot, class Call>
bool ModuleImage::call_requester(void* client, Slot Requester::*slot, Call call) const
{
    // Copies the callback under the lock, notes this thread as being inside a call, then runs the
    // callback unlocked so that it may add or remove callbacks itself. Returns false, with nothing
    // called, when the client is unknown or the slot is empty.
    Slot callback = nullptr;
    Requester* requester = nullptr;
    {
        const std::lock_guard<std::mutex> guard(m_callback_lock);
        const auto found = m_requesters.find(client);
        if (found == m_requesters.end() || !(found->second.get()->*slot)) return false;
        requester = found->second.get();
        callback = requester->*slot;
        requester->in_flight.push_back(std::this_thread::get_id());
    }
    call(callback);
    {
        const std::lock_guard<std::mutex> guard(m_callback_lock);
        auto& in_flight = requester->in_flight;
        // Takes out one entry only: a thread that is inside nested calls for the same client has
        // one entry for each, and the outer ones must stay listed.
        in_flight.erase(std::find(in_flight.begin(), in_flight.end(), std::this_thread::get_id()));
    }
    m_callback_done.notify_all();
    return true;
}

void ModuleImage::wait_for_calls(std::unique_lock<std::mutex>& guard, void* client) const
{
    // Expects the callback lock to be held by the caller and gives it back held. The entries don't
    // tell the kinds of callback apart, so this waits for calls of every kind made for the client.
    const auto found = m_requesters.find(client);
    if (found == m_requesters.end()) return;
    // Asked from inside one of the requester's calls: waiting could wait on a waiter.
    const std::vector<std::thread::id>& mine = found->second->in_flight;
    if (std::find(mine.begin(), mine.end(), std::this_thread::get_id()) != mine.end()) return;
    const auto busy = [&] {
        for (const std::thread::id& id : found->second->in_flight)
            if (id != std::this_thread::get_id()) return true;
        return false;
    };
    if (!busy()) return;
    if (m_wait_hook) {
        const std::function<void(void*)> hook = m_wait_hook;
        // The hook runs without the lock, since the calls being waited for need it in order to
        // end. The condition is tested again afterwards, so calls that finish meanwhile are not
        // missed.
        guard.unlock();
        hook(client);
        guard.lock();
    }
    m_callback_done.wait(guard, [&] { return !busy(); });
}

namespace {

template <class Map>
typename Map::mapped_type::element_type& requester_of(Map& requesters, void* client)
{
    auto& entry = requesters[client];
    if (!entry) entry = std::make_shared<typename Map::mapped_type::element_type>();
    return *entry;
}

} // namespace

void ModuleImage::add_image_level_update_callback(void* client, LevelUpdateCallback callback)
{
    // A null callback is ignored and does not clear the slot; clearing is left to the remove
    // method. A second callback from the same client replaces the first.
    if (!callback) return;
    const std::lock_guard<std::mutex> guard(m_callback_lock);
    requester_of(m_requesters, client).level = callback;
}

void ModuleImage::remove_image_level_update_callback(void* client)
{
    std::unique_lock<std::mutex> guard(m_callback_lock);
    const auto found = m_requesters.find(client);
    if (found == m_requesters.end()) return;
    // Cleared before the wait, so no new level call can begin; the wait then covers those already
    // running. Once this returns the client may let go of what the callback uses, unless it asked
    // from inside one of its own calls, where no wait takes place.
    found->second->level = nullptr;
    wait_for_calls(guard, client);
}

void ModuleImage::add_progress_update_callback(void* client, ProgressUpdateCallback callback)
{
    if (!callback) return;
    const std::lock_guard<std::mutex> guard(m_callback_lock);
    requester_of(m_requesters, client).progress = callback;
}

void ModuleImage::remove_progress_update_callback(void* client)
{
    std::unique_lock<std::mutex> guard(m_callback_lock);
    const auto found = m_requesters.find(client);
    if (found == m_requesters.end()) return;
    found->second->progress = nullptr;
    wait_for_calls(guard, client);
}

void ModuleImage::add_draw_region_callback(void* client, DrawRegionInitCallback init, DrawRegionImageCallback image,
                                           DrawRegionCallback regions, DrawRegionEndCallback end)
{
    const std::lock_guard<std::mutex> guard(m_callback_lock);
    Requester& requester = requester_of(m_requesters, client);
    // All four slots are replaced as given, null ones included; call_requester skips a null slot,
    // so a client can take just the steps it wants.
    requester.init = init;
    requester.image = image;
    requester.regions = regions;
    requester.end = end;
}

void ModuleImage::remove_draw_region_callback(void* client)
{
    std::unique_lock<std::mutex> guard(m_callback_lock);
    const auto found = m_requesters.find(client);
    if (found == m_requesters.end()) return;
    Requester& requester = *found->second;
    requester.init = nullptr;
    requester.image = nullptr;
    requester.regions = nullptr;
    requester.end = nullptr;
    wait_for_calls(guard, client);
}

void ModuleImage::set_bucket_hook(std::function<void(const Quality&, const RUzuzVec4<int>&)> hook)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // Workers copy the hook under this lock for each bucket and run the copy, so a replacement
    // takes effect from a later bucket and does not disturb a call that is running.
    m_bucket_hook = std::move(hook);
}

void ModuleImage::set_active_bucket_hook(std::function<void(const Quality&, const RUzuzVec4<int>&)> hook)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_active_bucket_hook = std::move(hook);
}

void ModuleImage::set_wait_hook(std::function<void(void*)> hook)
{
    const std::lock_guard<std::mutex> guard(m_callback_lock);
    m_wait_hook = std::move(hook);
}

// ---- Settings and progress -----------------------------------------------------------

void ModuleImage::set_render_thread_count(const unsigned int& count)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // At least one worker is needed: with none, render_level would fill no bucket and still store
    // the level as finished.
    m_thread_count = std::clamp(count, 1u, MAX_RENDER_THREADS);
}

unsigned int ModuleImage::get_render_thread_count() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_thread_count;
}

void ModuleImage::set_bucket_size(const unsigned int& size)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // The size is a divisor when buckets are counted, so it must not be 0.
    m_bucket_size = std::max(1u, size);
}

unsigned int ModuleImage::get_bucket_size() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_bucket_size;
}

void ModuleImage::set_render_seed(const uint32_t& seed)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_seed = seed;
}

void ModuleImage::set_render_channels(const CoreVector<CoreString>& names)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_channels = names;
}

float ModuleImage::get_pattern_value(const uint32_t& seed, const Quality& quality, const unsigned int& channel,
                                     const int& x, const int& y)
{
    // A 32-bit mix of the inputs; its top 24 bits as a fraction.
    uint32_t h = seed ^ 0x9E3779B9u;
    for (const uint32_t v : {static_cast<uint32_t>(level_index(quality)), channel, static_cast<uint32_t>(x),
                             static_cast<uint32_t>(y)}) {
        h ^= v + 0x7F4A7C15u + (h << 6) + (h >> 2);
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
    }
    // The value depends on the arguments alone, so a pixel gets the same one whichever thread or
    // bucket asks. A float holds 24 bits exactly, so the largest result is 16777215 / 16777216 and
    // 1 is never reached.
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

float ModuleImage::get_progress() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_progress;
}

ModuleImage::Quality ModuleImage::get_progress_quality() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // Once a request has been started, the level it last worked on is reported, even after it
    // ended. Before that, the answer is the finest level that holds a canvas, or the lowest when
    // none does.
    if (m_any_request) return m_progress_quality;
    for (int q = QUALITY_FULL; q >= QUALITY_LOWEST; --q)
        if (m_levels[static_cast<size_t>(q)]) return q;
    return QUALITY_LOWEST;
}

bool ModuleImage::get_progress_buffer(CoreVector<unsigned char>& out, RUzuzVec4<int>* window) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // The buffer holds one byte per pixel of the window, 0 until its bucket is done and 255 after.
    // It outlives the job that filled it and is reset when the next owner of the progress starts a
    // level.
    if (!m_has_progress_buffer) return false;
    out.resize(static_cast<unsigned int>(m_progress_buffer.size()));
    std::copy(m_progress_buffer.begin(), m_progress_buffer.end(), out.get_data());
    if (window) *window = m_progress_window;
    return true;
}

bool ModuleImage::get_current_render_bucket_list(CoreVector<RUzuzVec4<int>>& out) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // Without a running level the caller's list is left as it was and not emptied.
    if (!m_progress_running) return false;
    out.resize(0);
    for (const RUzuzVec4<int>& bucket : m_active_buckets) out.add(bucket);
    return true;
}

bool ModuleImage::is_computing(void* requester) const
{
    const std::lock_guard<std::mutex> guard(m_jobs_lock);
    // Finished jobs stay in the list until a later stop or wait joins them, so being listed is not
    // enough and the done flag is checked too.
    for (const auto& job : m_jobs)
        if (job->client == requester && !job->done.load()) return true;
    return false;
}

double ModuleImage::get_last_compute_time() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_last_time;
}

bool ModuleImage::get_last_compute_flag() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_last_flag;
}

// ---- Computations -------------------------------------------------------------------

void ModuleImage::compute_image(const Quality& quality, void* requester, const RUzuzVec4<float>* region,
                                const double& time, const bool& flag)
{
    compute_image(quality, quality, requester, region, time, flag);
}

void ModuleImage::compute_image(const Quality& first, const Quality& last, void* requester,
                                const RUzuzVec4<float>* region, const double& time, const bool& flag)
{
    // The requester's earlier job is stopped and joined first, so its calls don't mix with those
    // of the new one. When the request comes from one of that job's own threads, the job is only
    // told to stop and is joined later.
    stop_jobs(requester, false);
    auto job = std::make_shared<Job>();
    job->client = requester;
    job->last = level_index(last);
    // A first level above the last is brought down to it, so that at least one level is computed.
    job->first = std::min(level_index(first), job->last);
    // A region without width or height is ignored, and the whole level is computed instead.
    if (region && region->z > 0.0f && region->w > 0.0f) {
        job->has_region = true;
        job->region = *region;
    }
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_last_time = time;
        m_last_flag = flag;
        job->width = m_width;
        job->height = m_height;
        job->thread_count = m_thread_count;
        job->bucket_size = m_bucket_size;
        job->seed = m_seed;
        job->channels = m_channels;
        // An empty image starts no job, but the time and flag are already recorded and the
        // requester's earlier job has already been stopped.
        if (m_width == 0 || m_height == 0) return;
        m_any_request = true;
        // The newest request owns the progress state. Older jobs compare themselves with this
        // pointer and leave the shared progress alone once it names another job.
        m_progress_owner = job.get();
        m_progress = 0.0f;
        m_progress_quality = job->first;
    }
    Job& started = *job;
    // Held until the controller's id is recorded. Its workers are listed under the same lock, so
    // the controller's id is the first entry, which render_level relies on when it cuts the list
    // back to one. The job itself stays alive through the list, as the thread uses it by
    // reference.
    const std::lock_guard<std::mutex> guard(m_jobs_lock);
    m_jobs.push_back(std::move(job));
    started.thread = std::thread([this, &started] {
        run_job(started);
        started.done.store(true);
    });
    started.threads.push_back(started.thread.get_id());
}

void ModuleImage::stop_compute_image(void* requester)
{
    stop_jobs(requester, false);
    // Also waits for level calls that reach this client from outside its own job, which joining
    // the job does not cover.
    std::unique_lock<std::mutex> guard(m_callback_lock);
    wait_for_calls(guard, requester);
}

void ModuleImage::stop_jobs(void* client, const bool& all)
{
    std::vector<std::shared_ptr<Job>> stopping;
    {
        const std::lock_guard<std::mutex> guard(m_jobs_lock);
        for (size_t i = 0; i < m_jobs.size();) {
            Job& job = *m_jobs[i];
            // The flag is set even on jobs that cannot be joined here, so they end by themselves
            // after the buckets in hand.
            if (all || job.client == client) job.stop.store(true);
            // A job asked from one of its own threads is left to be joined later.
            const bool joinable = (all || job.client == client || job.done.load()) && !same_job_thread(job.threads);
            if (joinable) {
                stopping.push_back(std::move(m_jobs[i]));
                m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    bool waits = false;
    for (const auto& job : stopping) waits = waits || !job->done.load();
    if (waits && !all) {
        std::function<void(void*)> hook;
        {
            const std::lock_guard<std::mutex> guard(m_callback_lock);
            hook = m_wait_hook;
        }
        // Called only when a job taken out was still running and the stop is for one client; the
        // destructor's stop skips it.
        if (hook) hook(client);
    }
    // Joined without the jobs lock, because render_level takes that lock when starting and when
    // ending its workers, and a join under it would never return.
    for (const auto& job : stopping)
        if (job->thread.joinable()) job->thread.join();
}

void ModuleImage::wait_for_compute_image(void* requester)
{
    std::vector<std::shared_ptr<Job>> finishing;
    {
        const std::lock_guard<std::mutex> guard(m_jobs_lock);
        for (size_t i = 0; i < m_jobs.size();) {
            // Unlike a stop, this leaves the flag alone and lets the jobs run to their end. A job
            // whose own thread asks is skipped, since a thread cannot join itself.
            if (m_jobs[i]->client == requester && !same_job_thread(m_jobs[i]->threads)) {
                finishing.push_back(std::move(m_jobs[i]));
                m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    for (const auto& job : finishing)
        if (job->thread.joinable()) job->thread.join();
}

namespace {

// The pixels of a level a region (fractions of the image) covers; the whole level without one.
RUzuzVec4<int> data_window_of(const unsigned int& width, const unsigned int& height, const bool& has_region,
                              const RUzuzVec4<float>& region)
{
    const RUzuzVec4<int> whole(0, 0, static_cast<int>(width), static_cast<int>(height));
    if (!has_region) return whole;
    const auto clamp_to = [](const double& value, const unsigned int& size) {
        return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(size)));
    };
    // The edges are rounded outwards so that partly covered pixels are included. At a width of
    // 100, a region from 0.333 with a width of 0.2 starts at floor(33.3) = 33 and ends at
    // ceil(53.3) = 54, which makes 21 pixels. A region that lies wholly outside the image
    // collapses when clamped and gives the whole level.
    const int x0 = clamp_to(std::floor(double(region.x) * width), width);
    const int y0 = clamp_to(std::floor(double(region.y) * height), height);
    const int x1 = clamp_to(std::ceil((double(region.x) + double(region.z)) * width), width);
    const int y1 = clamp_to(std::ceil((double(region.y) + double(region.w)) * height), height);
    if (x1 <= x0 || y1 <= y0) return whole;
    return RUzuzVec4<int>(x0, y0, x1 - x0, y1 - y0);
}

unsigned int bucket_count(const RUzuzVec4<int>& window, const unsigned int& size)
{
    // Rounds up, so partial buckets at the right and bottom edges count. A window of 100 by 50
    // with a size of 32 has 131 / 32 = 4 columns and 81 / 32 = 2 rows, so 8 buckets.
    const unsigned int columns = (static_cast<unsigned int>(window.z) + size - 1) / size;
    const unsigned int rows = (static_cast<unsigned int>(window.w) + size - 1) / size;
    return columns * rows;
}

// The part done of a plan; levels dirtied or finished by others meanwhile
// can make the count run past it.
float share_done(const unsigned int& done, const unsigned int& total)
{
    return total ? std::min(1.0f, float(done) / float(total)) : 1.0f;
}

} // namespace

void ModuleImage::run_job(Job& job)
{
    // The total is fixed before any work so that progress runs over the whole request. A dirty
    // level of 8 buckets followed by a clean one gives 9 steps.
    for (int q = job.first; q <= job.last; ++q) {
        if (is_image_dirty(q, false)) {
            job.units_total += bucket_count(data_window_of(level_size(job.width, q), level_size(job.height, q),
                                                           job.has_region, job.region),
                                            job.bucket_size);
        } else {
            job.units_total += 1;
        }
    }
    for (int q = job.first; q <= job.last && !job.stop.load(); ++q) {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            if (m_progress_owner == &job) m_progress_quality = q;
        }
        // Asked again and not taken from the plan, since another request may have finished or
        // dirtied the level in the meantime.
        if (is_image_dirty(q, false)) {
            render_level(job, q);
            continue;
        }
        // Already computed: reported as it is.
        void* cached = nullptr;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            // A reference of its own, taken under the lock: another job may replace the level
            // while the callback still uses this canvas.
            cached = m_ops->share(m_levels[static_cast<size_t>(q)]);
            job.units_done += 1;
            if (m_progress_owner == &job) m_progress = share_done(job.units_done, job.units_total);
        }
        report_progress(job, share_done(job.units_done, job.units_total));
        call_requester(job.client, &Requester::level,
                       [&](LevelUpdateCallback callback) { m_ops->call_level(callback, job.client, q, cached); });
        if (cached) m_ops->release(cached);
    }
    // A level another request finished meanwhile counted as one step: the end is whole anyway.
    if (!job.stop.load()) report_progress(job, 1.0f);
    const std::lock_guard<std::mutex> guard(m_lock);
    // Only the owner closes the progress state, so a job that was overtaken cannot clear that of
    // the newer request. After a stop the progress stays where it was.
    if (m_progress_owner == &job) {
        m_progress_running = false;
        m_active_buckets.clear();
        if (!job.stop.load()) m_progress = 1.0f;
        m_progress_owner = nullptr;
    }
}

void ModuleImage::report_progress(Job& job, const float& progress)
{
    const std::lock_guard<std::mutex> guard(job.progress_lock);
    // If a worker reports 0.75 before another gets to report 0.5, the 0.5 is dropped. The lock is
    // held through the call, so reports of one job cannot overlap.
    if (!(progress > job.reported)) return;  // a later one went out first
    job.reported = progress;
    call_requester(job.client, &Requester::progress,
                   [&](ProgressUpdateCallback callback) { callback(job.client, progress); });
}

void ModuleImage::render_level(Job& job, const int& level)
{
    const unsigned int width = level_size(job.width, level), height = level_size(job.height, level);
    const RUzuzVec4<int> window = data_window_of(width, height, job.has_region, job.region);
    void* canvas = m_ops->make(width, height, window, job.channels);
    void* previous = nullptr;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // Finds the nearest coarser level that has a canvas, dirty or not, and keeps a reference
        // so that it lasts while this level is drawn.
        for (int q = level - 1; q >= QUALITY_LOWEST && !previous; --q) previous = m_ops->share(m_levels[static_cast<size_t>(q)]);
        if (m_progress_owner == &job) {
            if (m_progress_canvas) m_ops->release(m_progress_canvas);
            if (m_progress_previous) m_ops->release(m_progress_previous);
            // The progress state holds its own references to both canvases. They last beyond this
            // method, until the next owner replaces them or the image ends.
            m_progress_canvas = m_ops->share(canvas);
            m_progress_previous = m_ops->share(previous);
            m_progress_running = true;
            m_progress_buffer.assign(static_cast<size_t>(window.z) * static_cast<size_t>(window.w), 0);
            m_progress_window = window;
            m_has_progress_buffer = true;
            m_active_buckets.clear();
        }
    }
    // Sent before any worker starts, so a client sees the canvas before the first bucket of it.
    call_requester(job.client, &Requester::init,
                   [&](DrawRegionInitCallback callback) { m_ops->call_init(callback, job.client, canvas, previous); });

    const unsigned int size = job.bucket_size;
    const unsigned int columns = (static_cast<unsigned int>(window.z) + size - 1) / size;
    const unsigned int count = bucket_count(window, size);
    std::vector<RUzuzVec4<int>> done;
    std::mutex done_lock;
    std::atomic<unsigned int> next{0};
    const auto work = [&] {
        for (;;) {
            // Looked at only between buckets: one that has been started is still filled and
            // reported.
            if (job.stop.load()) return;
            // Each worker takes the next index, so no bucket is drawn twice and faster workers
            // take more of them.
            const unsigned int index = next.fetch_add(1);
            if (index >= count) return;
            // With a window 100 wide and a size of 32 there are 4 columns: index 5 is column 1 of
            // row 1, at an offset of (32, 32). Index 3 starts at 96 and is cut to a width of 4.
            const int bx = window.x + static_cast<int>((index % columns) * size);
            const int by = window.y + static_cast<int>((index / columns) * size);
            const RUzuzVec4<int> bucket(bx, by, std::min(static_cast<int>(size), window.x + window.z - bx),
                                        std::min(static_cast<int>(size), window.y + window.w - by));
            std::function<void(const Quality&, const RUzuzVec4<int>&)> active_hook;
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                if (m_progress_owner == &job) m_active_buckets.push_back(bucket);
                active_hook = m_active_bucket_hook;
            }
            if (active_hook) active_hook(level, bucket);
            m_ops->fill(canvas, bucket, level, job.seed);
            float progress = 0.0f;
            std::function<void(const Quality&, const RUzuzVec4<int>&)> hook;
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                // Counted and turned into a share under one lock, so each worker gets a different
                // count.
                job.units_done += 1;
                progress = share_done(job.units_done, job.units_total);
                hook = m_bucket_hook;
                // A job can lose the progress state but never gets it back. If it is still the
                // owner here, the buffer fits this window and the bucket was listed above, so the
                // search below finds it.
                if (m_progress_owner == &job) {
                    m_progress = progress;
                    for (int y = 0; y < bucket.w; ++y) {
                        // The buffer covers the window and not the level, so the window's origin
                        // is subtracted from the bucket's position.
                        unsigned char* row = m_progress_buffer.data() +
                                             static_cast<size_t>(bucket.y - window.y + y) * static_cast<size_t>(window.z) +
                                             static_cast<size_t>(bucket.x - window.x);
                        std::fill(row, row + bucket.z, static_cast<unsigned char>(255));
                    }
                    m_active_buckets.erase(std::find(m_active_buckets.begin(), m_active_buckets.end(), bucket));
                }
            }
            {
                const std::lock_guard<std::mutex> guard(done_lock);
                done.push_back(bucket);
            }
            CoreVector<RUzuzVec4<int>> regions;
            regions.add(bucket);
            call_requester(job.client, &Requester::image,
                           [&](DrawRegionImageCallback callback) { m_ops->call_image(callback, job.client, canvas); });
            call_requester(job.client, &Requester::regions, [&](DrawRegionCallback callback) {
                m_ops->call_regions(callback, job.client, canvas, regions);
            });
            report_progress(job, progress);
            if (hook) hook(level, bucket);
        }
    };
    std::vector<std::thread> workers;
    {
        // Held until every worker is listed. A worker whose callback asks for a stop waits here,
        // and is then recognised as one of the job's own and not joined by itself.
        const std::lock_guard<std::mutex> guard(m_jobs_lock);
        for (unsigned int i = 0; i < job.thread_count; ++i) {
            workers.emplace_back(work);
            job.threads.push_back(workers.back().get_id());
        }
    }
    // The workers use the locals above by reference, so they must end before this method does.
    // After the join the list of done buckets can be read without its lock.
    for (std::thread& worker : workers) worker.join();
    {
        const std::lock_guard<std::mutex> guard(m_jobs_lock);
        // The ids of joined threads can be given to new threads, which would then be taken for
        // this job's own.
        job.threads.resize(1);  // the controller
    }
    // A stopped level is neither finished nor stored: the earlier canvas and its dirty mark stay,
    // and the client gets no end or level call.
    if (!job.stop.load()) {
        m_ops->finish(canvas);
        CoreVector<RUzuzVec4<int>> regions;
        for (const RUzuzVec4<int>& bucket : done) regions.add(bucket);
        call_requester(job.client, &Requester::end, [&](DrawRegionEndCallback callback) { callback(job.client, regions); });
        // Stored before the level call, so a client that looks at the image from there finds the
        // new level in place. The level gets its own share because this method releases the one it
        // made.
        store_level(level, m_ops->share(canvas), width, height);
        call_requester(job.client, &Requester::level,
                       [&](LevelUpdateCallback callback) { m_ops->call_level(callback, job.client, level, canvas); });
    }
    m_ops->release(canvas);
    if (previous) m_ops->release(previous);
}

void ModuleImage::get_scene_objects(CoreVector<ModuleSceneObject*>& out) const
{
    for (ModuleLayer* layer : m_layers) {
        const ModuleLayer3d* layer3d = dynamic_cast<const ModuleLayer3d*>(layer);
        if (!layer3d) continue;
        CoreVector<ModuleSceneObject*> objects;
        layer3d->get_scene_objects(objects);
        // An object whose group is used by several layers is listed once.
        for (unsigned int i = 0; i < objects.get_count(); ++i)
            out.add_unique(objects[i]);
    }
}

void ModuleImage::get_scene_items(CoreVector<ModuleSceneItem*>& out) const
{
    for (ModuleLayer* layer : m_layers) {
        const ModuleLayer3d* layer3d = dynamic_cast<const ModuleLayer3d*>(layer);
        if (!layer3d) continue;
        CoreVector<ModuleSceneItem*> items;
        layer3d->get_scene_items(items);
        for (unsigned int i = 0; i < items.get_count(); ++i)
            out.add_unique(items[i]);
    }
}

ModuleLayer* ModuleImage::add_layer(const CoreString& class_name, const CoreString& layer_name)
{
    OfObject* image = get_object();
    if (!image || !image->get_context()) return nullptr;
    OfContext& context = *image->get_context();
    OfObject* object = context.add_object(layer_name, class_name, 0, 0);
    if (!object) return nullptr;
    ModuleLayer* layer = dynamic_cast<ModuleLayer*>(object->get_module());
    if (!layer) {
        // The object was made before its module could be checked, so one that turns out not to be
        // a layer is removed again.
        context.remove_object(*object, true);
        return nullptr;
    }
    // This also appends the layer to the image's list.
    layer->set_parent_image(this);
    return layer;
}

unsigned int ModuleImage::get_layer_count()
{
    if (m_layers_dirty) build_layers();
    return static_cast<unsigned int>(m_layers.size());
}

ModuleLayer* ModuleImage::get_active_layer() const
{
    OfObject* object = get_object();
    const OfAttr* attr = object ? object->get_attribute("active_layer") : nullptr;
    // An attribute without values, or with no object in its first one, gives null, as does an
    // object whose module is not a layer.
    OfObject* layer = attr && attr->get_value_count() > 0 ? attr->get_object(0) : nullptr;
    return layer ? dynamic_cast<ModuleLayer*>(layer->get_module()) : nullptr;
}

ModuleLayer* ModuleImage::get_layer(const unsigned int& index)
{
    if (m_layers_dirty) build_layers();
    return index < m_layers.size() ? m_layers[index] : nullptr;
}

// Takes the layer out of its image's list, which would otherwise keep a pointer to it. When the
// image goes first, it has already cleared the parent and nothing is left to do.
ModuleLayer::~ModuleLayer() { set_parent_image(nullptr); }

void ModuleLayer::set_parent_image(ModuleImage* image)
{
    // Returning early keeps a layer from losing its place in the list when its own image is set
    // again.
    if (image == m_parent_image) return;
    if (m_parent_image) {
        std::vector<ModuleLayer*>& layers = m_parent_image->m_layers;
        layers.erase(std::remove(layers.begin(), layers.end(), this), layers.end());
    }
    m_parent_image = image;
    if (image) image->m_layers.push_back(this);
}

ImageCanvas* ModuleLayer::peek_source_image(int quality) const
{
    const auto found = m_canvases.find(quality);
    return found == m_canvases.end() ? nullptr : found->second;
}

void ModuleLayer::set_source_image(int quality, ImageCanvas* canvas)
{
    if (canvas) {
        m_canvases[quality] = canvas;
    } else {
        m_canvases.erase(quality);
    }
}

// Ends the delete connections, whose handler would otherwise be called on a layer that is gone.
ModuleLayer3d::~ModuleLayer3d() { follow_filters(false); }

bool ModuleLayer3d::is_in_state(const unsigned int& state, const bool&) const
{
    // The bound comes first because shifting a 32-bit value by 32 or more is undefined; such
    // states always read as not set, and setting them does nothing.
    return state < 32 && (m_states.load(std::memory_order_acquire) & (uint32_t(1) << state)) != 0;
}

void ModuleLayer3d::set_in_state(const unsigned int& state, const bool& in_state)
{
    if (state >= 32) return;
    const uint32_t bit = uint32_t(1) << state;
    if (in_state)
        m_states.fetch_or(bit, std::memory_order_acq_rel);
    else
        m_states.fetch_and(~bit, std::memory_order_acq_rel);
}

void ModuleLayer3d::follow_filters(const bool& follow)
{
    for (OfObject* filter : m_filters) {
        if (!filter) continue;
        if (follow) connect(*filter, "EVT_ID_OF_OBJECT_DELETE", &ModuleLayer3d::on_filter_deleted, nullptr);
        else disconnect(*filter, "EVT_ID_OF_OBJECT_DELETE", &ModuleLayer3d::on_filter_deleted, nullptr);
    }
}

void ModuleLayer3d::set_subpixel_filters(const CoreVector<OfObject*>& filters)
{
    // Must run before the list is replaced, since follow_filters walks m_filters and could no
    // longer reach the old filters.
    follow_filters(false);
    m_filters = filters;
    follow_filters(true);
}

void ModuleLayer3d::on_filter_deleted(OfObject& filter, const CoreString&, void*)
{
    // Builds the list anew without the deleted filter, so every entry equal to it goes and the
    // others keep their order.
    CoreVector<OfObject*> kept;
    for (OfObject* f : m_filters)
        if (f != &filter) kept.add(f);
    m_filters = kept;
}

ModuleCamera* ModuleLayer3d::get_camera() const
{
    OfApp* app = get_application();
    // The camera is kept by its full name and looked up on each call, so a deleted one gives null
    // and not a pointer to a dead object.
    OfObject* object = app && !m_camera.is_empty() ? app->get_factory().object_exists(m_camera) : nullptr;
    return object ? dynamic_cast<ModuleCamera*>(object->get_module()) : nullptr;
}

void ModuleLayer3d::set_camera(ModuleCamera* camera)
{
    const OfObject* object = camera ? camera->get_object() : nullptr;
    // A null camera, or one without an object, clears the name.
    m_camera = object ? object->get_full_name() : CoreString();
}

unsigned int ModuleLayer::get_width() const
{
    // A size set on the layer wins over the image's from then on, even a size of 0 by 0. A layer
    // with neither a size nor an image reports 0.
    if (m_has_size) return m_width;
    return m_parent_image ? m_parent_image->get_width() : 0u;
}

unsigned int ModuleLayer::get_height() const
{
    if (m_has_size) return m_height;
    return m_parent_image ? m_parent_image->get_height() : 0u;
}

void ModuleLayer::set_size(const unsigned int& width, const unsigned int& height)
{
    m_width = width;
    m_height = height;
    m_has_size = true;
}

ModuleGroup* ModuleLayer3d::get_group() const
{
    OfApp* app = get_application();
    OfObject* object = app && !m_group.is_empty() ? app->get_factory().object_exists(m_group) : nullptr;
    return object ? dynamic_cast<ModuleGroup*>(object->get_module()) : nullptr;
}

void ModuleLayer3d::set_group(ModuleGroup* group)
{
    const OfObject* object = group ? group->get_object() : nullptr;
    m_group = object ? object->get_full_name() : CoreString();
}

void ModuleLayer3d::get_scene_objects(CoreVector<ModuleSceneObject*>& out) const
{
    const ModuleGroup* group = get_group();
    if (!group) return;
    CoreVector<OfObject*> objects;
    group->get_objects(objects);
    // Appends to the caller's list without emptying it, and skips objects whose module is missing
    // or of another kind.
    for (unsigned int i = 0; i < objects.get_count(); ++i)
        if (ModuleSceneObject* object = dynamic_cast<ModuleSceneObject*>(objects[i]->get_module())) out.add(object);
}

void ModuleLayer3d::get_scene_items(CoreVector<ModuleSceneItem*>& out) const
{
    const ModuleGroup* group = get_group();
    if (!group) return;
    CoreVector<OfObject*> objects;
    group->get_objects(objects);
    for (unsigned int i = 0; i < objects.get_count(); ++i)
        if (ModuleSceneItem* item = dynamic_cast<ModuleSceneItem*>(objects[i]->get_module())) out.add(item);
}
