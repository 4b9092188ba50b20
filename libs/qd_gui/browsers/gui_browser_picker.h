#pragma once
// The application's modal item picker: one pick of scene items (objects,
// contexts or both) starting in a context, with items to preselect and
// items to keep out; the result is the confirmed selection, or the
// preselected items when cancelled. The user picks in an item browser held
// by a viewport widget, which keeps the selection; "Apply", a valid double
// click or Return confirm, "Cancel" or Escape cancel.

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"

class GuiBrowser;
class GuiBrowserPicker;
class GuiFrame;
class GuiPushButton;
class GuiViewportWidget;
class OfClass;
class OfContext;
class OfItem;
class OfObjectFactory;

// The picker's content: the viewport widget holding the browser, and the
// strip with "Apply" and "Cancel".
class GuiBrowserPickerWidget : public GuiWidget {
public:
    GuiBrowserPickerWidget(GuiBrowserPicker& picker, int x, int y, int width, int height);
    GuiBrowser& get_browser() const { return *m_browser; }
    GuiViewportWidget& get_viewport() const { return *m_viewport; }
    GuiPushButton& get_apply_button() const { return *m_apply_button; }
    GuiPushButton& get_cancel_button() const { return *m_cancel_button; }

protected:
    ~GuiBrowserPickerWidget() override;

private:
    static void on_apply(GuiPushButton& sender, const CoreString& event, void* data);
    static void on_cancel(GuiPushButton& sender, const CoreString& event, void* data);
    static void on_browser_selection_changed(GuiBrowser& sender, const CoreString& event, void* data);
    static void on_item_double_click(GuiBrowser& sender, const CoreString& event, void* data);
    static void on_context_changed(GuiViewportWidget& sender, const CoreString& event, void* data);
    static void on_viewport_selection_changed(GuiViewportWidget& sender, const CoreString& event, void* data);
    static void on_object_added(OfObjectFactory& sender, const CoreString& event, void* data);

    GuiBrowser* m_browser = nullptr;
    GuiPushButton* m_apply_button = nullptr;
    GuiPushButton* m_cancel_button = nullptr;
    GuiViewportWidget* m_viewport = nullptr;
    GuiBrowserPicker* m_picker = nullptr;
    GuiFrame* m_button_frame = nullptr;
    OfObjectFactory* m_factory = nullptr;
};

class GuiBrowserPicker : public GuiWindow {
public:
    enum SelectionMode : int {
        SELECTION_MODE_OBJECTS = 0,
        SELECTION_MODE_CONTEXTS = 1,
        SELECTION_MODE_OBJECTS_AND_CONTEXTS = 2
    };

    GuiBrowserPicker(GuiApp& app, int x, int y, int width, int height);
    CORE_DECLARE_CLASS(GuiBrowserPicker, GuiWindow)

    void hide() override;
    int process_event(const CoreString& event) override;

    // Runs one pick and returns when it is over; an empty title gives
    // "Choose your item...". A call during a pick only shows the window.
    void show(const CoreVector<OfItem*>& initial, CoreVector<OfItem*>& result,
              const CoreVector<const OfClass*>& classes, const OfContext* context,
              const CoreBasicArray<OfItem*>& hidden, bool multi_selection, const CoreString& title);
    void set_selection_mode(SelectionMode mode) { m_selection_mode = mode; }
    const SelectionMode& get_selection_mode() const { return m_selection_mode; }
    const bool& get_validation() const { return m_validation; }
    // Ends the running pick, confirmed or not.
    void finish(bool validation);
    const bool& is_running() const { return m_running; }
    // The context the running pick started in, and its options.
    const OfContext* get_start_context() const { return m_context; }
    const CoreVector<const OfClass*>& get_filter_classes() const { return m_classes; }
    const bool& is_multi_selection() const { return m_multi_selection; }
    GuiBrowserPickerWidget& get_picker_widget() const { return *m_widget; }

protected:
    int on_modal_loop() override { return m_modal_result; }
    bool validate_selection(const CoreVector<OfItem*>& items) const;
    bool validate_double_click_selection(const CoreVector<OfItem*>& items) const;

private:
    friend class GuiBrowserPickerTestAccess;
    friend class GuiBrowserPickerWidget;
    using GuiWindow::show;
    bool is_acceptable_object(const OfItem& item) const;
    const CoreVector<OfItem*>& get_active_selection() const;

    GuiBrowserPickerWidget* m_widget = nullptr;  // a child, destroyed with the window
    int m_modal_result = -1;
    bool m_running = false;
    bool m_validation = false;
    SelectionMode m_selection_mode = SELECTION_MODE_OBJECTS;
    CoreVector<const OfClass*> m_classes;
    const OfContext* m_context = nullptr;
    bool m_multi_selection = false;
};
