#pragma once
// GuiItemGallery: a scrolling panel of square thumbnails of scene items in
// rows that wrap at its width: the objects (and sub-contexts) of a context,
// every object of the filter classes in the project, or the embedded
// objects of one object. It filters by class, by words and by hidden items,
// mirrors and drives the selection of the viewport above it, and offers the
// item menu, drags, keyboard moves, zoom and a toolbar whose "New" menu
// makes images.
//
// Setters only record what changed: widget_update rebuilds the thumbnails
// and lays them out at most once per tick. Work that must not run inside an
// event handler (starting a drag, carrying out a drop) goes to a 0 ms
// application timer whose record the gallery or thumbnail cancels when it
// is destroyed first. GUI thread only, but for the image thumbnails'
// results, which arrive on worker threads and only mark their widget dirty.

#include <memory>

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/toolbars/gui_panel.h"
#include "qd_img/image_icon.h"

class GuiCheckButton;
class GuiItemGalleryThumbnailItem;
class GuiListButton;
class GuiMenu;
class GuiOfItemMenu;
class GuiPushButton;
class GuiViewportWidget;
class OfClass;
class OfContext;
class OfItem;
class OfObject;
class OfObjectFactory;
class GuiItemGallery;

// The items of a drag waiting for the application's timer.
struct GuiItemGalleryDragRecord {
    GuiItemGallery* gallery;
    CoreVector<CoreBaseObject*> items;
};

// Horizontal margin inside and between cells, and vertical spacing of rows.
extern const int thumbnail_space_x;
extern const int thumbnail_space_y;

class GuiItemGallery : public GuiPanel {
public:
    enum ImageGalleryMode : int { MODE_CURRENT_CONTEXT = 0, MODE_SHOW_ALL = 1 };
    static const char* get_show_mode_name(const int& mode);

    static const char* const s_event_build_done;              // "EVT_ID_ITEM_GALLERY_BUILD_DONE"
    static const char* const s_event_selection_changed;       // "EVT_ID_ITEM_GALLERY_SELECTION_CHANGED"
    static const char* const s_event_context_object_changed;  // "EVT_ID_ITEM_GALLERY_CONTEXT_OBJECT_CHANGED"
    static const char* const s_event_double_click;            // "EVT_ID_ITEM_GALLERY_DOUBLE_CLICK"

    GuiItemGallery(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                   const bool& show_toolbar);
    CORE_DECLARE_CLASS(GuiItemGallery, GuiPanel)

    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    void show() override;
    void widget_update() override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void update_color_scheme(const GuiColorScheme& scheme) override;
    // Null (what destroy does, which also ends the gallery's connections)
    // first lets every cell go of its image module: the gallery no longer
    // hears of the modules' removal before it is deleted.
    void set_parent(GuiWidget* parent) override;

    virtual void set_filter_name(const CoreString& text, const bool& flag);
    virtual void set_context(const OfContext* context);
    virtual void set_context_object(const OfObject* object, const bool& notify);

    void set_mode(const ImageGalleryMode& mode);
    void set_display_only_contexts(const bool& only);
    void set_filter_classes(const CoreVector<const OfClass*>& classes);
    void set_hide_items(CoreSet<OfItem*> items) { m_hidden_items = items; }
    void set_icon_size(ImageIcon::ImageIconSize size);
    void set_show_image_only(const bool& only);

    void set_selection(const CoreVector<OfItem*>& items);
    void do_selection(GuiItemGalleryThumbnailItem* thumbnail);
    void focus_on_item(GuiWidget& widget);
    void focus_on_item();
    bool do_initiate_dnd_event(GuiItemGalleryThumbnailItem* thumbnail);
    bool has_object(const OfItem* item) const;
    void on_parent_context(GuiWidget&, const CoreString&, void*) {}

