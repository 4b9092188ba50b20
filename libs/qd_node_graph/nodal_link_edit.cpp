// Editing connections without aiming at a plug: a detached end dropped back
// on an equivalent plug, quick connect, and nodes or dots inserted on links.

#include <cstdio>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_base/core_custom_data.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_node_graph/nodal_batch.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object.h"

namespace {

GuiNodalNodeBase* owner_of(const GuiNodalNodeBase* end) { return end ? end->get_parent() : nullptr; }

GuiNodalNode* node_of(const GuiNodalNodeBase* end)
{
    return end ? dynamic_cast<GuiNodalNode*>(end->get_parent_node()) : nullptr;
}

// What the dot class's creation code may read while a dot is inserted on a link; the layout
// (source object, then target attribute) is fixed.
struct InsertDotRecord {
    OfObject* source;
    OfAttr* target;
};

// The dot object's "color" takes the node's colour (bytes over 255), without a command.
void take_color(NodalBaseDot& dot, const GuiNodalNode& from)
{
    if (!dot.has_object()) return;
    OfAttr* color = dot.get_object().attribute_exists("color");
    if (!color) return;
    const RUzuzVec3<unsigned char>& c = from.get_bg_normal_color();
    color->set_vec3d(RUzuzVec3<double>(c.x / 255.0, c.y / 255.0, c.z / 255.0));
}

} // namespace

bool NodalBase::is_reconnecting_on_same_plug(GuiNodalLink* link, GuiNodalNodeZoneAnchor* anchor)
{
    if (!link || !anchor) return false;
    auto* fixed = dynamic_cast<NodalBaseAttr*>(owner_of(link->get_dangling_node()));
    if (!fixed || !fixed->get_attr()) return GuiNodal::is_reconnecting_on_same_plug(link, anchor);
    const OfAttr* attribute = fixed->get_attr();
    GuiNodalNodeBase* detached = link->get_detached_node();
    GuiNodalNode* old = node_of(detached);
    GuiNodalNodeBase* target = anchor->get_parent();
    if (old && anchor == old->get_right_anchor()) return true;
    auto* target_dot = dynamic_cast<NodalBaseDot*>(target);
    if (target_dot && target_dot == old) return true;
    if (target_dot && dynamic_cast<NodalBaseObject*>(old)) {
        if (target_dot->get_input_node() != old || !target_dot->has_object()) return false;
        target_dot->add_output_attribute(attribute, true);
        // Links out of a dot leave its output anchor, whichever part of it took the drop.
        if (GuiNodalNodeZoneAnchor* out = target_dot->get_right_anchor()) reroute_link(*link, *out);
        return true;
    }
    auto* old_dot = dynamic_cast<NodalBaseDot*>(old);
    auto* target_node = dynamic_cast<NodalBaseObject*>(target);
    if (target_node && old_dot) {
        if (old_dot->get_input_node() != target_node) return false;
        if (GuiNodalNodeZoneAnchor* out = target_node->get_right_anchor()) reroute_link(*link, *out);
        if (old_dot->has_object()) old_dot->remove_output_attribute(attribute, true);
        return true;
    }
    return false;
}

bool NodalBase::quick_connect_nodes(NodalBaseObject& source, NodalBaseObject& target, short mode)
{
    CoreVector<NodalBaseAttr*> candidates;
    target.get_attr_nodes(candidates, mode);
    for (NodalBaseAttr* zone : candidates) {
        if (!zone) continue;
        CoreVector<GuiNodalLink*> incoming;
        zone->get_connexity_to(incoming);
        if (incoming.get_count() > 0) continue;
        set_state(GRAPH_STATE_LINK_WAITING);
        if (manage_link_validation(&source, zone)) {
            // The validation may have drawn the link itself (through a dot); then the state changed.
            if (get_state() == GRAPH_STATE_LINK_WAITING && source.get_right_anchor() && zone->get_left_anchor())
                add_link(&create_link(source.get_right_anchor(), zone->get_left_anchor()));
            return true;
        }
        set_state(GRAPH_STATE_IDLE);
    }
    return false;
}

bool NodalBase::quick_connect_nodes(NodalBaseObject& source, NodalBaseDot& dot)
{
    set_state(GRAPH_STATE_LINK_WAITING);
    if (!manage_link_validation(&source, &dot)) {
        set_state(GRAPH_STATE_IDLE);
        return false;
    }
    if (get_state() == GRAPH_STATE_LINK_WAITING && source.get_right_anchor() && dot.get_left_anchor())
        add_link(&create_link(source.get_right_anchor(), dot.get_left_anchor()));
    take_color(dot, source);
    return true;
}

