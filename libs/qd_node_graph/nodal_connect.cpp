// Connection rules: which plugs may take a dragged link, and the command a
// made link stands for (a reference set or added, a texture assigned, a
// dot's input set). The links themselves follow from the new values.

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_base/core_array.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_node_graph/nodal_base.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

constexpr int s_edit_checks = 0xFFFF;

// A batch ended on every way out of the scope that opened it.
class BatchScope {
public:
    // A null pointer stands for a batch that was not opened, so a mere test (apply false) goes
    // through the same code without touching the command manager.
    BatchScope(OfCommandManager& commands, const char* name, bool open) : m_commands(open ? &commands : nullptr)
    {
        if (m_commands) m_commands->begin_batch(name);
    }
    ~BatchScope()
    {
        if (m_commands) m_commands->end_batch();
    }
    // A copy would end the same batch a second time.
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

private:
    OfCommandManager* m_commands;
};

// The switch is process-wide: a caller's own mute must survive ours.
class MuteScope {
public:
    // Saves the switch before setting it. With nested scopes the inner one saves true and restores
    // true, so the outer mute lasts until its own scope ends.
    MuteScope() : m_was_muted(NodalDotManager::is_muted()) { NodalDotManager::mute(true); }
    ~MuteScope() { NodalDotManager::mute(m_was_muted); }
    MuteScope(const MuteScope&) = delete;
    MuteScope& operator=(const MuteScope&) = delete;

private:
    bool m_was_muted;
};

// Links end on anchors, while the rules below work on zones and nodes, so an anchor is swapped for
// its parent. Anything else, null included, comes back as it is.
GuiNodalNodeBase* owner_of(GuiNodalNodeBase* node)
{
    if (dynamic_cast<GuiNodalNodeZoneAnchor*>(node) && node->get_parent()) return node->get_parent();
    return node;
}

// Null for a null node, a dot or a zone, which lets callers pass the result of get_input_node or
// owner_of without testing it first.
OfObject* object_of(GuiNodalNodeBase* node)
{
    auto* object_node = dynamic_cast<NodalBaseObject*>(node);
    return object_node ? object_node->get_object() : nullptr;
}

bool kind_of_a_filter(const OfClass& cls, const OfAttr& attr)
{
    // One matching filter is enough, and an attribute with no filters matches no class.
    const CoreVector<CoreString>& filters = attr.get_object_filters();
    for (unsigned i = 0; i < filters.get_count(); ++i)
        if (cls.is_kindof(filters[i])) return true;
    return false;
}

void log_reroute_warning()
{
    if (CoreLogHandler::s_main_log_handler.admits(2)) CORE_LOG_WARNING("should remove texture assignment command\n");
}

} // namespace

const OfClass* NodalBase::get_texture_class()
{
    // A failed lookup is not remembered: as long as the class is unknown, the next call asks the
    // factory again.
    if (!m_texture_class) m_texture_class = get_factory().get_classes().exists("Texture");
    return m_texture_class;
}

// ---- Rules ----------------------------------------------------------------------------------------

