// The display's progressive upload: the pending image and when it is
// applied, the rendered regions queued from any thread, and the uploads of
// the low-resolution image, the full image and the regions into the planes
// of the display textures, with the progress texture.

#include "image_view_panel/image_view_gl_widget.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "image_view_panel/image_view.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_modules/module_image.h"
#include "qd_system/sys_lock.h"

namespace {
// The unit of the progress texture, shared by the full upload, which creates its storage, and the
// region upload, which writes into it.
const unsigned kProgressUnit = 9;

// The window of a level, or null when the canvas has none for it.
const RUzuzVec4<int>* window_of(const ImageCanvas::WindowList& windows, const unsigned& level)
{
    return level < windows.get_count() ? windows[level] : nullptr;
}

const ImageMap* map_of(const ImageCanvas& canvas, const unsigned& level)
{
    return level == 0 ? canvas.get_map() : canvas.get_map(level);
}

// Scales the width by the pixel aspect ratio around the horizontal centre and leaves y and height
// alone. With x 0, width 100 and ratio 2, the width becomes 200 and x becomes 0 - (200 - 100) / 2
// = -50, so the centre stays at 50.
RUzuzVec4<float> widened(const RUzuzVec4<int>& w, const double& ratio)
{
    const float width = float(w.z * ratio);
    return RUzuzVec4<float>(float(w.x) - (width - float(w.z)) / 2.0f, float(w.y), width, float(w.w));
}

// Holds the image view's image lock, when there is a view.
class ImageLockHold {
public:
    // The lock is recursive, which set_image relies on: it holds the lock while
    // refresh_region_snapshot takes it again. Without a view nothing is locked.
    explicit ImageLockHold(ImageView* view) : m_lock(view ? &view->get_image_lock() : nullptr)
    {
        if (m_lock) m_lock->lock(SysThreadLockBase::DURATION_SHORT);
    }
    ~ImageLockHold()
    {
        if (m_lock) m_lock->unlock();
    }
    // A copy would unlock a second time in its destructor.
    ImageLockHold(const ImageLockHold&) = delete;
    ImageLockHold& operator=(const ImageLockHold&) = delete;

private:
    SysThreadLockRecursive* m_lock;
};

void specify_progress(const unsigned& width, const unsigned& height, const unsigned char* bytes)
{
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // The rows are tightly packed bytes. With the default alignment of 4, a row 5 bytes wide would
    // be read with a step of 8, skewing the texture and running past the buffer. The push and pop
    // around it keep this setting from affecting later uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_R8, GLsizei(width), GLsizei(height), 0, GL_RED, GL_UNSIGNED_BYTE, bytes);
    glPopClientAttrib();
}
} // namespace

// Stores the image as pending and tries to apply it at once; the result tells whether it was
// applied. No texture is touched here: the dirty flags leave that to upload_low_res_image and
// upload_full_image.
bool ImageViewGlWidget::set_image(ImageHandle image, const int& quality, const int& width, const int& height,
                                  const unsigned& level)
{
    const bool size_changed = width != m_image_width || height != m_image_height;
    bool applied = false;
    {
        ImageLockHold hold(m_image_view);
        m_pending_image = image;
        m_pending_quality = quality;
        m_pending_width = width;
        m_pending_height = height;
        m_pending_level = level;
        m_pending_bilinear_allowed = level == 0 && quality < 4;
        // Regions still queued come from before this call, and upload_regions would write them
        // over the new image.
        if (m_image_view && m_image_view->is_showing_progress()) m_update_regions.remove_all();
        // An image of lower quality than the current one does not ask for an update by itself.
        // With current quality 3, an image of quality 2 stays pending unless an update was already
        // requested, while 3 or 4 is applied.
        if (quality >= m_current_quality) m_full_update_requested = true;
        applied = apply_pending_image();
        if (applied) {
            if (m_current_image.is_empty()) {
                m_uploaded_image = ImageHandle::get_empty_handle();
                // The data window is now 0, 0, 0, 0, so add_update_region clips every region away.
                // A region at x 10 of width 20 has 30 columns right of the window, which leaves a
                // width of -10.
                refresh_region_snapshot();
            } else {
                m_hi_buffer.m_dirty = true;
                // Taken before the handle is replaced and later compared only as an address, never
                // dereferenced, since the old canvas may be gone by then.
                const ImageCanvas* previous = m_uploaded_image.is_empty() ? nullptr : m_uploaded_image.get_canvas();
                m_uploaded_image = m_current_image;
                m_low_res_image = m_pending_low_res_image;
                m_lo_buffer.m_dirty = true;
                m_has_low_res = !m_low_res_image.is_empty();
                update_low_res_scale();
                m_apply_timer.reset();
                const ImageCanvas& canvas = *m_current_image;
                m_current_tile_size = canvas.get_tile_size();
                const RUzuzVec4<int>* window = window_of(m_uploaded_image->get_canvas(), m_pending_level);
                // The ratio of image size to canvas window, such as 960 / 1920 = 0.5. A missing or
                // zero-sized window gives 0 instead of a division by zero.
                m_canvas_scale_x = window && window->z ? float(m_image_width) / float(window->z) : 0.0f;
                m_canvas_scale_y = window && window->w ? float(m_image_height) / float(window->w) : 0.0f;
                // Must follow the changes to the data window and the uploaded image, because
                // render threads clip and read their regions by this copy.
                refresh_region_snapshot();
                // Another image replaces the uploaded one: the displayed
                // channels are found by name in it, since positions taken
                // from the earlier one may name other channels or none.
                if (previous && previous != m_uploaded_image.get_canvas() && m_image_view &&
                    m_image_view->is_constructed())
                    m_image_view->update_displayed_channels();
            }
        }
    }
    (void)size_changed;  // the camera follow of 3D layers uses it
    // Asked for after the image lock is released.
    redraw();
    return applied;
}