bool NodalBase::manage_link_node_insertion(GuiNodalLink& link, GuiNodalNode& node)
{
    GuiNodalNodeBase* from = link.get_node_from();
    GuiNodalNodeBase* to = link.get_node_to();
    if (auto* dot = dynamic_cast<NodalBaseDot*>(&node)) {
        if (dynamic_cast<GuiNodalDot*>(owner_of(from)) || dynamic_cast<GuiNodalDot*>(owner_of(to))) return false;
        NodalBatch batch(get_application().get_command_manager(), "InsertDot");
        insert_dot(*dot, link);
        return true;
    }
    auto* inserted = dynamic_cast<NodalBaseObject*>(&node);
    if (!inserted || inserted->has_input_connections() || !from || !to) return false;
    GuiNodalNode* source = node_of(from);
    GuiNodalNodeBase* to_owner = owner_of(to);
    GuiNodalNode* to_node = node_of(to);
    if (!source || !to_owner || &node == source || &node == to_node) return false;
    if (source->get_is_hidden() || (to_node && to_node->get_is_hidden())) return false;
    // Quick connect takes an object node as its source.
    auto* source_object = dynamic_cast<NodalBaseObject*>(source);
    if (!source_object) return false;
    // A cancelled batch leaves its commands applied and out of the history: the first connection
    // must not be made when the second cannot follow.
    if (!check_link_creation(inserted, to_owner)) return false;

    OfCommandManager& commands = get_application().get_command_manager();
    commands.begin_batch("InsertNode");
    // Left open on success: the end of the move records the positions and closes it, so that
    // the insertion and the move undo together.
    bool keep_open = false;
    struct Cancel {
        OfCommandManager& commands;
        bool& keep_open;
        ~Cancel()
        {
            if (!keep_open) commands.cancel_batch();
        }
    } cancel{commands, keep_open};
    if (!quick_connect_nodes(*source_object, *inserted, 2)) return false;
    set_state(GRAPH_STATE_LINK_WAITING);
    const bool ok = manage_link_validation(inserted, to_owner);
    if (ok && get_state() == GRAPH_STATE_LINK_WAITING && inserted->get_right_anchor())
        add_link(&create_link(inserted->get_right_anchor(), to));
    set_state(GRAPH_STATE_IDLE);
    keep_open = ok;
    // Remembered so that the end of the move closes this batch and no other.
    if (ok) m_insert_node_batch_level = commands.get_batch_level();
    return ok;
}

void NodalBase::insert_dot(GuiNodalLink& link)
{
    if (!check_edited_context_writable()) return;
    InsertDotRecord record{nullptr, nullptr};
    for (GuiNodalNodeBase* end : {link.get_node_from(), link.get_node_to()}) {
        GuiNodalNodeBase* owner = owner_of(end);
        if (auto* node = dynamic_cast<NodalBaseObject*>(owner)) record.source = node->get_object();
        if (auto* zone = dynamic_cast<NodalBaseAttr*>(owner)) record.target = zone->get_attr();
    }
    if (!record.source || !record.target) return;

    NodalBatch batch(get_application().get_command_manager(), "InsertDot");
    OfNodalPositionManager& positions = get_app().get_nodal_position_manager();
    const CoreCustomData::Key key = CoreCustomData::get_custom_data_key("NodalBaseInsertDot");
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<void*>(&record));
    positions.add_custom_data(key, CoreString(text));
    // The record lives on this stack: it goes before the call returns, on every path.
    struct Unpublish {
        OfNodalPositionManager& positions;
        CoreCustomData::Key key;
        ~Unpublish() { positions.remove_custom_data(key); }
    } unpublish{positions, key};
    GuiNodal::insert_dot(link);
}

void NodalBase::insert_dot(GuiNodalDot& dot, GuiNodalLink& link)
{
    auto* our_dot = dynamic_cast<NodalBaseDot*>(&dot);
    if (!our_dot) {
        GuiNodal::insert_dot(dot, link);
        return;
    }
    GuiNodalNodeBase* from = link.get_node_from();
    GuiNodalNodeBase* to = link.get_node_to();
    // The widget splits only a link it holds, with both ends, through a dot with both anchors.
    const bool splits = from && to && dot.get_left_anchor() && dot.get_right_anchor() && get_links().contains(&link);
    GuiNodal::insert_dot(dot, link);
    if (!splits || !our_dot->has_object()) return;
    GuiNodalNode* source = node_of(from);
    if (auto* source_dot = dynamic_cast<GuiNodalDot*>(source)) source = source_dot->get_input_node();
    // A source dot without input gives no object for "input".
    if (auto* object = dynamic_cast<NodalBaseObject*>(source); object && object->get_object())
        get_application().get_builtin_commands().set_value(our_dot->get_attr().get_full_name(),
                                                           object->get_object()->get_full_name(), nullptr);
    if (auto* zone = dynamic_cast<NodalBaseAttr*>(owner_of(to)); zone && zone->get_attr())
        our_dot->add_output_attribute(zone->get_attr(), true);
    if (GuiNodalNode* colour = source ? source : node_of(from)) take_color(*our_dot, *colour);
}
