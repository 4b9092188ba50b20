#pragma once
// The application's modal item picker: one pick of scene items (objects,
// contexts or both) starting in a context, with items to preselect and
// items to keep out; the result is the confirmed selection, or the
// preselected items when cancelled. This much holds the pick's protocol
// (show, the selection mode, the validation, finish); the item browser that
// the user picks in joins it later.

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"

class OfClass;
class OfContext;
class OfItem;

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

protected:
    int on_modal_loop() override { return m_modal_result; }
    bool validate_selection(const CoreVector<OfItem*>& items) const;
    bool validate_double_click_selection(const CoreVector<OfItem*>& items) const;

private:
    friend class GuiBrowserPickerTestAccess;
    using GuiWindow::show;
    bool is_acceptable_object(const OfItem& item) const;

    int m_modal_result = -1;
    bool m_running = false;
    bool m_validation = false;
    SelectionMode m_selection_mode = SELECTION_MODE_OBJECTS;
    // What the user has selected in the running pick.
    CoreVector<OfItem*> m_selection;
    CoreVector<const OfClass*> m_classes;
    const OfContext* m_context = nullptr;
    bool m_multi_selection = false;
};