bool NodalBase::is_connection_possible(OfAttr& attr, OfObject& object, bool apply, bool creating)
{
    const OfClass* texture = get_texture_class();
    OfObject* parent = attr.get_parent_object();
    // Comes before everything else, so a locked attribute or parent refuses both the test and the
    // real connection, and no command is issued.
    if (!parent || !parent->is_editable(s_edit_checks) || !attr.is_editable(s_edit_checks)) return false;

    // Taken when a drag is really being completed. Tests pass apply as false, and the calls that
    // change a dot's input pass creating as false, so neither can reroute a link.
    if (apply && creating) {
        GuiNodalNodeBase* zone = get_graph_node_from_object(attr);
        GuiNodalNodeBase* node = get_graph_node_from_object(object);
        GuiNodalLink* link = zone && node ? connection_exists(zone, node, true) : nullptr;
        auto* dot = link ? dynamic_cast<NodalBaseDot*>(owner_of(link->get_node_from())) : nullptr;
        if (dot) {
            // The attribute already gets the object through the dot: the link comes straight
            // from the object instead, and no value changes.
            GuiNodalNodeBase* output = node->get_right_anchor();
            if (get_creation_link() && output) {
                reroute_link(*link, *output);
                set_state(GRAPH_STATE_IDLE);
            } else {
                log_reroute_warning();
            }
            // Done whether or not the link could be rerouted: the object now feeds the attribute
            // directly, so the dot must stop listing it. The attribute's value is left alone, as
            // it already names the object.
            dot->remove_output_attribute(&attr, true);
            return true;
        }
    }

    AppBuiltinCommands& commands = get_application().get_builtin_commands();
    const CoreString attr_name = attr.get_full_name();
    // The reference type is tested before texturing, so a reference attribute is judged by its
    // filters alone and never reaches the texture rule at the end.
    if (attr.get_type() == OfAttr::TYPE_REFERENCE) {
        if (!kind_of_a_filter(object.get_class(), attr)) return false;
        if (!apply) return true;
        // A refused command changed nothing: the connection is not made.
        CoreArray<CoreString> paths(1);
        paths[0] = attr_name;
        if (attr.is_array()) {
            // An array that already holds values has them set to the new object; an empty one gets
            // the object added as a value.
            CoreVector<CoreString> held;
            attr.get_values(held, OfAttr::VALUE_PAGE_LIVE, true);
            CoreArray<CoreString> names(1);
            names[0] = object.get_full_name();
            if (held.get_count() > 0) return commands.set_value(attr_name, names, nullptr);
            return commands.add_value(paths, names, nullptr);
        }
        if (attr.is_list()) {
            // A list can take several objects in one drop. The dragged object comes first, then
            // the sources of the extra creation links still highlighted; update_creation_links has
            // switched off those the attribute refuses. With two extra links, one highlighted, two
            // names are added by a single command.
            CoreVector<CoreString> names;
            names.add(object.get_full_name());
            for (GuiNodalLink* extra : get_creation_links()) {
                if (!extra || !extra->get_is_highlighted()) continue;
                if (OfObject* other = object_of(owner_of(extra->get_node_from()))) names.add(other->get_full_name());
            }
            CoreArray<CoreString> values(names.get_count());
            for (unsigned i = 0; i < names.get_count(); ++i) values[i] = names[i];
            return commands.add_value(paths, values, nullptr);
        }
        return commands.set_value(attr_name, object.get_full_name(), nullptr);
    }
    // No registered texture class: nothing can be a texture.
    if (!texture || !object.get_class().is_kindof(*texture) || !attr.is_texturable()) return false;
    // A test stops at true; a real connection returns what the command reports, so a refused
    // command reads as no connection.
    return !apply || commands.set_texture(attr_name, object.get_full_name(), nullptr);
}

// The rule for a dot without an input: there is no object to test, so the dot's own attribute
// tells what it may carry.
bool NodalBase::is_connection_possible(OfAttr& attr, NodalBaseDot& dot)
{
    if (!dot.has_object()) return false;
    // A dot that feeds nothing yet is not bound to a kind, so it takes the attribute without
    // looking at the filter.
    const CoreSet<const OfAttr*>* outputs = get_dot_manager().get_dot_attrs(dot.get_object());
    if (!outputs || outputs->get_count() == 0) return true;
    // A filter naming no registered class carries nothing that could be tested.
    const OfClass* type = get_factory().get_classes().get(dot.get_attr().get_object_filter());
    if (!type) return false;
    // Here texturing is tested before the reference type: a texturable attribute is judged by the
    // texture class even if it is a reference.
    if (attr.is_texturable()) return type->is_kindof(CoreString("Texture"));
    if (attr.get_type() != OfAttr::TYPE_REFERENCE) return false;
    return kind_of_a_filter(*type, attr);
}

