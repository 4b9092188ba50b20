#pragma once
// The path bar of the context selection toolbar: the toolbar's working
// context as a chain of parts from the root down, each a button naming a
// context and an arrow listing its sub-contexts, then the selection part
// showing the item selected last. A press on the bar turns it into an
// object field in which a context or object path is typed.
//
// Contexts are held as plain pointers: the field follows the factory's
// removals, moving the working context up to the nearest surviving
// ancestor and rebuilding the chain before a removed context is freed.
// A move of a context counts as its removal. GUI thread only.

#include <utility>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class GuiContextFieldArrow;
class GuiContextFieldButton;
class GuiContextFieldSelection;
class GuiContextSelectionToolbar;
class GuiMenu;
class GuiObjectField;
class OfClass;
class OfContext;
class OfItem;
class OfObjectFactory;

class GuiContextField : public GuiWidget {
public:
    enum GuiContextFieldMode : int { MODE_EDIT = 0, MODE_DISPLAY = 1 };
    // "MODE_EDIT", "MODE_DISPLAY", empty for any other value.
    static CoreString get_context_field_mode(const GuiContextFieldMode& mode);

    GuiContextField(GuiContextSelectionToolbar& toolbar, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiContextField, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void widget_update() override;

    // Null until the toolbar gives it one.
    const OfContext* get_working_context() const { return m_working_context; }
    // True when it differs.
    bool set_working_context(const OfContext* context);
    // Stores it without a layout.
    void change_working_context(const OfContext& context) { m_working_context = &context; }
    // Back to the root context, then a layout.
    void clear();
    void build_layout();
    void update_current_selection();
    // True when the working context changed.
    bool update_working_context();
    void update_properties();
    void set_context_field_mode(const GuiContextFieldMode& mode);
    const GuiContextFieldMode& get_mode() const { return m_mode; }
    // Lists the toolbar's current selection in a menu at a screen point.
    void current_selection_popup(const int& x, const int& y);
    // A selection of the item alone (none for null) in the global group.
    void set_selection(OfItem* item, const bool& notify);
    // Names of classes unknown to the factory are dropped.
    void set_filter_classes(const CoreVector<CoreString>& names);
    const CoreVector<OfClass*>& get_filter_classes() const;
    GuiContextSelectionToolbar& get_toolbar() const { return m_toolbar; }

    void on_context_changed(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_object_renamed(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_object_flag_changed(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_context_removed(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_current_selection_menu_click(GuiMenu& menu, const CoreString& event, void* data);
    void validate(GuiObjectField& field, const CoreString& event, void* data);

protected:
    ~GuiContextField() override;

private:
    friend class GuiContextFieldTestAccess;
    typedef std::pair<GuiContextFieldButton*, GuiContextFieldArrow*> Part;

    const OfContext* m_working_context = nullptr;
    GuiMenu* m_selection_menu = nullptr;  // destroyed with the field
    std::vector<Part> m_parts;            // root first; children of the field
    GuiObjectField* m_object_field = nullptr;
    GuiContextFieldSelection* m_selection = nullptr;
    GuiContextSelectionToolbar& m_toolbar;
    bool m_properties_dirty = false;
    bool m_working_context_dirty = false;
    GuiContextFieldMode m_mode = MODE_DISPLAY;
};

// The arrow after a context's button: a release lists the context's
// displayable sub-contexts in a menu, and the one chosen becomes the
// working context.
class GuiContextFieldArrow : public GuiWidget {
public:
    GuiContextFieldArrow(GuiContextField& field, const int& x, const int& y, const OfContext& context);
    CORE_DECLARE_CLASS(GuiContextFieldArrow, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    // The nearest context field from the arrow up, or null.
    GuiContextField* get_context_widget() const;
    // False for private contexts and for the global and default contexts.
    bool is_context_displayable(const OfContext& context) const;
    void set_roundness(const GuiWidget::Roundness& roundness);
    const GuiWidget::Roundness& get_roundness() const { return m_roundness; }
    bool is_hovered() const { return m_hovered; }
    const OfContext& get_context() const { return m_context; }

protected:
    ~GuiContextFieldArrow() override = default;

private:
    void popup_sub_contexts();

    GuiWidget::Roundness m_roundness = ROUNDNESS_ALL;
    bool m_hovered = false;
    const OfContext& m_context;
};
