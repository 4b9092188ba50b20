#pragma once
// The attribute editor as the host shows it: a toolbar ("Options") with the
// comment button, the sticky preset button, the expression and colour split
// mode buttons, the custom attribute button and the attributes filter; a
// thin slider under it that drives the editor's label separator; and the
// editor filling the rest.
//
// The panel hands the selection and the context to the editor, applies its
// filter again after each build, stores the filter, the expression mode and
// the separator in its settings after the editor's own entries, and owns the
// sticky presets loaded from a presets file (Shift+click on the preset
// button; a plain click chooses among them). Presets that a load discards
// stay alive until the editor's next build has dropped them.
//
// GUI thread only.

#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/core/gui_slider.h"
#include "qd_gui/core/gui_widget.h"

class GuiCheckButton;
class GuiImage;
class GuiMenu;
class GuiMenuItem;
class GuiPushButton;
class GuiSearchField;
class GuiToolbar;
class OfClass;
class OfItem;
class ParserEntry;
class ParserGroup;

// The slider under the toolbar: its value is the separator's pixel position.
class AESeparatorSlider : public GuiSlider {
public:
    AESeparatorSlider(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(AESeparatorSlider, GuiSlider)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    // Not owned.
    void set_handle_image(const GuiImage* image) { m_handle_image = image; }

private:
    const GuiImage* m_handle_image = nullptr;
};

class AEWidgetWithOptions : public GuiWidget {
public:
    struct StickyPreset {
        CoreString name;
        CoreVector<AEWidget::StickyGroup*> groups;  // display order
        std::vector<std::unique_ptr<AEWidget::StickyGroup>> owned;
    };

    AEWidgetWithOptions(GuiWidget& parent, int x, int y, int w, int h);
    CORE_DECLARE_CLASS(AEWidgetWithOptions, GuiWidget)

    void set_selection(const CoreVector<OfItem*>& items);
    void set_selection(const OfItem* item);
    void set_context(OfContext* context);

    bool show_resolved_expressions() const;
    bool is_color_split_enabled() const;
    bool is_expression_mode_enabled() const;
    void set_expression_mode_enabled(bool enabled);

    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    AEWidget& get_editor() const { return *m_editor; }

    // Handlers.
    void on_toolbar_maximize(GuiToolbar& sender, const CoreString& event, void* data);
    void on_comment_button(GuiPushButton& sender, const CoreString& event, void* data);
    void on_slider_value_changing(GuiSlider& sender, const CoreString& event, void* data);
    void on_slider_value_changed(GuiSlider& sender, const CoreString& event, void* data);
    void on_search_field_changed(GuiSearchField& sender, const CoreString& event, void* data);
    void on_search_pressed_key(GuiSearchField& sender, const CoreString& event, void* data);
    void on_preset_button(GuiCheckButton& sender, const CoreString& event, void* data);
    void on_preset_menu_click(GuiMenu& sender, const CoreString& event, void* data);
    void on_update_content(GuiCheckButton& sender, const CoreString& event, void* data);
    void on_custom_attr_button(GuiPushButton& sender, const CoreString& event, void* data);
    void on_ae_widget_update_start(AEWidget& sender, const CoreString& event, void* data);
    void on_ae_widget_update_end(AEWidget& sender, const CoreString& event, void* data);
    void on_ae_widget_item_comment_change(OfItem& sender, const CoreString& event, void* data);
    void on_ae_widget_item_comment_removed(OfItem& sender, const CoreString& event, void* data);

    void refresh_attr_filter();
    void refresh_comment_button();

protected:
    ~AEWidgetWithOptions() override;

private:
    friend class AEWidgetWithOptionsTestAccess;
    void add_to_preset(const CoreString& path, AEWidget::StickyGroup& group, ParserGroup* options);
    CoreArray<OfClass*> get_matching_classes(CoreString pattern);
    void clear_presets();
    // The presets file read, as the Shift+click does once a path is chosen.
    void load_presets(const CoreString& path);
    void read_presets(const ParserGroup& presets);
    void fill_presets_menu(GuiMenu& menu);
    void choose_preset(StickyPreset* preset);
    void on_factory_removal(OfObjectFactory& factory, const CoreString& event, void* data);
    void forget_comment_item();

    GuiToolbar* m_toolbar = nullptr;
    GuiSearchField* m_filter_field = nullptr;
    GuiPushButton* m_comment_button = nullptr;
    GuiCheckButton* m_sticky_preset_button = nullptr;
    GuiCheckButton* m_expression_mode_button = nullptr;
    GuiCheckButton* m_color_split_button = nullptr;
    GuiPushButton* m_custom_attr_button = nullptr;
    AESeparatorSlider* m_slider = nullptr;
    AEWidget* m_editor = nullptr;
    CoreString m_applied_filter;
    OfItem* m_comment_item = nullptr;
    // Insertion order; a name loaded again replaces its record in place.
    std::vector<std::unique_ptr<StickyPreset>> m_presets;
    // Presets the editor may still refer to until its next build.
    std::vector<std::unique_ptr<StickyPreset>> m_discarded_presets;
    CoreString m_current_preset_name;
    // The pushed pictures of the two mode buttons.
    std::unique_ptr<GuiImage> m_expression_pushed_image;
    std::unique_ptr<GuiImage> m_color_split_pushed_image;
};
