#pragma once
// The host's node-graph view ("NodalView"): a node for every object of the
// project (widget objects of the viewports excepted), laid out in columns
// along their links, a zone for each reference attribute, links that may
// be made and pulled off anywhere.

#include "qd_base/core_set.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_object.h"

class HostNodalAttr : public NodalBaseAttr {
public:
    HostNodalAttr(NodalBaseObject& node, OfAttr& attr);
    bool can_begin_link_creation() override { return true; }
    bool can_begin_link_destruction(const GuiNodalLink&) override { return true; }
};

class HostNodalObject : public NodalBaseObject {
public:
    HostNodalObject(NodalBase& view, OfObject& object, const int& x, const int& y);
    bool can_begin_link_creation() override { return true; }
    bool can_begin_link_destruction(const GuiNodalLink&) override { return true; }
    NodalBaseAttr& instantiate_attr(OfAttr& attr) override;
};

class HostNodalView : public NodalBase {
public:
    HostNodalView(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height);

    // Gives every object of the scene its node, with the links of its
    // references, and lays them out.
    void add_scene_objects();
    // An object the view shows: not a viewport's widget object, not private.
    static bool is_shown_object(const OfObject& object);

    NodalBaseObject& create_object_node(OfObject& object, const int& x, const int& y) override;
    void view_operation_0() override {}
    void view_operation_1() override {}
    // A link stands for a value: an object's output into a zone sets the
    // zone's attribute, through the same commands as the terminal host.
    bool can_connect_nodes(GuiNodalNodeBase* from, GuiNodalNodeBase* to, bool apply) override;
    bool filter_attribute(const OfAttr& attr, CoreString& label) override;
    bool filter_object(const OfObject& object) override { return is_shown_object(object); }
    void add_object(OfObject& object, bool flag) override;
    bool is_in_view(const RUzuzVec2<int>& place, const int& width, const int& height) const;
    // The first place in view, row by row, clear of the nodes there; place is left as it is when none is.
    void find_free_place_in_view(const GuiNodalNode& made, RUzuzVec2<int>& place) const;
    // Lays the nodes out again once the first content update has measured
    // them, before that draw shows them.
    void update_content(GuiDc& dc) override;
    bool accept_object(const OfObject& object, const bool&) override { return is_shown_object(object); }

protected:
    // Nothing is stored while the layout is only tried.
    void apply_layout(CoreVector<GuiNodalNodeBase*>& nodes, bool silent) override;

private:
    void lay_out();
    // Lays the whole graph out and keeps the places it gives the unplaced
    // nodes, the placed ones left where they are: a node stored nowhere (a
    // referenced file's) comes back where the first layout had it. False,
    // and every node as it was, when one of them would cover a placed node.
    bool lay_out_in_order(const CoreSet<GuiNodalNodeBase*>& batch, const CoreSet<GuiNodalNodeBase*>& unplaced);
    bool m_trying_layout = false;
    // The first layout runs before any node is measured (every height reads
    // 0, and nodes of a column were put over each other): it is done again
    // once the first content update measured them.
    bool m_measured_layout_pending = false;
    // The objects that came with a stored place (compared, never followed).
    CoreSet<OfObject*> m_placed;
    // The top-level nodes' least x and lowest bottom after the last arrival
    // placed below them, and the node place generation they hold for.
    uint64_t m_extent_generation = 0;
    int m_extent_left = 0;
    int m_extent_bottom = 0;
};