bool NodalBase::is_connection_possible(NodalBaseAttr& zone, NodalBaseDot& dot, bool apply)
{
    OfAttr* attr = zone.get_attr();
    if (!attr || !dot.has_object()) return false;
    GuiNodalNode* input = dot.get_input_node();
    // Without an input no value can be assigned. The attribute is merely recorded as an output of
    // the dot, to be served once the dot gets an input.
    if (!input) {
        const bool result = is_connection_possible(*attr, dot);
        if (result && apply) dot.add_output_attribute(attr, true);
        return result;
    }
    // The value is already right, so no command is needed and the existing link just moves to the
    // dot's output. The attribute is recorded first, and the link is looked up again after that
    // call instead of being kept across it.
    if (apply && check_link_exists(&zone, input)) {
        // The dot's source already feeds the attribute: that link goes through the dot.
        dot.add_output_attribute(attr, true);
        GuiNodalLink* link = check_link_exists(&zone, input);
        if (!get_creation_link()) {
            log_reroute_warning();
        } else if (link && dot.get_right_anchor()) {
            reroute_link(*link, *dot.get_right_anchor());
            set_state(GRAPH_STATE_IDLE);
        }
        return true;
    }
    // The input may be a node that stands for no object; then there is nothing to assign.
    OfObject* source = object_of(input);
    if (!source) return false;
    // Opened before the value is set, so the assignment and the dot's new output share one batch
    // and are undone together. In a test it stays closed.
    BatchScope batch(get_application().get_command_manager(), "ConnectDot", apply);
    const bool result = is_connection_possible(*attr, *source, apply, true);
    if (result && apply) {
        dot.add_output_attribute(attr, true);
        if (GuiNodalLink* link = check_link_exists(input, &zone); link && dot.get_right_anchor())
            reroute_link(*link, *dot.get_right_anchor());
    }
    return result;
}

// Gives the dot a new source and passes it on to what the dot feeds. The dot's own input is set
// first; if that is refused, the fed attributes keep their values.
bool NodalBase::is_connection_possible(NodalBaseObject& node, NodalBaseDot& dot, bool apply)
{
    OfObject* object = node.get_object();
    if (!object || !dot.has_object()) return false;
    GuiNodalNode* input = dot.get_input_node();
    // Read before the input changes, because afterwards the former source could no longer be found
    // to take it out of the lists.
    const OfItem* old = input ? get_node_item(*input) : nullptr;
    // Declared before the batch and so destroyed after it: the batch closes while the dot managers
    // are still muted. Without the mute, on_attr_change could compare half-updated values with the
    // dot's input and drop attributes from the dot.
    MuteScope mute;
    BatchScope batch(get_application().get_command_manager(), "SetDotInput", apply);
    const bool result = is_connection_possible(dot.get_attr(), *object, apply, false);
    if (!result || !apply) return result;
    // A copy, because the commands below may change the manager's set while it is being walked.
    CoreVector<const OfAttr*> fed;
    if (const CoreSet<const OfAttr*>* outputs = get_dot_manager().get_dot_attrs(dot.get_object()))
        for (const OfAttr* attr : *outputs) fed.add(attr);
    AppBuiltinCommands& commands = get_application().get_builtin_commands();
    for (const OfAttr* held : fed) {
        // The manager keeps the scene's attributes as read-only keys; the scene lets them change.
        OfAttr& attr = const_cast<OfAttr&>(*held);
        // Setting a single value replaces the old source, but a list would keep it beside the new
        // one, so it is removed first. The loop takes out the last entry that matches and stops
        // there.
        if (attr.is_list() && old) {
            for (unsigned i = attr.get_value_count(); i-- > 0;) {
                if (attr.get_object(i, OfAttr::VALUE_PAGE_LIVE, true) != old) continue;
                CoreArray<CoreString> paths(1);
                paths[0] = attr.get_full_name();
                CoreArray<unsigned int> indices(2);
                indices[0] = 1;
                indices[1] = i;
                commands.remove_value(paths, indices, nullptr);
                break;
            }
        }
        is_connection_possible(attr, *object, true, false);
    }
    return true;
}

