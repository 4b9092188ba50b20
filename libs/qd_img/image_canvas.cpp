/*
 * Builds, resizes, copies and clears an image made of a pyramid, two per-level window lists and
 * per-thread counters, and forwards pixel work to the level 0 map or the pyramid. Window changes
 * funnel through `set_windows_locked` into `rebuild_windows_locked`, which empties the lists,
 * zeroes the counters, refills the lists and then raises the generation. Changes to pixels alone
 * go to the map first and then through `reset_counters`, so that derived mip levels count as
 * stale. The `_locked` helpers expect the caller to hold the canvas lock, which is recursive so
 * that public setters can call one another.
 */
#include "qd_img/image_canvas.h"

#include <algorithm>
#include <cmath>

#include "qd_img/image.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_map_pyramid.h"
#include "qd_system/sys_thread.h"

CORE_IMPLEMENT_CLASS(ImageCanvas, ResourceData)

std::atomic<long> ImageCanvas::s_live{0};

namespace {

typedef SysThreadLockGuard<SysThreadLockRecursive> CanvasGuard;

// Truncates toward zero instead of flooring, which matters for negative origins: x = -3 becomes
// -1, where an arithmetic shift would give -2. A size of 1 becomes 0.
RUzuzVec4<int> halved(const RUzuzVec4<int>& w)
{
    auto half = [](const int& value) { return static_cast<int>(std::trunc(double(value) * 0.5)); };
    return RUzuzVec4<int>(half(w.x), half(w.y), half(w.z), half(w.w));
}

bool same(const RUzuzVec4<int>& a, const RUzuzVec4<int>& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

// ---- construction ----------------------------------------------------------------

ImageCanvas::ImageCanvas(bool no_image)
    : m_visible(0, 0, 1, 1), m_data(0, 0, 1, 1), m_lock(std::make_unique<SysThreadLockRecursive>())
{
    // The other constructors all delegate to this one, so each canvas is counted once, matching
    // the single decrement in the destructor.
    s_live.fetch_add(1, std::memory_order_acq_rel);
    // The lower bound of 1 keeps slot 0 present even if the core count comes back as 0.
    m_clean_map_count = std::max(1u, sys_get_hardware_core_count());
    m_clean_maps = std::make_unique<CoreAtomic32[]>(m_clean_map_count);
    // An empty canvas stops here without a pyramid: `get_map` returns null and the window lists
    // stay empty until a later call builds them.
    if (no_image) return;
    m_pyramid = std::make_unique<ImageMapPyramid>();
    create_image(&m_visible, ImagePixel::DEPTH_UNKNOWN, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT, 64);
}

// The windows stay at the 1 x 1 set by the delegated constructor, since the map's own extent is
// not read here. `update_mip_canvas` then fills each list with that single window; a caller that
// wants another size follows with `set_canvas`.
ImageCanvas::ImageCanvas(std::unique_ptr<ImageMap> map) : ImageCanvas(true)
{
    m_pyramid = std::make_unique<ImageMapPyramid>();
    m_pyramid->set_map(std::move(map));
    update_mip_canvas();
}

ImageCanvas::ImageCanvas(const int& x, const int& y, const unsigned& width, const unsigned& height,
                         const unsigned& depth, const unsigned& tile_size)
    : ImageCanvas(true)
{
    m_visible = m_data = RUzuzVec4<int>(x, y, static_cast<int>(width), static_cast<int>(height));
    compute_inverse_sizes();
    m_pyramid = std::make_unique<ImageMapPyramid>();
    const RUzuzVec4<int> window = m_visible;
    create_image(&window, static_cast<ImagePixel::Depth>(depth), ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT,
                 static_cast<int>(tile_size));
}

ImageCanvas::ImageCanvas(const unsigned& width, const unsigned& height, const unsigned& depth,
                         const unsigned& tile_size)
    : ImageCanvas(0, 0, width, height, depth, tile_size)
{
}

ImageCanvas::~ImageCanvas()
{
    {
        // The guard sits in an inner scope so that it releases the lock before the members,
        // `m_lock` included, are destroyed. The lists go before `m_window_store` because they hold
        // bare pointers into it.
        CanvasGuard guard(*m_lock);
        m_visible_windows = WindowList();
        m_data_windows = WindowList();
        m_window_store.clear();
        m_pyramid.reset();
        m_meta_data = MetaData();
    }
    s_live.fetch_sub(1, std::memory_order_acq_rel);
}

unsigned long long ImageCanvas::get_memory_size() const
{
    CanvasGuard guard(*m_lock);
    unsigned long long size = m_pyramid ? m_pyramid->get_memory_size() : 0;
    size += sizeof(RUzuzVec4<int>) * (m_visible_windows.get_count() + m_data_windows.get_count());
    return size + sizeof(*this);
}

// ---- windows ----------------------------------------------------------------------

void ImageCanvas::compute_inverse_sizes()
{
    const unsigned w = static_cast<unsigned>(m_visible.z), h = static_cast<unsigned>(m_visible.w);
    // A zero width or height would divide by zero, so both inverses fall back to 1, even if the
    // other side is valid. A 512 x 256 window gives 1/512 and 1/256.
    if (w == 0 || h == 0) {
        m_inv_width = m_inv_height = 1.0f;
        return;
    }
    m_inv_width = 1.0f / float(w);
    m_inv_height = 1.0f / float(h);
}

void ImageCanvas::reset_counters()
{
    // Levels first: a thread that sees its counter at 0 sees them stale.
    if (m_pyramid) m_pyramid->mark_changed();
    // The array is zeroed and never reallocated, because `get_clean_maps` hands out its raw
    // pointer and a replacement would leave holders dangling.
    for (unsigned i = 0; i < m_clean_map_count; ++i) m_clean_maps[i].set(0);
}

// Requires the canvas lock. The windows are stored before the two derived steps, which read
// `m_visible` and `m_data` rather than the arguments.
void ImageCanvas::set_windows_locked(const RUzuzVec4<int>& visible, const RUzuzVec4<int>& data)
{
    m_visible = visible;
    m_data = data;
    compute_inverse_sizes();
    rebuild_windows_locked();
}

void ImageCanvas::set_canvas(const int& x, const int& y, const unsigned& width, const unsigned& height,
                             const RUzuzVec4<int>* data_window)
{
    set_canvas(RUzuzVec4<int>(x, y, static_cast<int>(width), static_cast<int>(height)), data_window);
}

// A null `data_window` means that the pixels cover the same rectangle as the visible window.
void ImageCanvas::set_canvas(const RUzuzVec4<int>& window, const RUzuzVec4<int>* data_window)
{
    CanvasGuard guard(*m_lock);
    set_windows_locked(window, data_window ? *data_window : window);
}

void ImageCanvas::update_mip_canvas()
{
    CanvasGuard guard(*m_lock);
    rebuild_windows_locked();
}

// Requires the canvas lock. Frees every window that earlier list entries pointed to, so a pointer
// taken from the lists must not be kept across this call; the raised generation is the sign to
// fetch them again.
void ImageCanvas::rebuild_windows_locked()
{
    m_visible_windows = WindowList();
    m_data_windows = WindowList();
    m_window_store.clear();
    reset_counters();
    auto append = [this](WindowList& list, const RUzuzVec4<int>& window) {
        // Each window gets its own heap block, so the pointer put in the list stays valid when the
        // vector grows.
        m_window_store.push_back(std::make_unique<RUzuzVec4<int>>(window));
        list.add(m_window_store.back().get());
    };
    // A window too small to halve still gets one level, so that entry 0 exists in both lists after
    // any rebuild.
    if (m_visible.z < 2 || m_visible.w < 2) {
        append(m_visible_windows, m_visible);
        append(m_data_windows, m_data);
    } else {
        RUzuzVec4<int> v = m_visible, d = m_data;
        // Only the visible window decides the number of levels. 512 x 256 yields 8, from 512 x 256
        // down to 4 x 2, and stops at 2 x 1. The data window is halved in step to keep both lists
        // equally long, and may shrink to 0 on the way.
        while (v.z > 1 && v.w > 1) {
            append(m_visible_windows, v);
            v = halved(v);
            append(m_data_windows, d);
            d = halved(d);
        }
    }
    // Raised last, so that a reader who loads the new number also sees the finished lists.
    bump_generation();
}

// Requires this canvas's lock; the source is read without taking its lock, so it must not change
// meanwhile. The windows are duplicated into this canvas's own store, which lets the source be
// destroyed afterwards.
void ImageCanvas::copy_windows_locked(const ImageCanvas& source)
{
    m_visible_windows = WindowList();
    m_data_windows = WindowList();
    m_window_store.clear();
    reset_counters();
    for (const RUzuzVec4<int>* window : source.m_visible_windows) {
        m_window_store.push_back(std::make_unique<RUzuzVec4<int>>(*window));
        m_visible_windows.add(m_window_store.back().get());
    }
    for (const RUzuzVec4<int>* window : source.m_data_windows) {
        m_window_store.push_back(std::make_unique<RUzuzVec4<int>>(*window));
        m_data_windows.add(m_window_store.back().get());
    }
    if (source.m_clean_maps) {
        // The counters were zeroed above and now take the source's values. Only the slots both
        // canvases have are copied; extra ones here stay 0.
        const unsigned n = std::min(m_clean_map_count, source.m_clean_map_count);
        for (unsigned i = 0; i < n; ++i) m_clean_maps[i].set(source.m_clean_maps[i].get());
    }
    bump_generation();
}

unsigned ImageCanvas::get_theoric_tile_count() const
{
    CanvasGuard guard(*m_lock);
    const float ts = float(get_tile_size());
    // Partly covered tiles count as whole ones: 500 x 300 with tiles of 64 gives 8 x 5 = 40.
    const float w = std::ceil(float(static_cast<unsigned>(m_visible.z)) / ts);
    const float h = std::ceil(float(static_cast<unsigned>(m_visible.w)) / ts);
    return static_cast<unsigned>(w * h);
}

const unsigned& ImageCanvas::get_tile_size() const
{
    // Static because the function returns a reference, which must outlive the call when there is
    // no map.
    static const unsigned s_default = 64;
    const ImageMap* map = get_map();
    return map ? map->get_tile_size() : s_default;
}

// ---- image creation and copies ----------------------------------------------------

ImageMapPyramid& ImageCanvas::ensure_pyramid()
{
    if (!m_pyramid) m_pyramid = std::make_unique<ImageMapPyramid>();
    return *m_pyramid;
}

// Replaces any previous map, and its pixels, with a new one. A null window leaves that map without
// data and both windows at 0 x 0, still with one entry per list. The result is true on every path.
bool ImageCanvas::create_image(const RUzuzVec4<int>* window, const ImagePixel::Depth& depth,
                               const ImagePixel::BitDepth& bit_depth, const ImagePixel::BitType& bit_type,
                               const int& tile_size)
{
    CanvasGuard guard(*m_lock);
    ensure_pyramid().set_map(std::make_unique<ImageMap>(64));
    if (window) {
        {
            CanvasGuard inner(*m_lock);
            set_windows_locked(*window, *window);
        }
        // Must follow the window update, since it reads entry 0 of the list that was just rebuilt.
        get_map()->create_data(*m_visible_windows[0], depth, bit_depth, bit_type, tile_size);
    } else {
        set_windows_locked(RUzuzVec4<int>(0, 0, 0, 0), RUzuzVec4<int>(0, 0, 0, 0));
    }
    bump_generation();
    return true;
}

void ImageCanvas::copy_from(const ImageCanvas& source)
{
    // Copying onto itself would empty the window lists before reading them.
    if (&source == this) return;
    CanvasGuard guard(*m_lock);
    m_visible = source.m_visible;
    m_data = source.m_data;
    m_inv_width = source.m_inv_width;
    m_inv_height = source.m_inv_height;
    m_dirty = source.m_dirty;
    m_meta_data = source.m_meta_data;
    // The argument is null when the source has no pyramid. `m_dirty` is taken over above, while
    // `m_invalid` keeps this canvas's value.
    ensure_pyramid().copy_from(source.m_pyramid.get());
    copy_windows_locked(source);
}

// Copies level 0 only, in one of three ways: chosen channels, a plain copy, or a copy shifted by
// the offset. A source without a map leaves this canvas untouched. The dirty and invalid flags are
// not changed.
void ImageCanvas::create_from(const ImageCanvas& source, const int& offset_x, const int& offset_y,
                              const RUzuzVec4<int>* region, const CoreBasicArray<CoreString>* channels)
{
    if (&source == this) return;
    CanvasGuard guard(*m_lock);
    const ImageMap* from = source.get_map();
    if (!from) return;
    m_visible = source.m_visible;
    m_data = source.m_data;
    m_inv_width = source.m_inv_width;
    m_inv_height = source.m_inv_height;
    m_meta_data = source.m_meta_data;
    ImageMapPyramid& pyramid = ensure_pyramid();
    if (channels) {
        if (!get_map()) pyramid.set_map(std::make_unique<ImageMap>(static_cast<int>(from->get_tile_size())));
        else pyramid.clear_mipmaps();
        get_map()->fill_rgba_from_channels(*from, *channels, offset_x, offset_y, region);
    } else if (offset_x == 0 && offset_y == 0) {
        pyramid.set_map(std::make_unique<ImageMap>(*from, true, region));
    } else {
        // With an offset the map is first constructed, and `copy_data` then brings the pixels
        // over; it is installed only once filled.
        auto map = std::make_unique<ImageMap>(*from, false, region);
        map->copy_data(*from, offset_x, offset_y, region);
        pyramid.set_map(std::move(map));
    }
    copy_windows_locked(source);
}

void ImageCanvas::clear(const RUzuzVec4<int>& window, const RUzuzVec4<int>* data_window, unsigned tile_size)
{
    CanvasGuard guard(*m_lock);
    const RUzuzVec4<int>& data = data_window ? *data_window : window;
    const ImageMap* map = get_map();
    // Skips the work when the canvas is already dirty and valid with the same tile size and
    // windows. Any difference, or the invalid flag, forces the full path.
    if (m_dirty && !m_invalid && map && map->get_tile_size() == tile_size && same(m_visible, window) &&
        same(m_data, data))
        return;
    set_canvas(window, data_window);
    if (ImageMap* target = get_map()) {
        // The cleared region is the bounding box of both windows, computed with inclusive last
        // pixels, hence the -1 and +1. Window (0, 0, 100, 100) with data (-10, 20, 50, 200) spans
        // x from -10 to 99 and y from 0 to 219, giving (-10, 0, 110, 220).
        RUzuzVec4<int> region = window;
        if (data_window) {
            const float x0 = std::min(float(window.x), float(data_window->x));
            const float y0 = std::min(float(window.y), float(data_window->y));
            const float x1 = std::max(float(window.x) + float(window.z) - 1.0f,
                                      float(data_window->x) + float(data_window->z) - 1.0f);
            const float y1 = std::max(float(window.y) + float(window.w) - 1.0f,
                                      float(data_window->y) + float(data_window->w) - 1.0f);
            region = RUzuzVec4<int>(int(x0), int(y0), int(x1 - x0 + 1.0f), int(y1 - y0 + 1.0f));
        }
        target->clear(region, static_cast<int>(tile_size));
    }
    m_meta_data = MetaData();
    m_dirty = true;
    m_invalid = false;
    reset_counters();
    bump_generation();
}

// Keeps the current windows and clears only the level 0 data window. Does nothing when the canvas
// is already dirty and valid.
void ImageCanvas::clear()
{
    CanvasGuard guard(*m_lock);
    if (m_dirty && !m_invalid) return;
    if (ImageMap* map = get_map(); map && m_data_windows.get_count() != 0) map->clear(*m_data_windows[0], 0);
    m_meta_data = MetaData();
    m_dirty = true;
    m_invalid = false;
    reset_counters();
    bump_generation();
}

// Neither window is changed by the move; a caller that wants them to follow sets them separately.
void ImageCanvas::move_data(const int& dx, const int& dy)
{
    if (ImageMap* map = get_map()) map->move_data(dx, dy);
    CanvasGuard guard(*m_lock);
    reset_counters();
    bump_generation();
}

// ---- state ------------------------------------------------------------------------

bool ImageCanvas::dirty_image()
{
    CanvasGuard guard(*m_lock);
    // Returns true only on the step from clean to dirty. Further calls return false, without
    // invalidating again, until `finalize(true)` or `remove_dirtiness_flag` resets the flag.
    if (m_dirty) return false;
    m_dirty = true;
    if (ImageMap* map = get_map()) map->invalidate_all();
    reset_counters();
    return true;
}

bool ImageCanvas::dirty_border(const RUzuzVec4<int>& window)
{
    CanvasGuard guard(*m_lock);
    if (ImageMap* map = get_map()) map->dirty_border(window);
    reset_counters();
    return true;
}

void ImageCanvas::dirty_channels(const CoreVector<CoreString>& names)
{
    CanvasGuard guard(*m_lock);
    if (ImageMap* map = get_map()) map->invalidate_channels(names);
    reset_counters();
}

void ImageCanvas::update_custom_channels(const CoreVector<CoreString>& removed, const CoreVector<CoreString>& added)
{
    CanvasGuard guard(*m_lock);
    if (ImageMap* map = get_map()) map->update_custom_channels(removed, added);
    reset_counters();
    bump_generation();
}

bool ImageCanvas::on_update_visible(const RUzuzBbox2<int>& previous, const RUzuzBbox2<int>& current)
{
    CanvasGuard guard(*m_lock);
    if (ImageMap* map = get_map()) map->on_update_visible(previous, current);
    reset_counters();
    return true;
}

void ImageCanvas::finalize(const bool& reset_dirty)
{
    if (ImageMap* map = get_map(); map && m_data_windows.get_count() != 0) {
        ImageEvalContext ctx(*this, 0);
        map->finalize(ctx, *m_data_windows[0], reset_dirty);
    }
    // The flag is reset even when there was no map to finalize.
    if (reset_dirty) m_dirty = false;
}

// Takes the same recursive lock as the setters, so a holder can still call them from its thread.
// Each successful `lock` or `try_lock` needs its own `unlock`.
void ImageCanvas::lock() const
{
    m_lock->lock(SysThreadLockBase::DURATION_SHORT);
}

bool ImageCanvas::try_lock() const
{
    return m_lock->try_lock(SysThreadLockBase::DURATION_SHORT);
}

void ImageCanvas::unlock() const
{
    m_lock->unlock();
}

// ---- pixels -------------------------------------------------------------------------

ImageMap* ImageCanvas::get_map() const
{
    return m_pyramid ? m_pyramid->get_map() : nullptr;
}

const ImageMap* ImageCanvas::get_map(unsigned level) const
{
    // Handles level 0 without an evaluation context, and returns null for any level when there is
    // no map. Past this point `m_pyramid` is known to exist.
    if (level == 0 || !get_map()) return get_map();
    ImageEvalContext ctx(*this, 0);
    return m_pyramid->get_map(ctx, level);
}

// Without a pyramid, or with an empty visible window, `out` is left as it was, so the caller
// should set it beforehand. The other pixel lookups below share this condition.
void ImageCanvas::get_pixel_nearest(ImageEvalContext& ctx, const MapEvalCtx& m, RUzuzVec4<float>& out) const
{
    if (m_pyramid && m_visible.z > 0 && m_visible.w > 0) m_pyramid->get_pixel_nearest(m, ctx, out);
}

void ImageCanvas::get_pixel_bilinear(ImageEvalContext& ctx, const MapEvalCtx& m, RUzuzVec4<float>& out) const
{
    if (m_pyramid && m_visible.z > 0 && m_visible.w > 0) m_pyramid->get_pixel_bilinear(m, ctx, out);
}

void ImageCanvas::get_pixel_ewa(ImageEvalContext& ctx, const MapEvalCtx& m, RUzuzVec4<float>& out,
                                const double& skew_correction, const int& debug_flags) const
{
    if (m_pyramid && m_visible.z > 0 && m_visible.w > 0)
        m_pyramid->get_pixel_ewa(m, ctx, out, skew_correction, debug_flags);
}

void ImageCanvas::get_pixel_mipmap_ewa(ImageEvalContext& ctx, const MapEvalCtx& m, RUzuzVec4<float>& out,
                                       const double& skew_correction, const int& debug_flags) const
{
    if (m_pyramid && m_visible.z > 0 && m_visible.w > 0)
        m_pyramid->get_pixel_mipmap_ewa(m, ctx, out, skew_correction, debug_flags);
}

void ImageCanvas::get_pixel_mipmap_trilinear(ImageEvalContext& ctx, const MapEvalCtx& m, RUzuzVec4<float>& out,
                                             const int& debug_flags) const
{
    if (m_pyramid && m_visible.z > 0 && m_visible.w > 0) m_pyramid->get_pixel_mipmap_trilinear(m, ctx, out, debug_flags);
}

void ImageCanvas::compute_image_edges()
{
    if (ImageMap* map = get_map(); map && m_visible_windows.get_count() != 0) {
        ImageEvalContext ctx(*this, 0);
        map->compute_image_edges(ctx, *m_visible_windows[0]);
    }
}

void ImageCanvas::fill_clean_data(const ImageCanvas& source, const RUzuzVec4<int>& window)
{
    // An invalid source contributes nothing and the destination keeps its pixels. `blit_visible`
    // makes no such check.
    if (source.m_invalid) return;
    ImageMap* map = get_map();
    const ImageMap* from = source.get_map();
    if (map && from) map->fill_clean_data(*from, window);
}

void ImageCanvas::blit_visible(const ImageCanvas& source, const RUzuzVec4<int>& window,
                               const ImagePixel::BlitMode& mode)
{
    ImageMap* map = get_map();
    const ImageMap* from = source.get_map();
    if (map && from) map->blit_visible(*from, window, mode);
}

void ImageCanvas::process_visible(ImageMapCtx& ctx, void (*callback)(float*, const unsigned&, void*), void* user,
                                  const RUzuzVec4<float>* region)
{
    ImageMap* map = get_map();
    if (!map) return;
    if (!region) {
        map->process_visible(ctx, callback, user, nullptr);
        return;
    }
    // The region holds fractions of the visible size, rounded to the nearest pixel by adding 0.5
    // before the cast. For 200 x 100, (0.25, 0.1, 0.5, 0.338) becomes (50, 10, 100, 34). A null
    // region is passed on as null.
    const float w = float(m_visible.z), h = float(m_visible.w);
    const RUzuzVec4<int> integer(int(w * region->x + 0.5f), int(h * region->y + 0.5f), int(w * region->z + 0.5f),
                                 int(h * region->w + 0.5f));
    map->process_visible(ctx, callback, user, &integer);
}

void ImageCanvas::add_meta_data(const CoreString& key, const CoreVector<CoreVariant>& values)
{
    m_meta_data.set(key, values);
}

ImageProxy ImageCanvas::get_proxy(int x, int y, int width, int height) const
{
    return ImageProxy(*this, RUzuzVec4<int>(x, y, width, height));
}

// ---- defaults --------------------------------------------------------------------------

std::unique_ptr<ImageCanvas> ImageCanvas::get_default_canvas(ImagePixel::RepeatMode u, ImagePixel::RepeatMode v)
{
    // Built with `false` because that path creates the pyramid, which is dereferenced below. Its
    // initial map is then replaced.
    auto canvas = std::make_unique<ImageCanvas>(false);
    RUzuzVec4<int> window;
    std::unique_ptr<ImageMap> map(ImageMap::get_default_imagemap(window, u, v));
    canvas->m_pyramid->set_map(std::move(map));
    canvas->m_pyramid->set_repeat_mode(u, v);
    {
        CanvasGuard guard(*canvas->m_lock);
        // Comes after the map and repeat modes are in place, because the rebuild marks the pyramid
        // changed and so covers both. `window` was filled in by `get_default_imagemap`.
        canvas->set_windows_locked(window, window);
    }
    return canvas;
}

// Returns the shared, read-only instance, unlike `get_default_canvas` above, which makes a new
// canvas on every call.
const ImageCanvas& ImageCanvas::get_default_image()
{
    return Image::get_default_canvas();
}

const ImageCanvas& ImageCanvas::get_no_image()
{
    return Image::get_empty_canvas();
}