// Makes the pending image the current one, along with its sizes, windows and quality. An empty
// pending image is applied without an update request and clears the display state.
bool ImageViewGlWidget::apply_pending_image()
{
    if (m_pending_image.is_empty()) {
        m_current_image = ImageHandle::get_empty_handle();
        m_data_window = RUzuzVec4<int>(0, 0, 0, 0);
        m_display_width = m_image_width = m_image_height = 0;
        m_current_level = 0;
        m_has_image = false;
    } else {
        // The pending image stays stored, so a later call can still apply it once an update is
        // requested.
        if (!m_full_update_requested) return false;
        const ImageCanvas& canvas = *m_pending_image;
        // A size of -1 stands for the canvas's own size.
        const int width = m_pending_width == -1 ? canvas.get_width() : m_pending_width;
        const int height = m_pending_height == -1 ? canvas.get_height() : m_pending_height;
        m_current_level = m_pending_level;
        m_image_width = width;
        m_image_height = height;
        m_display_width = int(width * m_pixel_aspect_ratio);
        const RUzuzVec4<int>* data = window_of(canvas.get_data_windows(), m_pending_level);
        const RUzuzVec4<int> dw = data ? *data : RUzuzVec4<int>(0, 0, 0, 0);
        bool taken = false;
        // The position is taken with the size: a window moved at the same
        // size would otherwise read and place pixels at the old position.
        if (!m_has_image || dw.z != m_data_window.z || dw.x != m_data_window.x) {
            m_data_window.x = dw.x;
            m_data_window.z = dw.z;
            taken = true;
        }
        if (!m_has_image || dw.w != m_data_window.w || dw.y != m_data_window.y) {
            m_data_window.y = dw.y;
            m_data_window.w = dw.w;
            taken = true;
        }
        // m_current_tile_size still belongs to the earlier image here, because set_image updates
        // it only after this call returns.
        if (taken || canvas.get_tile_size() != m_current_tile_size) {
            const RUzuzVec4<int>* window = window_of(canvas.get_canvas(), m_pending_level);
            m_canvas_window = window ? *window : RUzuzVec4<int>(0, 0, 0, 0);
            m_aspect_data_window = widened(m_data_window, m_pixel_aspect_ratio);
            m_aspect_canvas_window = widened(m_canvas_window, m_pixel_aspect_ratio);
        }
        m_current_image = m_pending_image;
        m_current_quality = m_pending_quality;
        m_bilinear_allowed = m_pending_bilinear_allowed;
        m_hi_buffer.m_dirty = true;
        m_has_image = true;
    }
    m_full_update_requested = false;
    if (m_tool_handler) {
        CtxTool& tool = m_tool_handler->get_ctx();
        // Tools get the size in image pixels, not the display width stretched by the pixel aspect
        // ratio.
        tool.m_display_region_width = m_image_width;
        tool.m_display_region_height = m_image_height;
    }
    return true;
}

