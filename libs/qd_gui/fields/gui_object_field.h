#pragma once
// A field that picks one scene item (a context or an object of the filter
// classes) by the start of its path. At rest it shows a magnifier, a down
// triangle and a placeholder; typing opens GuiOfItemPopup below the field
// (above it when too little room is left below) with the matching items.
// GUI thread only.

#include <cstdint>
#include <memory>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_base/core_array.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"
#include "qd_img/image_icon.h"

class GuiImage;
class GuiLineEdit;
class GuiListView;
class GuiObjectField;
class OfClass;
class OfContext;
class OfItem;
class OfObject;

class GuiOfItemPopup : public GuiWindow {
public:
    struct Entry {
        CoreString name;
        CoreArray<const GuiImage*> icons;
    };

    explicit GuiOfItemPopup(GuiApp& app);
    CORE_DECLARE_CLASS(GuiOfItemPopup, GuiWindow)

    void hide() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    GuiListView& get_list() const { return *m_list; }
    GuiObjectField* get_owner() const { return m_owner; }
    // The candidates of the last keystroke, in the list's order.
    const CoreVector<Entry>& get_entries() const;

protected:
    ~GuiOfItemPopup() override;

private:
    friend class GuiObjectField;
    // Connects the list, captures the events and runs the modal loop.
    void show_for_field(GuiObjectField& owner);
    void on_list_select(GuiWidget& sender, const CoreString& event, void* data);
    void on_list_validate(GuiWidget& sender, const CoreString& event, void* data);
    void take_row_into_field(const int& row);
    // Takes the keyboard focus from the edit with the grab set aside.
    void take_focus_from(GuiLineEdit& edit);
    // The owner, or null once it is destroyed.
    GuiObjectField* live_owner() const;
    // Ends the loop once the owner is gone.
    int on_modal_loop() override;
    // The matches of the last keystroke, which the list's lines are made from.
    class Candidates;
    Candidates& candidates();

    GuiObjectField* m_owner = nullptr;  // cleared when the field goes
    GuiWidgetHandle m_owner_handle;
    // The list holds the candidates; their entries are made when asked.
    mutable CoreVector<Entry> m_entries;
    mutable bool m_entries_made = true;
    GuiListView* m_list = nullptr;  // a child
    std::unique_ptr<Candidates> m_candidates;
    bool m_validated_by_key = false;
    bool m_closing = false;       // closing: the edit's focus-out is no cancellation
    bool m_moving_focus = false;  // the edit is handing the focus on
};

class GuiObjectField : public GuiWidget {
public:
    static constexpr const char* s_event_select = "EVT_ID_OBJECT_FIELD_SELECT";
    static constexpr const char* s_event_cancelled = "EVT_ID_OBJECT_FIELD_CANCELLED";

    GuiObjectField(GuiWidget& parent, int x, int y, int w, int h);
    GuiObjectField(const GuiObjectField&) = delete;
    GuiObjectField& operator=(const GuiObjectField&) = delete;
    CORE_DECLARE_CLASS(GuiObjectField, GuiWidget)

    void show() override;
    void set_parent(GuiWidget* parent) override { GuiWidget::set_parent(parent); }
    void set_tooltip(const CoreString& tooltip) override;
    void enable() override { GuiWidget::enable(); }
    void disable() override { GuiWidget::disable(); }
    void set_focus() override;
    void redraw() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    void set_selection(const CoreString& path);
    const CoreString& get_selection() const { return m_selection; }
    // An empty list keeps the filter; unknown names are logged and left out.
    void set_filter_classes(const CoreVector<CoreString>& names);
    const CoreVector<OfClass*>& get_filter_classes() const { return m_filter_classes; }
    void set_image_icon_size(const ImageIcon::ImageIconSize& size) { m_icon_size = size; }
    const ImageIcon::ImageIconSize& get_image_icon_size() const { return m_icon_size; }

    GuiLineEdit& get_edit() const { return *m_edit; }
    GuiOfItemPopup& get_popup() const { return *m_popup; }

    // Rows of a popup for count entries at row_height pixels a row, with
    // room_below and room_above pixels beside the field: at least one row,
    // above when fewer than three fit below and more fit above.
    static int fit_rows(const long long& room_below, const long long& room_above, const unsigned& count,
                        const int& row_height, bool& above);

protected:
    ~GuiObjectField() override;

private:
    friend class GuiOfItemPopup;
    void build_all_items(OfContext& root, CoreVector<OfItem*>& items) const;
    void add_objects(OfObject& object, CoreVector<OfItem*>& items) const;
    void on_keypressed(GuiLineEdit& edit, const CoreString& event, void* data);
    void focus_out(GuiLineEdit& edit, const CoreString& event, void* data);
    // Fills the candidates for the edit's text and shows or hides the popup.
    void update_candidates();
    // Sizes and places the popup for its entries.
    void place_popup();
    void reveal_edit();

    GuiLineEdit* m_edit = nullptr;  // a child: destroyed with the field
    CoreString m_selection;
    GuiOfItemPopup* m_popup = nullptr;  // a window of its own: destroyed with the field
    GuiWidgetHandle m_popup_link;        // null once the popup went (the application's end)
    CoreVector<OfClass*> m_filter_classes;
    uint64_t m_filter_serial = 0;  // counts the filter's changes
    ImageIcon::ImageIconSize m_icon_size = ImageIcon::IMAGE_ICON_SIZE_16;
};
