#pragma once
// The path bar of the context selection toolbar: it shows the toolbar's
// working context and its current selection. The layout of its path parts
// comes with the field's own widgets; here it keeps the working context in
// step with the toolbar's slot and selection.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class GuiContextSelectionToolbar;
class GuiMenu;
class OfClass;
class OfContext;
class OfItem;

class GuiContextField : public GuiWidget {
public:
    GuiContextField(GuiContextSelectionToolbar& toolbar, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiContextField, GuiWidget)

    // Null until the toolbar gives it one.
    const OfContext* get_working_context() const { return m_working_context; }
    // True when it differs.
    bool set_working_context(const OfContext* context);
    void change_working_context(const OfContext& context) { m_working_context = &context; }
    // Back to the root context.
    void clear();
    void build_layout();
    // True when the working context changed.
    bool update_working_context();
    // A selection of the item alone (none for null) in the global group.
    void set_selection(OfItem* item, const bool& notify);
    // Names of classes unknown to the factory are dropped.
    void set_filter_classes(const CoreVector<CoreString>& names);
    const CoreVector<OfClass*>& get_filter_classes() const { return m_filter_classes; }
    GuiContextSelectionToolbar& get_toolbar() const { return m_toolbar; }

protected:
    ~GuiContextField() override;

private:
    friend class GuiContextFieldSelection;
    // Lists the toolbar's current selection in a menu at a screen point.
    void current_selection_popup(const int& x, const int& y);

    GuiMenu* m_selection_menu = nullptr;
    const OfContext* m_working_context = nullptr;
    GuiContextSelectionToolbar& m_toolbar;
    CoreVector<OfClass*> m_filter_classes;
};
