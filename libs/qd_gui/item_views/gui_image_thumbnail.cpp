/*
 * Fits a source image into an area of the owner widget, asks the resizer task for a copy of that
 * size and draws the latest copy that came back. compute_image_size sets the rectangle that
 * update_display_image and draw use, so it has to run before them. resize_callback stores a result
 * and its flags under m_lock; draw then turns it into the display image and widget_update
 * announces it. m_resize_pending starts true and the first result clears it.
 */
#include "qd_gui/item_views/gui_image_thumbnail.h"

#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_img/image_canvas.h"

GuiImageThumbnail::GuiImageThumbnail(ImageHandle image, GuiWidget& owner, int size, const int&, const int&,
                                     const CoreString& colour_space)
    : m_task(std::make_unique<GuiThumbnailResizer>(&GuiImageThumbnailResizeTask::make)), m_source(image),
      m_display_image(0, 0, 3), m_area_width(static_cast<unsigned>(size)), m_area_height(static_cast<unsigned>(size)),
      m_owner(&owner)
{
    if (ColorIO::color_space_exists(colour_space)) m_color_space = colour_space;
    else
        m_color_space = ColorIO::get_color_space_from_display_view(owner.get_application().get_default_view_transform());
}

GuiImageThumbnail::~GuiImageThumbnail()
{
    m_destroyed = true;
    // After this no result reaches this thumbnail.
    GuiThumbnailResizer::release(m_task);
}

void GuiImageThumbnail::fit(const int& sw, const int& sh, const int& x, const int& y, const int& w, const int& h,
                            int& ix, int& iy, int& iw, int& ih)
{
    ix = x;
    iy = y;
    iw = 0;
    ih = 0;
    if (w <= 0 || h <= 0) return;
    if (sw <= 0 || sh <= 0) {
        // Nothing to fit: the frame takes the whole area.
        iw = w;
        ih = h;
        return;
    }
    const float fw = float(w), fh = float(h), fsw = float(sw), fsh = float(sh);
    bool fitted = false;
    // A wide source takes the full width first: 200x100 in a 100x100 area at (0, 0) gives 100x50
    // at (0, 25). In a 100x20 area those 50 rows do not fit, so the height is filled instead,
    // giving 40x20 at (30, 0).
    if (sh < sw) {
        iw = w;
        ih = int(fw / fh * fh * (fsh / fsw) + 0.5f);
        fitted = ih <= h;
    }
    if (!fitted) {
        iw = int(fh / fw * fw * (fsw / fsh) + 0.5f);
        ih = h;
    }
    ix = x + int(float(w - iw) / 2.0f);
    iy = y + int(float(h - ih) / 2.0f);
}

void GuiImageThumbnail::compute_image_size(const int& x, const int& y, const int& w, const int& h)
{
    const ImageCanvas* canvas = m_source.is_empty() ? nullptr : m_source.get_canvas();
    const int sw = canvas ? canvas->get_width() : 0;
    const int sh = canvas ? canvas->get_height() : 0;
    fit(sw, sh, x, y, w, h, m_image_x, m_image_y, m_image_width, m_image_height);
    bool pending = false;
    {
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
        pending = m_resize_pending;
    }
    // An unchanged area needs no new copy, except before the first result, when each call asks
    // again; the first call thus makes a request even at the size given to the constructor.
    if (unsigned(w) == m_area_width && unsigned(h) == m_area_height && !pending) return;
    m_area_width = unsigned(w);
    m_area_height = unsigned(h);
    if (sw <= 0 || sh <= 0) return;
    request(m_source, unsigned(m_image_width), unsigned(m_image_height), true);
}

void GuiImageThumbnail::thread_resize_image(ImageHandle image, const unsigned& w, const unsigned& h,
                                            const bool& high_quality)
{
    request(image, w, h, high_quality);
}

void GuiImageThumbnail::update_display_image(ImageHandle image)
{
    m_source = image;
    // The rectangle is not refitted here; the copy is asked for at the size compute_image_size
    // last found, zero before its first call.
    request(m_source, unsigned(m_image_width), unsigned(m_image_height), true);
}

void GuiImageThumbnail::request(const ImageHandle& image, const unsigned& w, const unsigned& h,
                                const bool& high_quality)
{
    if (m_destroyed || !m_task) return;
    // The task gets this object as a bare pointer, which is why the destructor has to release the
    // task.
    m_task->request(m_owner->get_application(), image, w, h, high_quality, &GuiImageThumbnail::resize_callback,
                    this);
}

void GuiImageThumbnail::resize_callback(const ImageHandle& result, void* client)
{
    GuiImageThumbnail* t = static_cast<GuiImageThumbnail*>(client);
    {
        SysThreadLockGuard<SysThreadLock> guard(t->m_lock, SysThreadLockBase::DURATION_MEDIUM);
        t->m_resized = result;
        t->m_resize_pending = false;
        t->m_display_stale = true;
        t->m_event_pending = true;
    }
    // Listeners are the GUI thread's: the event waits for widget_update.
    t->m_owner->set_is_dirty(true);
}

void GuiImageThumbnail::widget_update()
{
    bool raise = false;
    {
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_SHORT);
        raise = m_event_pending;
        m_event_pending = false;
    }
    // Raised after the lock is released, so a listener that calls draw does not meet a held lock.
    // Results that arrive between two updates share one event.
    if (raise && !m_destroyed) m_owner->raise_event("EVT_ID_IMAGE_THUMBNAIL_RESIZED");
}

void GuiImageThumbnail::draw(GuiDc& dc)
{
    if (m_destroyed) return;
    {
        SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
        if ((m_resize_pending || m_display_stale) && !m_resized.is_empty() && m_resized->get_width() > 0 &&
            m_resized->get_height() > 0) {
            // Converted under the lock because a worker may replace m_resized meanwhile; the stale
            // flag keeps later draws from converting the same result again.
            m_display_image.set_image(*m_resized, m_color_space);
            m_display_stale = m_resize_pending;
        }
    }
    GuiWidget& widget = dc.get_widget();
    if (m_display_image.get_width() > 0 && m_display_image.get_height() > 0 && m_image_width > 0 &&
        m_image_height > 0)
        m_display_image.fast_draw(widget, m_image_x, m_image_y, 0, 0, unsigned(m_image_width),
                                  unsigned(m_image_height));
    const RUzuzVec3<unsigned char>& c = widget.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(4));
    dc.draw_rect(m_image_x, m_image_y, m_image_width, m_image_height, c.x, c.y, c.z);
}
