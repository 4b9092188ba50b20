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
    // Replaces the selection: the local one for the local slot, else the
    // group's list in the active slot of the application's selection.
    virtual void select_items(const CoreVector<OfItem*>& items, const CoreString& group, const bool& notify);

protected:
    ~GuiViewportWidget() override = default;

private:
    const OfContext* m_working_context = nullptr;
    CoreString m_active_selection_slot;
    CoreVector<OfItem*> m_local_selection;
};

// A viewport whose selection the artist can lock against changes.
class GuiViewport : public GuiViewportWidget {
public:
    GuiViewport(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiViewportWidget(parent, x, y, w, h)
    {
    }
    CORE_DECLARE_CLASS(GuiViewport, GuiViewportWidget)

    bool get_selection_is_locked() const { return m_selection_locked; }
    // Toggles the lock, as its button does.
    void lock_selection_button() { m_selection_locked = !m_selection_locked; }

protected:
    ~GuiViewport() override = default;

private:
    bool m_selection_locked = false;
};