// ---- The widget's hooks ------------------------------------------------------------------------------

bool NodalBase::check_link_creation(GuiNodalNodeBase* a, GuiNodalNodeBase* b)
{
    if (check_link_exists(a, b)) return false;
    // A drag may start at either end, so both directions are tried: a as the attribute side, then
    // b.
    return can_connect_nodes(a, b, false) || can_connect_nodes(b, a, false);
}

bool NodalBase::validate_link_creation(GuiNodalNodeBase* a, GuiNodalNodeBase* b)
{
    if (check_link_exists(a, b)) return false;
    // The second direction is tried only if the first made no connection, so a drop applies at
    // most one of them.
    return can_connect_nodes(a, b, true) || can_connect_nodes(b, a, true);
}

// Greys out what the dragged link cannot reach, using the same rules as the drop with apply false,
// so nothing in the scene changes. What is disabled here is noted in m_link_creation_disabled for
// end_link_creation to enable again.
void NodalBase::begin_link_creation(const GuiNodalLink& link)
{
    // Accepts null because a node may have no right anchor.
    auto disable = [this](GuiNodalNodeBase* item) {
        if (!item) return;
        item->set_disabled(true);
        m_link_creation_disabled.add(item);
    };
    auto attr_zones = [](GuiNodalNode& node) {
        CoreVector<NodalBaseAttr*> out;
        for (GuiNodalNodeZone* zone : node.get_zones())
            if (auto* attr = dynamic_cast<NodalBaseAttr*>(zone)) out.add(attr);
        return out;
    };
    // Disables the zones that fail, then the node when that was every zone, else its output.
    auto disable_failing = [&](GuiNodalNode& node, auto&& takes) {
        // With three zones that all fail, the whole node is disabled; with two failing, those two
        // and the output are, since the drag looks for an input. A node without zones gives 0 == 0
        // and is disabled too.
        unsigned disabled = 0;
        for (NodalBaseAttr* zone : attr_zones(node))
            if (!zone->get_attr() || !takes(*zone->get_attr())) {
                disable(zone);
                ++disabled;
            }
        if (disabled == node.get_zones().get_count())
            disable(&node);
        else
            disable(node.get_right_anchor());
    };
    auto still = [this](GuiNodalNode& node) {
        if (node.get_scale() == 1.0f) node.set_animatable(false);
        m_link_creation_still_nodes.add(&node);
    };

    GuiNodalNodeBase* start = owner_of(link.get_dangling_node());
    if (!start) return;
    // A link that already has its from end was dragged out of an output and seeks an attribute;
    // otherwise it started at an input and seeks a source.
    const bool from_end = link.get_node_from() != nullptr;
    // A fed dot stands for its source, so the drag is judged as if it had started at the source's
    // node. A dot without an input stays the start and is handled by the last branch.
    if (auto* dot = dynamic_cast<NodalBaseDot*>(start); dot && from_end && dot->get_input_node())
        start = dot->get_input_node();
    auto* start_dot = dynamic_cast<NodalBaseDot*>(start);
    const CoreSet<GuiNodalNode*> nodes = get_nodes();

    // The drag seeks a source. At a dot's input, the dot's own attribute takes the place of the
    // zone's.
    if (dynamic_cast<NodalBaseAttr*>(start) || (start_dot && !from_end)) {
        OfAttr* attr = start_dot ? (start_dot->has_object() ? &start_dot->get_attr() : nullptr)
                                 : static_cast<NodalBaseAttr*>(start)->get_attr();
        if (!attr) return;
        for (GuiNodalNode* node : nodes) {
            if (auto* dot = dynamic_cast<NodalBaseDot*>(node)) {
                GuiNodalNode* input = dot->get_input_node();
                OfObject* source = object_of(input);
                // A fed dot is judged by the object behind it, and refused if its input node has
                // none; an unfed dot goes by its filter.
                const bool ok = input ? source && is_connection_possible(*attr, *source, false, true)
                                      : is_connection_possible(*attr, *dot);
                if (!ok) disable(dot);
                continue;
            }
            auto* object_node = dynamic_cast<NodalBaseObject*>(node);
            if (!object_node) continue;
            OfObject* object = object_node->get_object();
            if (object && is_connection_possible(*attr, *object, false, true)) {
                // This object can be the source, so its output stays enabled and its own attribute
                // zones are shut off as targets. On the node that owns the dragged attribute the
                // output is shut off as well, so the object cannot feed itself.
                for (NodalBaseAttr* zone : attr_zones(*node)) disable(zone);
                if (object == attr->get_parent_object()) {
                    disable(node->get_right_anchor());
                    still(*node);
                }
            } else {
                disable(node);
            }
        }
    } else if (auto* start_node = dynamic_cast<NodalBaseObject*>(start)) {
        // The drag seeks an attribute for this object. On its own node the zones and the output
        // are disabled, a dot is tested through its own attribute, and other nodes go zone by
        // zone.
        OfObject* object = start_node->get_object();
        if (!object) return;
        still(*start_node);
        for (GuiNodalNode* node : nodes) {
            if (node == start_node) {
                for (NodalBaseAttr* zone : attr_zones(*node)) disable(zone);
                disable(node->get_right_anchor());
            } else if (auto* dot = dynamic_cast<NodalBaseDot*>(node)) {
                if (!dot->has_object() || !is_connection_possible(dot->get_attr(), *object, false, true)) disable(dot);
            } else {
                disable_failing(*node, [&](OfAttr& attr) { return is_connection_possible(attr, *object, false, true); });
            }
        }
    } else if (start_dot && from_end) {
        for (GuiNodalNode* node : nodes) {
            // An unfed dot has nothing to pass on, so other dots are no targets for it.
            if (dynamic_cast<NodalBaseDot*>(node) || node == start_dot) {
                disable(node);
                continue;
            }
            disable_failing(*node, [&](OfAttr& attr) { return is_connection_possible(attr, *start_dot); });
        }
    }
}