// Copies what add_update_region needs, so that other threads do not read the widget's live
// members. It has to run again whenever the data window, the uploaded image or the channel choice
// changes.
void ImageViewGlWidget::refresh_region_snapshot()
{
    ImageLockHold hold(m_image_view);
    RegionSnapshot& s = m_region_snapshot;
    s.data_window = m_data_window;
    s.live_display_off = m_image_view && m_image_view->is_live_display_off();
    s.channel_count = m_channel_count > 4 ? 4 : m_channel_count;
    const ImageMap* map = m_uploaded_image.is_empty() ? nullptr : map_of(*m_uploaded_image, m_pending_level);
    for (unsigned i = 0; i < 4; ++i) {
        s.channel_listed[i] = false;
        s.channel_names[i] = CoreString();
        if (i >= s.channel_count || !map) continue;
        const unsigned index = m_channel_indices[i];
        // An index the map does not cover leaves the channel unlisted. add_update_region then
        // leaves its plane at zero instead of dropping the region.
        if (index >= map->get_channel_count() || !map->get_channels()[index]) continue;
        s.channel_listed[i] = true;
        // Kept by name because the canvas of a region may hold its channels at other positions.
        s.channel_names[i] = map->get_channels()[index]->get_name();
    }
}

// Clips a rendered rectangle to the data window, copies its pixels out of the canvas and queues
// them. It makes no OpenGL call, so it can run on a thread without a context; upload_regions does
// the rest.
void ImageViewGlWidget::add_update_region(const int& x, const int& y, const int& width, const int& height,
                                          ImageCanvas* canvas)
{
    if (!canvas || width <= 0 || height <= 0) return;
    RegionSnapshot s;
    {
        // Released before the canvas is locked. upload_full_image takes the image lock first and
        // the canvas lock second, so waiting for the image lock with the canvas held could
        // deadlock.
        ImageLockHold hold(m_image_view);
        s = m_region_snapshot;
    }
    if (s.live_display_off) return;
    const RUzuzVec4<int>& dw = s.data_window;
    // Counts the columns and rows that stick out on each side, in 64 bits so that the sums cannot
    // overflow. For a window from 0 to 100 and a region at x 90 of width 20, left is 0 and right
    // is 110 - 100 = 10, so 10 columns remain.
    const int64_t left = std::max<int64_t>(int64_t(dw.x) - x, 0);
    const int64_t top = std::max<int64_t>(int64_t(dw.y) - y, 0);
    const int64_t right = std::max<int64_t>(int64_t(x) + width - (int64_t(dw.x) + dw.z), 0);
    const int64_t bottom = std::max<int64_t>(int64_t(y) + height - (int64_t(dw.y) + dw.w), 0);
    const int64_t w = int64_t(width) - left - right;
    const int64_t h = int64_t(height) - top - bottom;
    if (w <= 0 || h <= 0) return;

    canvas->lock();
    const ImageMap* map = canvas->get_map();
    const ImageMapChannel* channels[4] = {nullptr, nullptr, nullptr, nullptr};
    bool missing = !map;
    // No chosen channels means the canvas's red, green, blue and alpha; one of these being absent
    // does not drop the region.
    if (map && s.channel_count == 0) {
        channels[0] = map->get_red_channel();
        channels[1] = map->get_green_channel();
        channels[2] = map->get_blue_channel();
        channels[3] = map->get_alpha_channel();
    } else if (map) {
        for (unsigned i = 0; i < s.channel_count; ++i) {
            if (!s.channel_listed[i]) continue;
            channels[i] = map->get_channel_by_name(s.channel_names[i]);
            // A chosen channel that this canvas lacks drops the whole region, so its plane is not
            // overwritten with zeros.
            if (!channels[i]) missing = true;
        }
    }
    std::unique_ptr<UpdateRegionData> region;
    const size_t count = size_t(w) * size_t(h);
    if (!missing) {
        region = std::make_unique<UpdateRegionData>();
        // Four planes lie one after the other, each of count floats: for 16 by 8 pixels, count is
        // 128 and the fourth plane starts at 384. The trailing parentheses zero the memory, which
        // planes without a channel rely on.
        region->m_pixels.reset(new (std::nothrow) float[count * 4]());
        if (!region->m_pixels) region.reset();  // no memory: the region is dropped
    }
    if (region) {
        for (unsigned i = 0; i < 4; ++i)
            if (channels[i])
                channels[i]->create_float_buffer(nullptr, int(x + left), int(y + top), unsigned(w), unsigned(h),
                                                 region->m_pixels.get() + i * count);
    }
    // Each path after lock() has to arrive here; a return added above would leave the canvas
    // locked.
    canvas->unlock();
    if (!region) return;
    // With one to three chosen channels nothing was read into the fourth plane, so it is set to 1
    // instead of staying at zero.
    if (s.channel_count > 0 && s.channel_count < 4) std::fill_n(region->m_pixels.get() + 3 * count, count, 1.0f);
    // Positions are relative to the data window, whose corner is the texture's origin. With the
    // window at -10 and a region at -20, left is 10 and m_x is -20 + 10 + 10 = 0.
    region->m_x = int(x - dw.x + left);
    region->m_y = int(y - dw.y + top);
    region->m_width = int(w);
    region->m_height = int(h);
    // The queue takes ownership of the pixels; upload_regions frees them after use.
    m_update_regions.push(std::move(region));
}

