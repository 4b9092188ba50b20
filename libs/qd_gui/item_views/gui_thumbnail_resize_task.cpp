/*
 * Scales an image on a worker thread and hands the result to a callback. request() stores the
 * parameters under m_lock and starts a task only if none is queued; the task's run() leads to
 * run_request(), which resamples with whatever parameters are stored by then. m_queued and
 * m_released, both guarded by the lock, decide whether release() or the end of the run deletes the
 * resizer.
 */
#include "qd_gui/item_views/gui_thumbnail_resize_task.h"

#include "qd_appcore/app_base.h"
#include "qd_img/image_canvas.h"

std::atomic<int> GuiThumbnailResizer::s_live_count{0};

GuiThumbnailResizer::GuiThumbnailResizer(TaskFactory factory) : m_factory(factory)
{
    s_live_count.fetch_add(1, std::memory_order_acq_rel);
}

GuiThumbnailResizer::~GuiThumbnailResizer()
{
    s_live_count.fetch_sub(1, std::memory_order_acq_rel);
}

void GuiThumbnailResizer::request(AppBase& application, const ImageHandle& source, const unsigned& width,
                                  const unsigned& height, const bool& high_quality, Callback callback, void* client)
{
    bool queue = false;
    {
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
        if (m_released) return;
        m_done = false;
        m_source = source;
        m_width = width;
        m_height = height;
        m_high_quality = high_quality;
        m_callback = callback;
        m_client = client;
        // Read before m_queued is set: only the request that finds no run waiting starts one, and
        // it does so after the lock is dropped.
        queue = !m_queued;
        m_queued = true;
    }
    if (!queue) return;
    std::unique_ptr<GuiThumbnailResizeTask> task = m_factory(*this);
    // The manager owns the run from here and deletes it after the body.
    application.run_thread_task(*task.release(), true, false);
}

void GuiThumbnailResizer::release(std::unique_ptr<GuiThumbnailResizer>& resizer)
{
    if (!resizer) return;
    bool queued = false;
    {
        SysThreadLockGuard<SysThreadLock> guard(resizer->m_lock, SysThreadLockBase::DURATION_SHORT);
        // With m_done set, a run still queued skips resample() and goes straight to its end.
        resizer->m_done = true;
        resizer->m_released = true;
        resizer->m_callback = nullptr;
        queued = resizer->m_queued;
    }
    // A queued run frees it at its end; nothing here touches it any more.
    if (queued) (void)resizer.release();
    else resizer.reset();
}

bool GuiThumbnailResizer::is_queued()
{
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
    return m_queued;
}

void GuiThumbnailResizer::run_request()
{
    bool free_it = false;
    {
        // One section for the body and the end of the run, so a request
        // seen as queued is always served by this run.
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
        // False when release() came before the run, so the source is not touched then.
        if (!m_done) {
            m_done = true;
            resample();
        }
        m_queued = false;
        free_it = m_released;
    }
    // Deletes the resizer after the guard's scope has closed, because the lock is a member and
    // must not be held when it is destroyed.
    if (free_it) std::unique_ptr<GuiThumbnailResizer> owned(this);
}

void GuiThumbnailResizer::resample()
{
    ImageCanvas* source = m_source.is_empty() ? nullptr : m_source.get_canvas();
    // A source or target without pixels has nothing to resample.
    if (!source || source->get_width() <= 0 || source->get_height() <= 0 || m_width == 0 || m_height == 0) return;
    ImageCanvas canvas(m_width, m_height, ImagePixel::DEPTH_RGBA, 64);
    ImageCanvas::resize(*source, canvas, static_cast<int>(m_width), static_cast<int>(m_height),
                        m_high_quality ? 3 : 0);
    // Runs with m_lock held by run_request(), so a callback that calls request() or is_queued() on
    // this resizer would take the lock a second time.
    if (m_callback) m_callback(ImageHandle(canvas), m_client);
}

void GuiThumbnailResizer::drop_run()
{
    bool free_it = false;
    {
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
        m_queued = false;
        free_it = m_released;
    }
    if (free_it) std::unique_ptr<GuiThumbnailResizer> owned(this);
}

GuiThumbnailResizeTask::~GuiThumbnailResizeTask()
{
    // Dropped unrun by a manager shutting down.
    if (!m_ran) m_resizer.drop_run();
}

void GuiThumbnailResizeTask::run(const unsigned int&)
{
    // Set before the body, as the resizer may be gone afterwards and the destructor must then
    // leave it alone.
    m_ran = true;
    m_resizer.run_request();
}

std::unique_ptr<GuiThumbnailResizeTask> GuiItemGalleryResizeTask::make(GuiThumbnailResizer& resizer)
{
    return std::make_unique<GuiItemGalleryResizeTask>(resizer);
}

std::unique_ptr<GuiThumbnailResizeTask> GuiImageThumbnailResizeTask::make(GuiThumbnailResizer& resizer)
{
    return std::make_unique<GuiImageThumbnailResizeTask>(resizer);
}
