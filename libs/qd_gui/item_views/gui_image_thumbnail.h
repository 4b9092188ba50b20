#pragma once
// GuiImageThumbnail: a resized copy of an image, drawn in a rectangle of
// its owner widget. Resizes run on worker threads; a result only marks the
// owner dirty, and the owner's widget_update calls this widget_update,
// which raises "EVT_ID_IMAGE_THUMBNAIL_RESIZED" on the owner (GUI thread).

#include <memory>

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/item_views/gui_thumbnail_resize_task.h"
#include "qd_img/image_handle.h"
#include "qd_system/sys_lock.h"

class GuiDc;
class GuiWidget;

class GuiImageThumbnail {
public:
    GuiImageThumbnail(ImageHandle image, GuiWidget& owner, int size, const int&, const int&,
                      const CoreString& colour_space);
    ~GuiImageThumbnail();
    GuiImageThumbnail(const GuiImageThumbnail&) = delete;
    GuiImageThumbnail& operator=(const GuiImageThumbnail&) = delete;

    void compute_image_size(const int& x, const int& y, const int& w, const int& h);
    void thread_resize_image(ImageHandle image, const unsigned& w, const unsigned& h, const bool& high_quality);
    void update_display_image(ImageHandle image);
    static void resize_callback(const ImageHandle& result, void* thumbnail);
    void draw(GuiDc& dc);
    // GUI thread: raises the resized event once per arrived result.
    void widget_update();

    void reset() { m_destroyed = true; }
    void set_is_destroyed(const bool& destroyed) { m_destroyed = destroyed; }
    const bool& get_is_destroyed() const { return m_destroyed; }

    const int& get_image_x() const { return m_image_x; }
    const int& get_image_y() const { return m_image_y; }
    const int& get_image_width() const { return m_image_width; }
    const int& get_image_height() const { return m_image_height; }
    const CoreString& get_color_space() const { return m_color_space; }
    const GuiImage& get_display_image() const { return m_display_image; }

    // The aspect fit of a sw x sh source into (x, y, w, h); a source or area
    // without pixels gives an empty rectangle at (x, y).
    static void fit(const int& sw, const int& sh, const int& x, const int& y, const int& w, const int& h, int& ix,
                    int& iy, int& iw, int& ih);

private:
    void request(const ImageHandle& image, const unsigned& w, const unsigned& h, const bool& high_quality);

    SysThreadLock m_lock;
    std::unique_ptr<GuiThumbnailResizer> m_task;
    ImageHandle m_source;
    ImageHandle m_resized;
    GuiImage m_display_image;
    int m_image_x = 0, m_image_y = 0;
    int m_image_width = 0, m_image_height = 0;
    bool m_resize_pending = true;
    bool m_display_stale = true;
    bool m_event_pending = false;
    unsigned m_area_width, m_area_height;
    CoreString m_color_space;
    bool m_destroyed = false;
    GuiWidget* m_owner;
};
