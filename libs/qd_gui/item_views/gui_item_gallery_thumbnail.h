#pragma once
// The cells of the item gallery, one square widget per shown item.
//
// GuiItemGalleryThumbnailItem draws the background and frame of the
// selected and preselected states and the label, shortened from the front
// with "..." so that the last path component stays whole, and turns presses,
// drags and releases into the gallery's selection, item menu and drags.
// GuiItemGalleryThumbnailContext shows a sub-context, enters it and takes
// drops; GuiItemGalleryThumbnailProjectItem shows an object by its icon.
//
// GuiItemGalleryThumbnailImage shows a preview of an image object: a level
// the image module has computed is downsized on a worker by the
// thumbnail's resizer and converted for display at the next draw. The
// module's level callback may come on any thread: it only stores the level
// under the thumbnail's lock and marks the widget dirty, and widget_update
// asks for the resize; a resize result is stored the same way. release()
// raises the released flag under that lock before it stops the module, so
// no callback acts after it.

#include <memory>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_icon.h"
#include "qd_system/sys_lock.h"

class GuiItemGallery;
class GuiItemGalleryThumbnailContext;
class GuiThumbnailResizer;
class ModuleImage;
class OfContext;
class OfItem;
class OfObject;
class OfObjectFactory;
// The items of a drop on a context thumbnail, carried out from a timer.
struct GuiItemGalleryDropRecord {
    GuiItemGalleryThumbnailContext* thumbnail;
    CoreVector<CoreBaseObject*> items;
};

class GuiItemGalleryThumbnailItem : public GuiWidget {
public:
    GuiItemGalleryThumbnailItem(OfItem* item, GuiItemGallery& gallery, int size, const int& x, const int& y);
    CORE_DECLARE_CLASS(GuiItemGalleryThumbnailItem, GuiWidget)

    void show() override;
    void draw(GuiDc& dc) override;
    void widget_update() override { redraw(); }
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    virtual ImageIcon::ImageIconSize get_icon_size() const;
    virtual void release() {}
    virtual void invalidate_display_image() {}
    virtual void set_force_refresh(const bool&) {}
    virtual OfItem* get_item() const { return m_item; }
    virtual void set_is_selected(const bool& selected);
    virtual const bool& is_selected() const { return m_selected; }
    virtual void set_is_preselected(const bool& preselected);
    virtual const bool& is_preselected() const { return m_preselected; }
    virtual void on_double_click();

    GuiItemGallery& get_gallery() const { return *m_gallery; }
    // Set once the thumbnail has let go of its image work.
    bool is_released() const;
    void set_released();
    // Sets the released flag; true when it was not set before.
    bool mark_released();
    // The parts of the label last laid out.
    const CoreString& get_head_text() const { return m_head_text; }
    const CoreString& get_tail_text() const { return m_tail_text; }
    const int& get_head_x() const { return m_head_x; }
    const int& get_tail_x() const { return m_tail_x; }

    // The label split for a cell of width w at x: the head drawn at head_x
    // and "..." with the shortened front at tail_x (empty when it fits).
    // width(text) measures a text.
    template <class Measure>
    static void layout_label(const CoreString& label, const int& x, const int& w, Measure width, CoreString& head,
                             CoreString& tail, int& head_x, int& tail_x);

protected:
    ~GuiItemGalleryThumbnailItem() override = default;
    void set_label(const CoreString& label) { m_label = label; }
    // The item's icons at the gallery's size, centred above the label.
    void draw_icons(GuiDc& dc);

    // The released flag with m_lock already held.
    bool is_released_locked() const { return m_released; }

    // Guards the released flag and the image thumbnail's results.
    mutable SysThreadLock m_lock;

private:
    bool m_selected = false;
    bool m_preselected = false;
    GuiItemGallery* m_gallery;
    OfItem* m_item;
    CoreString m_head_text;
    CoreString m_tail_text;
    CoreString m_cached_label;
    CoreString m_label;
    int m_head_x = 0;
    int m_tail_x = 0;
    bool m_released = false;
};

class GuiItemGalleryThumbnailContext : public GuiItemGalleryThumbnailItem {
public:
    GuiItemGalleryThumbnailContext(OfContext* context, GuiItemGallery& gallery, int size, const int& x, const int& y);
    CORE_DECLARE_CLASS(GuiItemGalleryThumbnailContext, GuiItemGalleryThumbnailItem)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void on_double_click() override;

    void set_image_count(const int& count) { m_image_count = count; }
    const int& get_image_count() const { return m_image_count; }
    const bool& is_drop_accepted() const { return m_drop_accepted; }
    OfContext* get_context() const;

    static void on_drop_move(void* record);
    static void on_drop_menu(void* record);

protected:
    ~GuiItemGalleryThumbnailContext() override;

private:
    bool m_drop_accepted = false;
    int m_image_count = 0;
    void cancel_drop();
    static std::unique_ptr<GuiItemGalleryDropRecord> take_drop(void* data);
    // The drop waiting for its timer, cancelled with the thumbnail.
    std::unique_ptr<GuiItemGalleryDropRecord> m_pending_drop;
};

