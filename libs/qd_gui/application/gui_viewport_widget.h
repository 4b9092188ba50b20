#pragma once
// The base of the viewports: a widget that works in a context of the scene
// (into which it pastes) and selects through a named selection slot, with a
// local selection of its own for the local slot. The viewport's drawing,
// tools, layout and maximising come with the GUI application.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class OfContext;
class OfItem;

class GuiViewportWidget : public GuiWidget {
public:
    GuiViewportWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiViewportWidget, GuiWidget)

    // Null when it has none.
    const OfContext* get_working_context() const { return m_working_context; }
    void change_working_context(const OfContext& context) { m_working_context = &context; }
    // Starts as the global slot.
    const CoreString& get_active_selection_slot() const { return m_active_selection_slot; }
    void set_active_selection_slot(const CoreString& slot) { m_active_selection_slot = slot; }
    // The items selected in the active slot (the local selection for the local slot).
    const CoreVector<OfItem*>& get_active_selection() const;
    void set_local_selection(const CoreVector<OfItem*>& items) { m_local_selection = items; }

protected:
    ~GuiViewportWidget() override = default;

private:
    const OfContext* m_working_context = nullptr;
    CoreString m_active_selection_slot;
    CoreVector<OfItem*> m_local_selection;
};
