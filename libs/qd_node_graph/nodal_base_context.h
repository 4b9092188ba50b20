#pragma once
// The node of a context: its name in the header, the node of its options
// object as embedded node, nodes for the objects and sub-contexts the view
// accepts, and a collapsed form that shows the count of enabled objects.
// The collapsed state is mirrored in the view's node settings.

#include "qd_gui/node_graph/gui_nodal_node.h"

class GuiNodalNodeZoneButton;
class NodalBase;
struct NodeSettings;
class OfContext;
class OfObject;

class NodalBaseContext : public GuiNodalNode {
public:
    NodalBaseContext(NodalBase& view, OfContext& context, const float& x, const float& y);
    CORE_DECLARE_CLASS(NodalBaseContext, GuiNodalNode)

    // Whether context nodes can be expanded; set by the application.
    static bool m_expandable;

    void update_content(GuiDc& dc) override;
    // Each update counts the context's objects again.
    bool has_zoom_invariant_content() const override { return false; }
    int get_in_link_x() const override;
    int get_in_link_y() const override;
    int get_out_link_x() const override;
    int get_out_link_y() const override;
    bool is_animatable() const override;
    void set_centered_icon(bool) override {}

    void create_attributes();
    void init_children_nodes();
    void init_node_recursively(OfObject& object);
    void collapse();
    void expand();
    void apply_settings(const NodeSettings& settings);
    OfContext* get_context() const { return m_context; }
    NodalBase& get_nodal_base() const;
    GuiNodalNodeZoneButton* get_expand_button() const { return m_expand_button; }
    void on_expand_button_click(GuiNodalNodeBase& sender, const CoreString& event, void* data);

protected:
    GuiWidget::Roundness get_roundness(bool for_picking) const override;

private:
    OfContext* m_context;
    GuiNodalNodeZoneButton* m_expand_button = nullptr;
};
