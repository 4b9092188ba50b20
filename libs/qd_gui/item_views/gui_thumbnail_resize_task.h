#pragma once
// Thumbnail resizes on the application's worker threads. One
// GuiThumbnailResizer per thumbnail carries one request at a time; a
// request made while a run is queued only updates the parameters, so a
// resizer never sits in the queue twice. The run queued for it is a small
// auto-deleted task, so the manager never touches the resizer after the
// body; whichever of the run's end and the owner's release comes second
// frees the resizer.

#include <atomic>
#include <memory>

#include "qd_img/image_handle.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread_task.h"

class AppBase;
class GuiThumbnailResizeTask;

class GuiThumbnailResizer {
public:
    // Runs on the worker thread with the resizer's lock held.
    using Callback = void (*)(const ImageHandle& result, void* client);
    using TaskFactory = std::unique_ptr<GuiThumbnailResizeTask> (*)(GuiThumbnailResizer& resizer);

    explicit GuiThumbnailResizer(TaskFactory factory);
    ~GuiThumbnailResizer();
    GuiThumbnailResizer(const GuiThumbnailResizer&) = delete;
    GuiThumbnailResizer& operator=(const GuiThumbnailResizer&) = delete;

    // GUI thread. Waits while a body runs.
    void request(AppBase& application, const ImageHandle& source, const unsigned& width, const unsigned& height,
                 const bool& high_quality, Callback callback, void* client);
    // The owner's destruction: once it returns no callback runs; the
    // resizer is freed now, or by its queued run when it ends.
    static void release(std::unique_ptr<GuiThumbnailResizer>& resizer);

    bool is_queued();
    // Resizers alive in the process (tests check that each is freed once).
    static int get_live_count() { return s_live_count.load(std::memory_order_acquire); }

private:
    friend class GuiThumbnailResizeTask;
    // The body and the end of the queued run, on the worker thread.
    void run_request();
    void resample();
    // The queued run was dropped by its manager unrun.
    void drop_run();

    SysThreadLock m_lock;
    ImageHandle m_source;
    unsigned m_width = 0;
    unsigned m_height = 0;
    bool m_high_quality = false;
    bool m_done = true;
    bool m_queued = false;
    bool m_released = false;
    Callback m_callback = nullptr;
    void* m_client = nullptr;
    TaskFactory m_factory;
    static std::atomic<int> s_live_count;
};

// The run queued for a resizer.
class GuiThumbnailResizeTask : public SysThreadTask {
public:
    explicit GuiThumbnailResizeTask(GuiThumbnailResizer& resizer) : m_resizer(resizer) {}
    ~GuiThumbnailResizeTask() override;
    void run(const unsigned int& thread_index) override;

private:
    GuiThumbnailResizer& m_resizer;
    bool m_ran = false;
};

// The gallery's image thumbnails and GuiImageThumbnail queue these.
class GuiItemGalleryResizeTask final : public GuiThumbnailResizeTask {
public:
    using GuiThumbnailResizeTask::GuiThumbnailResizeTask;
    static std::unique_ptr<GuiThumbnailResizeTask> make(GuiThumbnailResizer& resizer);
};

class GuiImageThumbnailResizeTask final : public GuiThumbnailResizeTask {
public:
    using GuiThumbnailResizeTask::GuiThumbnailResizeTask;
    static std::unique_ptr<GuiThumbnailResizeTask> make(GuiThumbnailResizer& resizer);
};
