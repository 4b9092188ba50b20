// Layouts, moves, resizes and display modes of the graph written to the
// scene items under the view's position slot, and the view's "layout"
// action.
#include <cstdio>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_layouter.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_annotations.h"
#include "qd_node_graph/nodal_base_context.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_node_graph/nodal_batch.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"

namespace {

// The items and origins of one write, each item once.
struct PositionList {
    CoreVector<OfItem*> items;
    CoreVector<RUzuzVec2<int>> positions;
    CoreSet<OfItem*> seen;
    void add(OfItem& item, const RUzuzVec2<int>& position)
    {
        if (!seen.add(&item)) return;
        items.add(&item);
        positions.add(position);
    }
};

// Our own writes come back as position notices: the nodes are already there.
struct MoveIssuer {
    explicit MoveIssuer(GuiNodal& graph) : graph(graph), was(graph.get_is_move_issuer()) { graph.set_is_move_issuer(true); }
    ~MoveIssuer() { graph.set_is_move_issuer(was); }
    MoveIssuer(const MoveIssuer&) = delete;
    MoveIssuer& operator=(const MoveIssuer&) = delete;
    GuiNodal& graph;
    bool was;
};

CoreString decimal(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(value));
    return CoreString(text);
}

}  // namespace

OfItem* NodalBase::get_layout_item(GuiNodalNodeBase& item) const
{
    if (auto* object = dynamic_cast<NodalBaseObject*>(&item)) return object->get_object();
    if (auto* context = dynamic_cast<NodalBaseContext*>(&item)) return context->get_context();
    if (auto* dot = dynamic_cast<NodalBaseDot*>(&item)) return dot->has_object() ? &dot->get_object() : nullptr;
    return get_annotation_item(item);
}

OfItem* NodalBase::get_annotation_item(GuiNodalNodeBase& item) const
{
    // The widget's own backdrops, notes and subnets (a guest group) have no scene item.
    if (auto* backdrop = dynamic_cast<NodalBaseBackdrop*>(&item))
        return backdrop->has_object() ? &backdrop->get_object() : nullptr;
    if (auto* note = dynamic_cast<NodalBaseNote*>(&item)) return note->has_object() ? &note->get_object() : nullptr;
    if (auto* subnet = dynamic_cast<NodalBaseSubnet*>(&item))
        return subnet->has_object() ? &subnet->get_object() : nullptr;
    return nullptr;
}

void NodalBase::apply_layout(CoreVector<GuiNodalNodeBase*>& nodes, bool silent)
{
    GuiNodal::apply_layout(nodes, silent);
    PositionList list;
    for (GuiNodalNodeBase* node : nodes) {
        // Notes are laid out only inside a moved backdrop, which carries them along: their
        // stored places follow, or a reload would put them back off the backdrop.
        if (!node) continue;
        if (OfItem* item = get_layout_item(*node)) list.add(*item, node->get_local_pos());
    }
    if (list.items.get_count() > 0) {
        MoveIssuer issuer(*this);
        if (silent) {
            for (unsigned i = 0; i < list.items.get_count(); ++i)
                list.items[i]->set_position(m_position_slot, list.positions[i]);
        } else {
            get_application().get_builtin_commands().set_items_positions(list.items, list.positions, m_position_slot,
                                                                         nullptr);
        }
    }
    update_backdrops();
}

void NodalBase::apply_nodes_positions(const CoreSet<GuiNodalNode*>& nodes)
{
    MoveIssuer issuer(*this);
    for (GuiNodalNode* node : nodes)
        if (OfItem* item = node ? get_layout_item(*node) : nullptr) item->set_position(m_position_slot, node->get_local_pos());
}

void NodalBase::apply_nodes_property(const CoreSet<GuiNodalNode*>& nodes)
{
    CoreVector<OfItem*> items;
    CoreVector<unsigned int> values;
    CoreSet<OfItem*> seen;
    for (GuiNodalNode* node : nodes) {
        if (!dynamic_cast<NodalBaseObject*>(node) && !dynamic_cast<NodalBaseContext*>(node)) continue;
        OfItem* item = get_layout_item(*node);
        if (!item || seen.contains(item)) continue;
        const int mode = int(node->get_zones_display_mode());
        int stored = 0;
        if (item->get_nodal_property(m_position_slot, stored) && stored == mode) continue;
        seen.add(item);
        items.add(item);
        values.add(unsigned(mode));
    }
    if (items.get_count() == 0) return;
    MoveIssuer issuer(*this);
    get_application().get_builtin_commands().set_items_nodal_properties(items, values, m_position_slot, nullptr);
}