void NodalBase::update_creation_links(GuiNodalNodeZoneAnchor* anchor)
{
    const CoreVector<GuiNodalLink*> extra = get_creation_links();
    auto* zone = anchor && !anchor->get_is_disabled() ? dynamic_cast<NodalBaseAttr*>(anchor->get_parent()) : nullptr;
    OfAttr* attr = zone ? zone->get_attr() : nullptr;
    // Away from an enabled attribute zone, all the extra links are lit again, which undoes what
    // the last hovered attribute switched off.
    if (!attr) {
        for (unsigned i = extra.get_count(); i-- > 0;) extra[i]->set_is_highlighted(true);
        return;
    }
    // A single reference has room for one object, which the main dragged link supplies, so the
    // extra links are switched off. Other attributes test the source of each extra link.
    const bool single_reference = attr->get_type() == OfAttr::TYPE_REFERENCE && attr->is_single();
    for (unsigned i = extra.get_count(); i-- > 0;) {
        if (single_reference) {
            extra[i]->set_is_highlighted(false);
        } else if (OfObject* object = object_of(owner_of(extra[i]->get_node_from()))) {
            extra[i]->set_is_highlighted(is_connection_possible(*attr, *object, false, true));
        }
    }
}

void NodalBase::end_link_creation()
{
    // Undoes begin_link_creation from its two lists and then empties them, so a second call does
    // nothing.
    for (GuiNodalNodeBase* item : m_link_creation_disabled) item->set_disabled(false);
    m_link_creation_disabled.remove_all();
    for (GuiNodalNode* node : m_link_creation_still_nodes) node->set_animatable(true);
    m_link_creation_still_nodes.remove_all();
}
