#pragma once
// The module of a widget object (a class of kind "Widget"): the interface a
// viewport shows for it. A plug-in class supplies its behaviour through the
// slots of its ModuleWidgetCallbacks, which the base's operations call when
// set. Without slots the base builds no interface (create_widget gives
// null) and keeps what it is told: the selection slot, the automatic
// evaluation state; its selection groups, item filters and the two "use"
// answers are set by the kind (or a test) through the setters. The
// notifications do nothing here.
//
// Used on the GUI thread.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"

class CtxEval;
class GeometryIntersection;
struct GeometryVertex;
class GuiWidget;
struct ModuleWidgetQuery;
class OfContext;
class OfItem;
class OfObject;
class ParserGroup;
template <typename T> struct RUzuzVec2;
template <typename T> struct RUzuzVec4;

class ModuleWidget : public ModuleObject {
public:
    ModuleWidget() = default;
    ~ModuleWidget() override = default;
    CORE_DECLARE_CLASS(ModuleWidget, ModuleObject)

    // Builds the interface under parent and returns its root; kept as the
    // module's widget. Null here.
    virtual GuiWidget* create_widget(GuiWidget& parent);
    GuiWidget* get_widget() const { return m_widget; }
    // The widget object.
    OfObject* get_scene_object() const { return get_object(); }

    // ---- Selection ------------------------------------------------------------------------
    virtual const CoreVector<CoreString>& get_selection_groups() const { return m_selection_groups; }
    void set_selection_groups(const CoreVector<CoreString>& groups) { m_selection_groups = groups; }
    // The groups become that one alone; add_ appends one not there yet.
    void set_selection_group(const CoreString& group);
    void add_selection_group(const CoreString& group) { m_selection_groups.add_unique(group); }
    // The class names whose items the widget accepts.
    virtual const CoreVector<CoreString>& get_item_filters() const { return m_item_filters; }
    void set_item_filters(const CoreVector<CoreString>& filters) { m_item_filters = filters; }
    // Appends a class name not there yet.
    void add_item_filter(const CoreString& class_name) { m_item_filters.add_unique(class_name); }
    virtual void set_selection_slot(const CoreString& slot) { m_selection_slot = slot; }
    const CoreString& get_selection_slot() const { return m_selection_slot; }
    virtual void on_selection_change(const CoreString& group, const CoreVector<OfItem*>& items);
    virtual void on_application_context_change(OfContext* context);

    // ---- Evaluation -----------------------------------------------------------------------
    virtual bool use_auto_evaluation() const { return m_uses_auto_evaluation; }
    void set_use_auto_evaluation(const bool& uses) { m_uses_auto_evaluation = uses; }
    // Sets the state and returns it.
    virtual bool auto_evaluation(const bool& enabled);
    bool is_auto_evaluation() const { return m_auto_evaluation; }
    virtual void refresh_evaluation();

    // ---- Sticky selection ---------------------------------------------------------------
    virtual bool use_sticky_selection() const { return m_uses_sticky_selection; }
    void set_use_sticky_selection(const bool& uses) { m_uses_sticky_selection = uses; }
    // Fills items with the widget's own selection; none here.
    virtual void get_sticky_selection(CoreVector<OfItem*>& items) const;

    // ---- Settings, drops, display ---------------------------------------------------------------
    virtual void save_settings(ParserGroup& group) const;
    virtual void load_settings(const ParserGroup& group);
    virtual void dnd_leave();
    // True when the widget took the drop; false here.
    virtual bool dnd_release();
    virtual void display_items(const CoreVector<OfItem*>& items);

protected:
    // For kinds whose create_widget builds one.
    void set_widget(GuiWidget* widget) { m_widget = widget; }

private:
    GuiWidget* m_widget = nullptr;
    CoreVector<CoreString> m_selection_groups;
    CoreVector<CoreString> m_item_filters;
    CoreString m_selection_slot;
    bool m_uses_auto_evaluation = false;
    bool m_auto_evaluation = false;
    bool m_uses_sticky_selection = false;
};

// The widget kind's table: modules are ModuleWidgets, and the plug-in's
// widget members (positions 38 to 52), each taking the widget object first.
class ModuleWidgetCallbacks : public ModuleObjectCallbacks {
public:
    typedef GuiWidget* (*CreateWidget)(OfObject&, GuiWidget& parent);
    typedef void (*OnSelectionChange)(OfObject&, const CoreString& group, const CoreVector<OfItem*>& items);
    typedef void (*OnApplicationContextChange)(OfObject&, OfContext* context);
    typedef void (*DisplayItems)(OfObject&, const CoreVector<OfItem*>& items);
    typedef void (*LoadSettings)(OfObject&, const ParserGroup&);
    typedef void (*SaveSettings)(OfObject&, ParserGroup&);
    typedef bool (*PickColor)(OfObject&, const CtxEval&, RUzuzVec4<float>&, const ModuleWidgetQuery&);
    typedef bool (*PickItems)(OfObject&, const CtxEval&, CoreVector<OfItem*>&, const ModuleWidgetQuery&);
    typedef bool (*PickVertices)(OfObject&, const CtxEval&, CoreVector<GeometryVertex>&, const ModuleWidgetQuery&);
    typedef bool (*Raycast)(OfObject&, const CtxEval&, GeometryIntersection&, const ModuleWidgetQuery&);
    typedef void (*GetStickySelection)(OfObject&, CoreVector<OfItem*>&);
    typedef bool (*OnAutoEvaluation)(OfObject&, const bool& enabled);
    typedef void (*OnRefreshEvaluation)(OfObject&);
    typedef bool (*CanEvaluate)(OfObject&);
    typedef bool (*ScreenToView)(OfObject&, RUzuzVec2<double>& out, const RUzuzVec2<int>& screen);

    // Modules are plain ModuleWidgets.
    ModuleWidgetCallbacks();
    void init_callbacks(OfClassCallbacks& target) override;

    OnSelectionChange on_selection_change = nullptr;                      // 38
    OnApplicationContextChange on_application_context_change = nullptr;   // 39
    DisplayItems display_items = nullptr;                                 // 40
    CreateWidget create_widget = nullptr;                                 // 41
    GetStickySelection get_sticky_selection = nullptr;                    // 42
    LoadSettings load_settings = nullptr;                                 // 43
    SaveSettings save_settings = nullptr;                                 // 44
    PickItems pick_items = nullptr;                                       // 45
    PickColor pick_color = nullptr;                                       // 46
    PickVertices pick_vertices = nullptr;                                 // 47
    Raycast raycast = nullptr;                                            // 48
    CanEvaluate can_evaluate = nullptr;                                   // 49
    OnAutoEvaluation on_auto_evaluation = nullptr;                        // 50
    OnRefreshEvaluation on_refresh_evaluation = nullptr;                  // 51
    ScreenToView screen_to_view = nullptr;                                // 52
};