// Sizes the buffer to the rectangle and reads up to four channels into its planes. A negative
// width or height counts as 0, and then nothing is read.
void ImageViewGlWidget::fill_planes(const ImageCanvas& canvas, const RUzuzVec4<int>& rect, GlImageBuffer& buffer,
                                    unsigned level)
{
    const unsigned width = rect.z > 0 ? unsigned(rect.z) : 0u;
    const unsigned height = rect.w > 0 ? unsigned(rect.w) : 0u;
    buffer.resize(width, height);
    buffer.m_dirty = false;
    const ImageMap* map = map_of(canvas, level);
    if (!map || buffer.get_pixel_count() == 0) return;
    const auto read = [&](const ImageMapChannel* channel, const unsigned& plane) {
        if (channel) channel->create_float_buffer(nullptr, rect.x, rect.y, width, height, buffer.get_plane(plane));
    };
    // The render threads may be filling this canvas.
    canvas.lock();
    if (m_channel_count == 0) {
        read(map->get_red_channel(), 0);
        read(map->get_green_channel(), 1);
        read(map->get_blue_channel(), 2);
        read(map->get_alpha_channel(), 3);
    } else {
        const unsigned count = m_channel_count > 4 ? 4 : m_channel_count;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned index = m_channel_indices[i];
            // Indices may come from an earlier image, so one beyond this map's channels is
            // skipped.
            if (index < map->get_channel_count()) read(map->get_channels()[index], i);
        }
    }
    canvas.unlock();
}

void ImageViewGlWidget::update_low_res_scale()
{
    if (!m_has_low_res || m_low_res_image.is_empty() || !m_image_view || !m_image_view->get_image()) return;
    const RUzuzVec4<int>* window = window_of(m_low_res_image->get_canvas(), 0);
    // How many canvas pixels one low-resolution pixel spans across, such as 1920 / 480 = 4. It
    // uses m_canvas_window, so it must run after the pending image is applied; without a usable
    // window the old scale stays.
    if (window && window->z != 0) m_low_res_scale = float(m_canvas_window.z) / float(window->z);
}

void ImageViewGlWidget::reset_full_range()
{
    // Only marks the request; no range is computed here. Unlike request_low_res_range, it asks for
    // a reset as well.
    m_hi_buffer.m_range_requested = true;
    m_hi_buffer.m_range_reset = true;
}

void ImageViewGlWidget::request_low_res_range() { m_lo_buffer.m_range_requested = true; }

void ImageViewGlWidget::set_pixel_aspect_ratio(const double& ratio)
{
    // A ratio that is zero, negative, infinite or not a number becomes 1, which keeps the widths
    // derived from it usable.
    m_pixel_aspect_ratio = std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0;
    if (m_has_image) {
        m_display_width = int(m_image_width * m_pixel_aspect_ratio);
        // Both are computed from the unstretched windows, so repeated calls do not add up.
        m_aspect_data_window = widened(m_data_window, m_pixel_aspect_ratio);
        m_aspect_canvas_window = widened(m_canvas_window, m_pixel_aspect_ratio);
    }
    redraw();
}