class GuiItemGalleryThumbnailProjectItem : public GuiItemGalleryThumbnailItem {
public:
    GuiItemGalleryThumbnailProjectItem(OfObject* object, GuiItemGallery& gallery, int size, const int& x,
                                       const int& y);
    CORE_DECLARE_CLASS(GuiItemGalleryThumbnailProjectItem, GuiItemGalleryThumbnailItem)

    void draw(GuiDc& dc) override;

protected:
    ~GuiItemGalleryThumbnailProjectItem() override = default;
};

class GuiItemGalleryThumbnailImage : public GuiItemGalleryThumbnailItem {
public:
    GuiItemGalleryThumbnailImage(ModuleImage* module, GuiItemGallery& gallery, int size, const int& x, const int& y);
    CORE_DECLARE_CLASS(GuiItemGalleryThumbnailImage, GuiItemGalleryThumbnailItem)

    void show() override;
    void draw(GuiDc& dc) override;
    void widget_update() override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void release() override;
    void invalidate_display_image() override;
    void set_force_refresh(const bool& refresh) override;

    static void on_image_level_update(void* client, const int& quality, ImageHandle image);
    static void on_resize_done(const ImageHandle& result, void* thumbnail);

    const int& get_image_x() const { return m_image_x; }
    const int& get_image_y() const { return m_image_y; }
    const int& get_image_width() const { return m_image_width; }
    const int& get_image_height() const { return m_image_height; }
    const unsigned& get_area_width() const { return m_area_width; }
    const unsigned& get_area_height() const { return m_area_height; }
    const int& get_quality() const { return m_quality; }
    bool is_needs_update() const;
    bool is_display_stale() const;
    const GuiImage& get_display_image() const { return m_display_image; }
    bool has_display_image() const { return m_has_display; }
    ModuleImage* get_module() const { return m_module; }
    // The room for the preview in a cell with labels text_height high.
    static void compute_area(const int& cell, const int& text_height, unsigned& width, unsigned& height);

protected:
    ~GuiItemGalleryThumbnailImage() override;

private:
    void update_image_rect();
    void request_resize(const ImageHandle& image);
    void build_tooltip();
    void compute();
    void on_image_attr_change(OfObject& object, const CoreString& event, void* data);
    void on_image_object_rename(OfObjectFactory& factory, const CoreString& event, void* data);

    std::unique_ptr<GuiThumbnailResizer> m_task;
    // A canvas of no size still reads 1 x 1: the flags say what holds pixels.
    ImageCanvas m_resized_canvas;
    bool m_has_resized = false;
    GuiImage m_display_image;
    bool m_has_display = false;
    ModuleImage* m_module;
    int m_image_x = 0, m_image_y = 0;
    int m_image_width = 0, m_image_height = 0;
    bool m_force_refresh = false;
    bool m_needs_update = true;
    bool m_display_stale = true;
    unsigned m_area_width = 0;
    unsigned m_area_height = 0;
    int m_quality = 0;
    // A level the module computed, waiting for widget_update to resize it.
    ImageHandle m_arrived_level;
    bool m_level_arrived = false;
};

template <class Measure>
void GuiItemGalleryThumbnailItem::layout_label(const CoreString& label, const int& x, const int& w, Measure width,
                                               CoreString& head, CoreString& tail, int& head_x, int& tail_x)
{
    const int tw = width(label);
    if (tw <= w) {
        head = label;
        tail = CoreString();
        head_x = x - int((tw - w + 2) / 2) + 1;
        tail_x = 0;
        return;
    }
    const int d = width(CoreString("..."));
    const int n = int(label.get_length());
    int s = n;
    int p = -1;
    if (w - d > 0) {
        int sum = 0;
        s = -1;
        // Whole characters, so the cut never splits a UTF-8 sequence.
        const char* bytes = label.get_data();
        for (int end = n; end > 0;) {
            int i = end - 1;
            while (i > 0 && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) --i;
            if (p < 0 && bytes[i] == '/') p = i;
            sum += width(label.sub_string(unsigned(i), unsigned(end - i)));
            if (sum >= w - d) {
                // The character's last byte: the text after it is kept.
                s = end - 1;
                break;
            }
            end = i;
        }
    }
    if (p >= 0 && p >= s) {
        head = label.sub_string(unsigned(p + 1));
        tail = label.sub_string(unsigned(s + 1), unsigned(p - s));
    } else {
        head = s + 1 < n ? label.sub_string(unsigned(s + 1)) : CoreString();
        tail = CoreString();
    }
    head_x = x + w - width(head);
    tail = CoreString("...") + tail;
    tail_x = head_x - width(tail);
}