    unsigned get_item_count() const { return m_thumbnails.get_count(); }
    GuiItemGalleryThumbnailItem* get_item(const unsigned& index) const
    {
        return index < m_thumbnails.get_count() ? m_thumbnails[index] : nullptr;
    }
    const ImageGalleryMode& get_mode() const { return m_mode; }
    const ImageIcon::ImageIconSize& get_icon_size() const { return m_icon_size; }
    const int& get_cell_size() const { return m_cell_size; }
    const unsigned& get_column_count() const { return m_columns; }
    const OfContext* get_context() const { return m_context; }
    const OfObject* get_current_context_object() const { return m_context_object; }
    const CoreVector<CoreString>& get_filter_name() const { return m_filter_words; }
    const CoreVector<const OfClass*>& get_filter_classes() const { return m_filter_classes; }
    GuiItemGalleryThumbnailItem* get_preselected_item() const { return m_preselected; }
    const OfClass* get_display_always_obj_with_emdedded_obj() const { return m_always_shown_class; }
    void set_display_always_obj_with_emdedded_obj(const OfClass* cls) { m_always_shown_class = cls; }
    const bool& is_allow_open_in_external_widgets() const { return m_allow_open_external; }
    void allow_open_in_external_widgets(const bool& allow) { m_allow_open_external = allow; }
    const bool& is_force_refresh() const { return m_force_refresh; }

    // The nearest viewport widget, starting with the gallery itself.
    GuiViewportWidget* get_enclosing_viewport() const;

    // Toolbar handlers.
    void on_show_mode_select(GuiListButton& button, const CoreString& event, void* data);
    void on_show_image_only(GuiCheckButton& button, const CoreString& event, void* data);
    void on_force_refresh(GuiCheckButton& button, const CoreString& event, void* data);
    void on_new_image(GuiPushButton& button, const CoreString& event, void* data);

protected:
    ~GuiItemGallery() override;

private:
    friend class GuiItemGalleryThumbnailItem;

    void on_factory_change(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_rename_object(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_context_removed(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_color_space_change(EventObject& sender, const CoreString& event, void* data);
    void on_menu_rename(GuiMenu& menu, const CoreString& event, void* data);
    static void create_item(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_delete(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_trash(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_hide(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_show(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_dnd_timer(void* record);

    void set_item_preselected(GuiItemGalleryThumbnailItem& thumbnail, const bool& preselected);
    void build_item_menu(GuiItemGalleryThumbnailItem* thumbnail);
    bool is_writable() const;
    void build_image_list();
    void build_layout();
    bool is_context_displayable(const OfContext& context) const;
    bool is_valid_by_text_filter(const OfItem& item) const;
    bool is_valid_class_by_filter(const OfClass& cls) const;
    bool passes_class_test(const OfObject& object) const;
    int index_of_item(const OfItem* item) const;
    // Releases, destroys and forgets every thumbnail (or the one at index).
    void remove_all_thumbnails();
    void remove_thumbnail(const unsigned& index);
    void mark_rebuild();

    CoreVector<GuiItemGalleryThumbnailItem*> m_thumbnails;
    GuiCheckButton* m_force_refresh_button = nullptr;
    GuiListButton* m_show_mode_button = nullptr;
    GuiCheckButton* m_image_only_button = nullptr;
    bool m_force_refresh = false;
    CoreVector<CoreString> m_filter_words;
    CoreString m_filter_text;
    CoreVector<const OfClass*> m_filter_classes;
    ImageGalleryMode m_mode = MODE_CURRENT_CONTEXT;
    const OfContext* m_context = nullptr;
    const OfObject* m_context_object = nullptr;
    OfItem* m_anchor = nullptr;
    OfItem* m_range_end = nullptr;
    GuiItemGalleryThumbnailItem* m_preselected = nullptr;
    ImageIcon::ImageIconSize m_icon_size = ImageIcon::ImageIconSize(7);
    int m_cell_size = 109;
    GuiOfItemMenu* m_item_menu = nullptr;
    unsigned m_columns = 0;
    CoreSet<OfItem*> m_hidden_items;
    const OfClass* m_always_shown_class = nullptr;
    bool m_display_only_contexts = false;
    bool m_allow_open_external = true;
    bool m_rebuild_pending = false;
    bool m_layout_pending = false;
    // The drag record waiting for its timer, cancelled with the gallery.
    std::unique_ptr<GuiItemGalleryDragRecord> m_pending_drag;
};