void ImageViewGlWidget::upload_low_res_image()
{
    if (!m_image_view || m_image_view->is_showing_history_image() || !m_image_view->get_image() ||
        m_low_res_image.is_empty()) {
        // The flag is dropped, not postponed: the low-resolution image is not uploaded later
        // unless something marks it dirty again.
        m_lo_buffer.m_dirty = false;
        return;
    }
    if (!m_lo_buffer.m_dirty) return;
    m_lo_buffer.m_dirty = false;
    const ImageCanvas& canvas = *m_low_res_image;
    const RUzuzVec4<int>* window = window_of(canvas.get_data_windows(), 0);
    fill_planes(canvas, window ? *window : RUzuzVec4<int>(0, 0, 0, 0), m_lo_buffer, 0);
    m_lo_buffer.upload(m_textures);
    // With no chosen channels 3 is passed, which leaves the alpha plane out of the range.
    m_lo_buffer.compute_range(nullptr, m_channel_count ? m_channel_count : 3);
}

// Reads the uploaded image into the planes, uploads them, computes the value range and specifies a
// progress texture of the same size. It needs the OpenGL context to be current.
void ImageViewGlWidget::upload_full_image()
{
    if (!m_hi_buffer.m_dirty) return;
    m_hi_buffer.m_dirty = false;
    // Held to the end, so that set_image cannot swap the image, its data window or its level
    // between these steps.
    ImageLockHold hold(m_image_view);
    if (!m_uploaded_image.is_empty()) fill_planes(*m_uploaded_image, m_data_window, m_hi_buffer, m_pending_level);
    else m_hi_buffer.resize(0, 0);
    m_hi_buffer.upload(m_textures);
    const unsigned width = m_hi_buffer.get_width();
    const unsigned height = m_hi_buffer.get_height();
    // Widened before multiplying: 70000 by 70000 pixels is 4.9 billion, more than 32 bits can
    // hold.
    const size_t count = size_t(width) * height;
    CoreVector<unsigned char> progress;
    RUzuzVec4<int> window(0, 0, 0, 0);
    bool has_progress = m_image_view && m_image_view->get_image() &&
                        m_image_view->get_image()->get_progress_buffer(progress, &window);
    // A buffer of another level's size would be read past its end.
    if (has_progress && (size_t(progress.get_count()) != count || window.z != int(width) || window.w != int(height)))
        has_progress = false;
    // The test of count keeps progress[0] from being read in an empty buffer.
    const char* bytes = has_progress && count ? reinterpret_cast<const char*>(&progress[0]) : nullptr;
    m_hi_buffer.compute_range(bytes, m_channel_count ? m_channel_count : 3);
    if (!m_textures.is_generated()) return;
    m_textures.bind_rect(kProgressUnit);
    if (bytes) {
        specify_progress(width, height, reinterpret_cast<const unsigned char*>(bytes));
    } else {
        // Zeros replace the progress of the earlier image and give the texture the size of the
        // planes, so that upload_regions can mark finished parts in it.
        std::vector<unsigned char> zeros(count, 0);
        specify_progress(width, height, count ? zeros.data() : nullptr);
    }
}

// Writes the queued regions into existing textures. glTexSubImage2D only replaces part of a
// texture, so upload_full_image must have specified the storage first.
void ImageViewGlWidget::upload_regions()
{
    std::unique_ptr<UpdateRegionData> region;
    const bool live = m_image_view && !m_image_view->is_live_display_off() && m_textures.is_generated();
    std::vector<unsigned char> finished;
    while (m_update_regions.pop(region)) {
        // Regions are popped even when they cannot be shown, so the queue is emptied while live
        // display is off.
        if (!live || !region || !region->m_pixels) continue;
        const size_t count = size_t(region->m_width) * size_t(region->m_height);
        for (unsigned i = 0; i < 4; ++i) {
            m_textures.bind_rect(m_hi_buffer.get_base_unit() + i);
            glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, region->m_x, region->m_y, region->m_width, region->m_height,
                            GL_RED, GL_FLOAT, region->m_pixels.get() + i * count);
        }
        // Looks at the pixels of this region alone, not at the whole image again.
        m_hi_buffer.extend_range(region->m_pixels.get(), int(count), m_channel_count ? m_channel_count : 3);
        // Shared by the regions of this call and grown only when one is larger: counts of 256, 64
        // and 1024 fill it twice. 255 marks a pixel as finished, against the zeros of
        // upload_full_image.
        if (finished.size() < count) finished.assign(count, 255);
        m_textures.bind_rect(kProgressUnit);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        // Set for the byte rows only, as in specify_progress; the float planes above are already
        // aligned to 4 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, region->m_x, region->m_y, region->m_width, region->m_height, GL_RED,
                        GL_UNSIGNED_BYTE, finished.data());
        glPopClientAttrib();
    }
}
