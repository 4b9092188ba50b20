/*
 * Makes the shared default canvases, brush and image on first request and hands them out as const
 * references, between the start and the shutdown of the tile factory. Each getter passes a slot, a
 * lock and a maker to one helper, which runs the maker only while the slot is empty. Shutdown
 * empties the slots before the factory goes, so references handed out earlier must no longer be
 * used by then.
 */
#include "qd_img/image.h"

#include <atomic>
#include <memory>

#include "qd_base/core_log.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_pyramid.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_tile_factory.h"
#include "qd_system/sys_lock.h"

namespace {

// The locks exist from load time, so a default asked for before init is
// still made once.
SysThreadLock s_canvas_lock;
SysThreadLock s_brush_lock;
// Separate from the canvas lock because making the default image takes the canvas lock while this
// one is held. Code under the canvas lock must therefore not ask for the default image.
SysThreadLock s_image_lock;

template <class T>
struct Slot {
    // Without destroy a default outlives the tile factory at exit: it is
    // left to the process then, still reachable through the slot.
    ~Slot() { (void)owned.release(); }
    // Published copy of the owned pointer, read without the lock; both members are written under
    // it.
    std::atomic<T*> pointer{nullptr};
    std::unique_ptr<T> owned;
};
Slot<ImageCanvas> s_empty_canvas;
Slot<ImageCanvas> s_default_canvas;
Slot<ImageCanvas> s_default_brush;
Slot<ImageHandle> s_default_image;

template <class T, class Make>
T& get_or_make(Slot<T>& slot, SysThreadLock& lock, Make make)
{
    if (T* existing = slot.pointer.load(std::memory_order_acquire)) return *existing;
    SysThreadLockGuard<SysThreadLock> guard(lock, SysThreadLockBase::DURATION_MEDIUM);
    // Another thread may have filled the slot while this one waited for the lock.
    if (T* existing = slot.pointer.load(std::memory_order_acquire)) return *existing;
    slot.owned = make();
    // Stored last, with release order, so a reader that sees the pointer also sees the finished
    // object.
    slot.pointer.store(slot.owned.get(), std::memory_order_release);
    return *slot.owned;
}

template <class T>
void release(Slot<T>& slot, SysThreadLock& lock)
{
    SysThreadLockGuard<SysThreadLock> guard(lock, SysThreadLockBase::DURATION_MEDIUM);
    slot.pointer.store(nullptr, std::memory_order_release);
    slot.owned.reset();
}

} // namespace

void Image::init(AppBase*)
{
    ImageTileFactory::init();
}

void Image::destroy()
{
    // The image goes first because it was built from the default canvas.
    release(s_default_image, s_image_lock);
    release(s_empty_canvas, s_canvas_lock);
    release(s_default_canvas, s_canvas_lock);
    release(s_default_brush, s_brush_lock);
    // Every holder of images is gone by now; what remains would use the
    // factory after it is destroyed.
    if (const long alive = ImageCanvas::get_live_count(); alive > 0)
        CORE_LOG_WARNING("Image: " << alive << " image canvas(es) still alive at shutdown\n");
    ImageTileFactory::destroy();
}

const ImageCanvas& Image::get_default_brush()
{
    return get_or_make(s_default_brush, s_brush_lock, [] {
        // One pixel with its channels filled to 1.0, which gives opaque white; a channel that is
        // absent or has no tiles is skipped.
        auto canvas = std::make_unique<ImageCanvas>(1u, 1u, unsigned(ImagePixel::DEPTH_RGBA), 64u);
        ImageMap* map = canvas->get_map();
        ImageMapChannel* channels[4] = {map->get_red_channel(), map->get_green_channel(), map->get_blue_channel(),
                                        map->get_alpha_channel()};
        for (ImageMapChannel* channel : channels)
            if (channel && channel->get_tile_count() != 0)
                if (ImageMapTile* tile = channel->get_tile(0u).get_object()) tile->fill(1.0f, nullptr);
        return canvas;
    });
}

const ImageCanvas& Image::get_default_canvas()
{
    return get_or_make(s_default_canvas, s_canvas_lock, [] {
        auto canvas = std::make_unique<ImageCanvas>(false);
        // Filled in by the call below: x and y are the origin, z and w the width and height given
        // to the canvas.
        RUzuzVec4<int> window;
        std::unique_ptr<ImageMap> map(
            ImageMap::get_default_imagemap(window, ImagePixel::REPEAT_MODE_NONE, ImagePixel::REPEAT_MODE_NONE));
        canvas->get_pyramid()->set_map(std::move(map));
        canvas->get_pyramid()->set_repeat_mode(ImagePixel::REPEAT_MODE_NONE, ImagePixel::REPEAT_MODE_NONE);
        canvas->set_canvas(window.x, window.y, unsigned(window.z), unsigned(window.w), nullptr);
        return canvas;
    });
}

const ImageCanvas& Image::get_empty_canvas()
{
    return get_or_make(s_empty_canvas, s_canvas_lock, [] {
        auto canvas = std::make_unique<ImageCanvas>(false);
        canvas->remove_dirtiness_flag();
        return canvas;
    });
}

const ImageHandle& Image::get_default_image()
{
    // An empty slot leads to a nested request for the default canvas, so the locks are taken in
    // the order image, then canvas.
    return get_or_make(s_default_image, s_image_lock,
                       [] { return std::make_unique<ImageHandle>(Image::get_default_canvas()); });
}