void NodalBase::end_move_selection(const CoreSet<GuiNodalNodeBase*>& moved, bool)
{
    PositionList list;
    for (GuiNodalNodeBase* node : moved)
        if (OfItem* item = node ? get_layout_item(*node) : nullptr) list.add(*item, node->get_local_pos());
    if (list.items.get_count() > 0) {
        MoveIssuer issuer(*this);
        get_application().get_builtin_commands().set_items_positions(list.items, list.positions, m_position_slot,
                                                                     nullptr);
    }
    // Only the insertion batch this view left open closes here: after a dot drop it is closed
    // already, and an outer batch (a script's) belongs to whoever opened it. Ours is closed
    // whether or not the move inserted the node, so that it never swallows later commands.
    const unsigned level = m_insert_node_batch_level;
    m_insert_node_batch_level = 0;
    if (level == 0) return;
    OfCommandManager& commands = get_application().get_command_manager();
    const CoreVector<CoreString> names = commands.get_batch_names();
    if (names.get_count() == level && names[level - 1] == CoreString("InsertNode")) commands.end_batch();
}

void NodalBase::end_resize_selection(GuiNodalNodeBase& item)
{
    const bool backdrop = dynamic_cast<GuiNodalBackdrop*>(&item) != nullptr;
    if (!backdrop && !dynamic_cast<GuiNodalNote*>(&item)) return;
    auto* object = dynamic_cast<OfObject*>(get_annotation_item(item));
    if (!object) return;
    AppBuiltinCommands& commands = get_application().get_builtin_commands();
    NodalBatch batch(get_application().get_command_manager(), backdrop ? "ResizeBackdrop" : "ResizeNodalItem");
    CoreVector<OfItem*> items;
    items.add(object);
    CoreVector<RUzuzVec2<int>> positions;
    positions.add(item.get_local_pos());
    {
        MoveIssuer issuer(*this);
        commands.set_items_positions(items, positions, m_position_slot, nullptr);
    }
    // The drag changed the sizes without undo; this records them as the step.
    CoreVector<CoreString> paths;
    CoreVector<CoreString> values;
    for (const char* name : {"width", "height"}) {
        if (OfAttr* attr = object->get_attribute(name)) {
            paths.add(attr->get_full_name());
            values.add(decimal(attr->get_long()));
        }
    }
    if (paths.get_count() > 0) commands.set_value(paths, values, nullptr);
}

void NodalBase::manage_layout(const CoreSet<GuiNodalNodeBase*>& nodes, const RUzuzVec2<int>& origin, const bool& silent)
{
    if (nodes.is_empty()) return;
    GuiNodalLayouter layouter(*this);
    layouter.set_silent_layout(silent);
    layouter.layout(nodes, RUzuzVec2<int>(origin.x, -origin.y));
}

void NodalBase::manage_layout(const CoreSet<GuiNodalNodeBase*>& nodes, const bool& silent)
{
    RUzuzVec2<int> origin(0, 0);
    if (nodes.get_count() == 1) origin = RUzuzVec2<int>(nodes[0]->get_local_x(), nodes[0]->get_local_y());
    manage_layout(nodes, origin, silent);
}

void NodalBase::on_layout(GuiWidget& widget, const GuiAction&, void* data)
{
    auto* view = static_cast<NodalBase*>(data);
    if (!view) return;
    CoreSet<GuiNodalNodeBase*> nodes;
    view->get_layoutable_nodes(nodes, true);
    if (nodes.is_empty()) {
        view->get_layoutable_nodes(nodes, false);
        view->manage_layout(nodes, false);
        view->request_fit();
    } else if (dynamic_cast<GuiMenu*>(&widget)) {
        // The bounds run upward: (smallest x, largest y) is the selection's top-left.
        view->compute_selection_bounding();
        const RUzuzVec4<int>& box = view->get_selection_bounding();
        view->manage_layout(nodes, RUzuzVec2<int>(box.x, box.w), false);
    } else {
        view->update_mouse_location();
        view->manage_layout(nodes, view->get_graph_mouse_pos(), false);
    }
    view->redraw();
}
